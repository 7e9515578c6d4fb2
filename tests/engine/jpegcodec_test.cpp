#include "engine/jpegcodec.h"

#include "testimages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <numeric>

using namespace testimages;

namespace {

using FilePointer = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

FilePointer openData(QByteArray &data)
{
    return FilePointer(fmemopen(data.data(), std::size_t(data.size()), "rb"), std::fclose);
}

QByteArray flatGrey(int level)
{
    JpegOptions options;
    options.components = 1;
    options.quality = 100; // a flat block decodes to its level exactly
    return EncodeJpeg(std::vector<std::uint8_t>(64 * 64, std::uint8_t(level)), 64, 64, options);
}

// The first grey value that none of the levels hits, with the levels either side.
struct Gap
{
    int value = -1;
    int below = -1; // index of the level under it
};

Gap firstGap(const QList<QRgb> &levels)
{
    for (int i = 0; i + 1 < levels.size(); ++i) {
        if (qRed(levels[i + 1]) - qRed(levels[i]) > 1)
            return {qRed(levels[i]) + 1, i};
    }
    return {};
}

// A grey picture is quantised to 236 levels with error diffusion: a flat grey between two levels
// comes out as a mix of exactly those two whose mean is that grey.
TEST(JpegDecoderTest, GreyDecodesToTheIndicesOf236DitheredLevels)
{
    QByteArray probe = flatGrey(0);
    FilePointer probeFile = openData(probe);
    const QList<QRgb> levels = JpegDecoder(probeFile.get()).palette();
    ASSERT_EQ(levels.size(), 236);
    for (const QRgb level : levels)
        ASSERT_TRUE(qRed(level) == qGreen(level) && qGreen(level) == qBlue(level));
    const Gap gap = firstGap(levels);
    ASSERT_GE(gap.value, 0);

    QByteArray data = flatGrey(gap.value);
    FilePointer file = openData(data);
    JpegDecoder decoder(file.get());
    ASSERT_EQ(decoder.format(), PixelFormat::Indexed8);
    std::map<int, int> counts;
    double sum = 0;
    for (int y = 0; y < decoder.height(); ++y) {
        const std::uint8_t *row = decoder.nextRow();
        for (int x = 0; x < decoder.width(); ++x) {
            ++counts[row[x]];
            sum += qRed(levels[row[x]]);
        }
    }
    EXPECT_EQ(counts.size(), 2u);
    EXPECT_TRUE(counts.count(gap.below) && counts.count(gap.below + 1));
    EXPECT_NEAR(sum / (64 * 64), gap.value, 0.05);
}

} // namespace
