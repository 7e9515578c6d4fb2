#include "engine/jpegmemory.h"

#include "engine/compressimage.h"
#include "testimages.h"
#include "tests/common/tempfolder.h"

#include <gtest/gtest.h>

namespace {

CompressOutcome compressCopy(const TempFolder &folder, const QByteArray &jpeg)
{
    CompressionJob job;
    job.NoBackup = true;
    return Compress(folder.write(QStringLiteral("p.jpg"), jpeg), job);
}

QByteArray progressive(int width, int height)
{
    testimages::JpegOptions options;
    options.progressive = true;
    return testimages::MakeJpeg(width, height, options);
}

// The blocks of one picture serve the next instead of going back to the system, and what is
// kept never grows past what one picture needed; the results stay those of fresh blocks.
TEST(JpegMemoryTest, KeepsThePictureBlocksForTheNextAndGivesThemBackOnRequest)
{
    ReleaseKeptJpegBlocks();
    const TempFolder folder;
    const QByteArray big = progressive(1600, 1200);
    ASSERT_TRUE(compressCopy(folder, big).ok());
    const QByteArray first = folder.read(QStringLiteral("p.jpg"));
    const std::size_t kept = KeptJpegBytes();
    EXPECT_GT(kept, std::size_t(1600 * 1200)) << "the coefficient buffers are kept";

    ASSERT_TRUE(compressCopy(folder, big).ok());
    EXPECT_EQ(KeptJpegBytes(), kept) << "the same picture again takes the same blocks";
    EXPECT_EQ(folder.read(QStringLiteral("p.jpg")), first);

    ASSERT_TRUE(compressCopy(folder, progressive(3200, 2400)).ok());
    const std::size_t larger = KeptJpegBytes();
    EXPECT_GT(larger, kept);
    EXPECT_LT(larger, 2 * 4 * kept) << "the smaller picture's blocks went, not kept beside";

    ASSERT_TRUE(compressCopy(folder, progressive(64, 48)).ok());
    EXPECT_LE(KeptJpegBytes(), larger);

    ReleaseKeptJpegBlocks();
    EXPECT_EQ(KeptJpegBytes(), 0u);
    ASSERT_TRUE(compressCopy(folder, big).ok());
    EXPECT_EQ(folder.read(QStringLiteral("p.jpg")), first);
}

} // namespace
