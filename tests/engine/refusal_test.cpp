// Pictures whose canvas can never be encoded, and hostile bitmaps found by fuzzing, fail cleanly
// before the engine sets aside memory for them.

#include "engine/compressimage.h"
#include "engine/jpegcodec.h"

#include "testimages.h"
#include "tests/common/bmpbuilder.h"
#include "tests/common/tempfolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

using namespace testimages;

namespace {

// Without a backup, so that a failure must leave the folder exactly as it was.
CompressionJob keepSize()
{
    return {.NoBackup = true};
}

CompressionJob stretched(int width, int height)
{
    return {.Width = width, .Height = height, .NoBackup = true, .KeepSize = false};
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string testName(std::string name)
{
    for (char &c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// ---- The slow units of the bitmap fuzzer: RLE bitmaps of a few kilobytes, millions of pixels
// wide.

class FuzzUnitTest : public testing::TestWithParam<QString>
{};

// Kept at their size they can never be encoded and fail at once; stretched, their RLE data
// (valid, nearly all of it left unset) decode to the small canvas.
TEST_P(FuzzUnitTest, FailsAtItsOwnSizeAndShrinksWhenStretched)
{
    const QByteArray original =
        readFile(QStringLiteral(CORVANE_FUZZ_CORPUS "/bmpreader/") + GetParam());
    ASSERT_FALSE(original.isEmpty());
    TempFolder sandbox;
    const QString path = sandbox.write(QStringLiteral("unit.bmp"), original);

    EXPECT_EQ(CompressImage(path, 640, 480, 80, 1, 1), 0);
    EXPECT_EQ(sandbox.read(QStringLiteral("unit.bmp")), original);
    EXPECT_EQ(sandbox.entries(), QStringList{QStringLiteral("unit.bmp")});

    EXPECT_EQ(CompressImage(path, 64, 48, 80, 1, 0), 1);
    EXPECT_EQ(DecodeJpeg(sandbox.read(QStringLiteral("unit.bmp"))).size(), QSize(64, 48));
    EXPECT_EQ(sandbox.entries(), QStringList{QStringLiteral("unit.bmp")});
}

INSTANTIATE_TEST_SUITE_P(
    Refusal, FuzzUnitTest,
    testing::Values(QStringLiteral("slow-unit-09740c12ef4b7afeebe833575d23b5c3c47abe4f"),
                    QStringLiteral("slow-unit-13641feb7d5e528487914c99e48f02f6cb9809a9"),
                    QStringLiteral("slow-unit-71f301e9617e4c7d810316648e8bbc31c11738a7"),
                    QStringLiteral("slow-unit-996ab7d339af48887f955bc4163bbdd7e1c1f221"),
                    QStringLiteral("timeout-e7e381b3fbbc51f28264ee8e1a0bf41c452d0914")),
    [](const auto &info) { return testName(info.param.left(18).toStdString()); });

// ---- A canvas side beyond what JPEG holds.

struct SideCase
{
    const char *name;
    QByteArray (*picture)();
    const char *fileName;
    CompressionJob job;
    FailureReason expected;
};

void PrintTo(const SideCase &c, std::ostream *os)
{
    *os << c.name;
}

// Valid RLE data that end at once: a few bytes for any number of pixels, all index 0.
QByteArray emptyRle(int width, int height)
{
    return BuildBmp({.width = width,
                     .height = height,
                     .bitCount = 8,
                     .compression = 1,
                     .palette = {qRgb(10, 20, 30)},
                     .pixels = QByteArray::fromHex("0001")});
}

QByteArray wideRle()
{
    return emptyRle(kMaxJpegSide + 1, 4000);
}

QByteArray tallRle()
{
    return emptyRle(3, 2000000);
}

QByteArray widestStoredRow()
{
    return BuildBmp(
        {.width = kMaxJpegSide, .height = 1, .pixels = QByteArray(kMaxJpegSide * 3, '\x7f')});
}

QByteArray smallJpeg()
{
    return MakeJpeg(16, 8);
}

class CanvasSideTest : public testing::TestWithParam<SideCase>
{};

TEST_P(CanvasSideTest, FailsOnlyBeyondTheLongestEncodableSide)
{
    const SideCase &c = GetParam();
    TempFolder sandbox;
    const QString name = QString::fromLatin1(c.fileName);
    const QByteArray original = c.picture();
    const QString path = sandbox.write(name, original);

    const CompressOutcome outcome = Compress(path, c.job);

    EXPECT_EQ(outcome.reason, c.expected) << outcome.detail.toStdString();
    EXPECT_EQ(sandbox.entries(), QStringList{name});
    if (c.expected == FailureReason::None) {
        EXPECT_EQ(DecodeJpeg(sandbox.read(name)).size(), outcome.sizeOut);
    } else {
        EXPECT_EQ(sandbox.read(name), original);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refusal, CanvasSideTest,
    testing::Values(SideCase{"wide bitmap kept at its size", wideRle, "wide.bmp", keepSize(),
                             FailureReason::CanvasOutOfRange},
                    SideCase{"wide bitmap stretched small", wideRle, "wide.bmp", stretched(64, 4),
                             FailureReason::None},
                    SideCase{"tall bitmap kept at its size", tallRle, "tall.bmp", keepSize(),
                             FailureReason::CanvasOutOfRange},
                    SideCase{"tall bitmap stretched small", tallRle, "tall.bmp", stretched(3, 20),
                             FailureReason::None},
                    SideCase{"the longest side itself", widestStoredRow, "row.bmp", keepSize(),
                             FailureReason::None},
                    SideCase{"a stretch one pixel too wide", smallJpeg, "small.jpg",
                             stretched(kMaxJpegSide + 1, 1), FailureReason::CanvasOutOfRange},
                    SideCase{"a stretch one pixel too tall", smallJpeg, "small.jpg",
                             stretched(1, kMaxJpegSide + 1), FailureReason::CanvasOutOfRange},
                    SideCase{"a stretch to the longest side", smallJpeg, "small.jpg",
                             stretched(kMaxJpegSide, 2), FailureReason::None}),
    [](const auto &info) { return testName(info.param.name); });

} // namespace
