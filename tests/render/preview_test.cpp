/*
 * Feeds small generated pictures to DecodeJpegPreview and DecodeBmpPreview and checks the size,
 * the colours or the error that comes back. The JPEG decoder takes its bytes from memory; the BMP
 * decoder takes a path, so its tests first write the bytes to a file in the fixture's folder. Both
 * get the same box of 285 by 225, and the expected sizes depend on it.
 */
#include "render/preview.h"

#include "tests/common/tempfolder.h"
#include "tests/engine/testimages.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace testimages;

namespace {

const QSize kBox(285, 225);

struct ErrorCase
{
    const char *name;
    QByteArray data;
    int code;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ErrorCase.
void PrintTo(const ErrorCase &c, std::ostream *os)
{
    *os << c.name;
}

class JpegPreviewErrorTest : public testing::TestWithParam<ErrorCase>
{};

TEST_P(JpegPreviewErrorTest, ThrowsTheClassicLibjpegMessageNumber)
{
    try {
        DecodeJpegPreview(GetParam().data, kBox);
        // Reached only when nothing was thrown; without it a successful decode would pass the
        // test.
        FAIL() << "decoded";
    } catch (const JpegError &error) {
        EXPECT_EQ(error.code(), GetParam().code) << error.message().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Preview, JpegPreviewErrorTest,
    testing::Values(ErrorCase{"empty data (JERR_INPUT_EMPTY)", QByteArray(), 42},
                    ErrorCase{"not a JPEG (JERR_NO_SOI)", QByteArray("BM not a JPEG"), 53},
                    ErrorCase{"no picture after the SOI (JERR_NO_IMAGE)", QByteArray("\xFF\xD8", 2),
                              51}));

struct ScaleCase
{
    int width;
    int height;
    QSize expected;
};

void PrintTo(const ScaleCase &c, std::ostream *os)
{
    *os << c.width << 'x' << c.height;
}

class JpegPreviewScaleTest : public testing::TestWithParam<ScaleCase>
{};

TEST_P(JpegPreviewScaleTest, ScalesDownByAPowerOfTwoAsFarAsTheBoxIsStillCovered)
{
    const ScaleCase &c = GetParam();
    EXPECT_EQ(DecodeJpegPreview(MakeFlatJpeg(c.width, c.height), kBox).size(), c.expected);
}

// Halving stops before either side falls below the box: 1600x1200 gives 400x300, as the next step
// would be 200x150. 2281x1801 at an eighth rounds up to 286x226, and 2000x100 stays whole because
// its height is already under 225.
INSTANTIATE_TEST_SUITE_P(Preview, JpegPreviewScaleTest,
                         testing::Values(ScaleCase{1600, 1200, {400, 300}},
                                         ScaleCase{3000, 2000, {375, 250}},
                                         ScaleCase{2281, 1801, {286, 226}},
                                         ScaleCase{2000, 100, {2000, 100}},
                                         ScaleCase{300, 200, {300, 200}}));

TEST(PreviewTest, JpegPreviewKeepsTheColours)
{
    const std::vector<std::uint8_t> pixels = {200, 60, 30};
    const QImage image = DecodeJpegPreview(EncodeJpeg(pixels, 1, 1), kBox);
    ASSERT_EQ(image.size(), QSize(1, 1));
    // JPEG is lossy, so each channel may be off by up to 6.
    EXPECT_NEAR(qRed(image.pixel(0, 0)), 200, 6);
    EXPECT_NEAR(qGreen(image.pixel(0, 0)), 60, 6);
    EXPECT_NEAR(qBlue(image.pixel(0, 0)), 30, 6);
}

TEST(PreviewTest, GreyAndCmykJpegsDecodeForDisplay)
{
    JpegOptions greyOptions;
    greyOptions.components = 1;
    JpegOptions cmykOptions;
    cmykOptions.components = 4;

    const QImage greyImage = DecodeJpegPreview(MakeJpeg(300, 240, greyOptions), kBox);
    const QImage cmykImage = DecodeJpegPreview(MakeJpeg(300, 240, cmykOptions), kBox);

    EXPECT_EQ(greyImage.size(), QSize(300, 240));
    EXPECT_TRUE(greyImage.allGray());
    EXPECT_EQ(cmykImage.size(), QSize(300, 240));
}

class BmpPreviewTest : public testing::Test
{
protected:
    QString write(const QByteArray &data) { return m_dir.write(QStringLiteral("p.bmp"), data); }

    TempFolder m_dir;
};

TEST_F(BmpPreviewTest, SamplesDownToTwiceTheBoxAtMost)
{
    const std::vector<std::uint8_t> rgb = PhotoPixels(1000, 10, 3);
    const QImage image = DecodeBmpPreview(write(EncodeBmp24(rgb, 1000, 10)), kBox);

    ASSERT_EQ(image.size(), QSize(570, 10));
    // Column 300 of 570 comes from source column 300 * 1000 / 570 = 526, rounded down. Ten rows
    // are under twice the box height, so row 4 stays row 4.
    const std::uint8_t *source = &rgb[(4 * 1000 + 300 * 1000 / 570) * 3];
    EXPECT_EQ(image.pixel(300, 4), qRgb(source[0], source[1], source[2]));
}

TEST_F(BmpPreviewTest, IndexedBitmapKeepsItsColourTable)
{
    const QList<QRgb> palette{qRgb(10, 20, 30), qRgb(250, 128, 0)};
    const std::vector<std::uint8_t> indices = {0, 1, 1, 0};
    const QImage image = DecodeBmpPreview(write(EncodeIndexedBmp(indices, 2, 2, 8, palette)), kBox);

    ASSERT_EQ(image.size(), QSize(2, 2));
    // The rows are 0 1 and 1 0, so a picture read upside down would swap these two colours.
    EXPECT_EQ(image.pixel(1, 0), qRgb(250, 128, 0));
    EXPECT_EQ(image.pixel(0, 0), qRgb(10, 20, 30));
}

TEST_F(BmpPreviewTest, InvalidBitmapThrows)
{
    EXPECT_THROW(DecodeBmpPreview(write(MakeJpeg(16, 16)), kBox), EngineError);
}

} // namespace
