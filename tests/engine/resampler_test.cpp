/*
 * Compares FilteredRows with a slow second computation of the same Lanczos filter, and checks
 * properties that need no reference: flat pictures stay flat, fine detail averages out, and
 * palette indices turn into colours. PictureRows feeds a picture from memory and keeps its read
 * position, so each filtering needs a fresh one. filtered() collects the canvas as packed RGB, and
 * reference() fills the same layout, reading its picture through at() without moving that
 * position.
 */
#include "engine/resampler.h"

#include "testimages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A picture held in memory, handed out row by row, each row at most once.
class PictureRows : public RowSource
{
public:
    // `pixels` has to hold width * height pixels of the given format, row after row without
    // padding.
    PictureRows(int width, int height, std::vector<std::uint8_t> pixels,
                PixelFormat format = PixelFormat::Rgb24)
        : m_width(width)
        , m_height(height)
        , m_format(format)
        , m_pixels(std::move(pixels))
    {}

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    PixelFormat format() const override { return m_format; }
    const QList<QRgb> &palette() const override { return colours; }
    const std::uint8_t *nextRow() override
    {
        EXPECT_LT(m_delivered, m_height) << "read past the last row";
        const std::size_t stride = std::size_t(m_width) * BytesPerPixel(m_format);
        return &m_pixels[stride * std::size_t(m_delivered++)];
    }
    // Takes three bytes per pixel whatever m_format says, so it is for Rgb24 pictures only.
    std::uint8_t at(int x, int y, int c) const
    {
        return m_pixels[(std::size_t(y) * m_width + x) * 3 + c];
    }

    QList<QRgb> colours;

private:
    int m_width;
    int m_height;
    PixelFormat m_format;
    std::vector<std::uint8_t> m_pixels;
    int m_delivered = 0;
};

std::vector<std::uint8_t> filtered(RowSource &source, int width, int height)
{
    FilteredRows rows(source, width, height);
    std::vector<std::uint8_t> out;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *row = rows.nextRow();
        // The canvas has three bytes per pixel even when the source is Indexed8.
        out.insert(out.end(), row, row + std::size_t(width) * 3);
    }
    return out;
}

double lanczos(double x)
{
    // The formula below is 0 / 0 at the centre, where the kernel's limit is 1.
    if (std::abs(x) < 1e-12)
        return 1;
    if (std::abs(x) >= 3)
        return 0;
    const double px = std::numbers::pi * x;
    // This is sinc(x) * sinc(x / 3) in one fraction: sin(px) / px times sin(px / 3) / (px / 3).
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// The weight of input j for output i of an axis: the kernel widened by the shrink, centred on
// the output pixel's centre, renormalised over the inputs that exist.
std::vector<double> axisWeights(int in, int out, int i)
{
    const double scale = double(in) / out;
    // Enlarging keeps the kernel three inputs wide on each side. Shrinking 40 to 12 gives a scale
    // of 3.33, so it reaches ten inputs each way.
    const double stretch = std::max(scale, 1.0);
    std::vector<double> w(static_cast<std::size_t>(in));
    double sum = 0;
    for (int j = 0; j < in; ++j) {
        // Pixel centres lie at half positions. For 4 onto 2, output 0 is centred at 1.0, and
        // inputs 0 and 1, centred at 0.5 and 1.5, both come out 0.25 away and weigh the same.
        w[j] = lanczos((j + 0.5 - (i + 0.5) * scale) / stretch);
        sum += w[j];
    }
    // The weights must add up to 1, or a flat picture would change its brightness near the edges,
    // where part of the kernel falls outside.
    for (double &v : w)
        v /= sum;
    return w;
}

// The whole 2D window summed for each output pixel, in double precision.
std::vector<double> reference(const PictureRows &picture, int width, int height)
{
    std::vector<double> out(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const std::vector<double> wy = axisWeights(picture.height(), height, y);
        for (int x = 0; x < width; ++x) {
            const std::vector<double> wx = axisWeights(picture.width(), width, x);
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int j = 0; j < picture.height(); ++j)
                    for (int i = 0; i < picture.width(); ++i)
                        sum += wy[j] * wx[i] * picture.at(i, j, c);
                // The kernel has negative lobes, so a sum beside a hard edge can fall below 0 or
                // rise above 255.
                out[(std::size_t(y) * width + x) * 3 + c] = std::clamp(sum, 0.0, 255.0);
            }
        }
    }
    return out;
}

std::vector<std::uint8_t> gradient(int width, int height)
{
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                pixels.push_back(std::uint8_t((x * 255 / std::max(width - 1, 1) + c * y) & 255));
    return pixels;
}

// Black at (0, 0), with the same value in all three channels.
std::vector<std::uint8_t> checkerboard(int width, int height)
{
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.insert(pixels.end(), 3, (x + y) % 2 ? 255 : 0);
    return pixels;
}

struct FilterCase
{
    const char *name;
    int width, height;
    std::vector<std::uint8_t> (*make)(int, int);
    int canvasWidth, canvasHeight;
};

void PrintTo(const FilterCase &c, std::ostream *os)
{
    *os << c.name;
}

class FilterTest : public testing::TestWithParam<FilterCase>
{};

// Within a rounding of the full two-dimensional sum: the right taps, centres, weights and rows.
TEST_P(FilterTest, MatchesTheLanczosWindowSummedWhole)
{
    const FilterCase &c = GetParam();
    PictureRows source(c.width, c.height, c.make(c.width, c.height));
    const PictureRows copy(c.width, c.height, c.make(c.width, c.height));
    const std::vector<std::uint8_t> out = filtered(source, c.canvasWidth, c.canvasHeight);
    const std::vector<double> expected = reference(copy, c.canvasWidth, c.canvasHeight);
    double worst = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
        worst = std::max(worst, std::abs(out[i] - expected[i]));
    // Half a step is the rounding to a byte; the remaining 0.01 is room for the filter's own
    // arithmetic.
    EXPECT_LE(worst, 0.51);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, FilterTest,
    testing::Values(
        FilterCase{"photoShrunkByThreeAndAThird", 40, 30,
                   [](int w, int h) { return testimages::PhotoPixels(w, h, 3); }, 12, 9},
        FilterCase{"photoShrunkByOneAndAHalf", 33, 21,
                   [](int w, int h) { return testimages::PhotoPixels(w, h, 3, 7); }, 22, 14},
        FilterCase{"photoEnlarged", 9, 7,
                   [](int w, int h) { return testimages::PhotoPixels(w, h, 3, 3); }, 23, 17},
        FilterCase{"gradientAcrossOnly", 50, 6, gradient, 17, 6},
        FilterCase{"checkerboardShrunkUnevenly", 31, 29, checkerboard, 10, 13},
        FilterCase{"onePixelWide", 1, 40, gradient, 1, 13},
        FilterCase{"toOnePixel", 16, 16,
                   [](int w, int h) { return testimages::PhotoPixels(w, h, 3); }, 1, 1}),
    [](const testing::TestParamInfo<FilterCase> &info) { return std::string(info.param.name); });

TEST(FilterTest, AFlatPictureStaysFlatToItsEdges)
{
    for (const QSize canvas : {QSize(7, 5), QSize(60, 45), QSize(1, 1)}) {
        // The source is made anew for each canvas, since the previous filtering has used up its
        // rows.
        PictureRows source(23, 17, std::vector<std::uint8_t>(23 * 17 * 3, 201));
        const std::vector<std::uint8_t> out = filtered(source, canvas.width(), canvas.height());
        EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), 201)) << canvas.width();
    }
}

// Point sampling would keep pure black and white; the filter averages what it drops.
TEST(FilterTest, DetailFinerThanTheCanvasTurnsGrey)
{
    // At a scale of 3 each canvas centre falls in the middle of a source pixel, so picking single
    // pixels would give a perfect checkerboard again.
    PictureRows source(90, 90, checkerboard(90, 90));
    const std::vector<std::uint8_t> out = filtered(source, 30, 30);
    for (const std::uint8_t value : out)
        EXPECT_NEAR(value, 127.5, 12);
}

TEST(FilterTest, AColourTableIsLookedUp)
{
    std::vector<std::uint8_t> indices(8 * 8);
    // Eight is even, so every row starts with index 0 and the indices form upright stripes.
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = std::uint8_t(i % 2);
    PictureRows source(8, 8, indices, PixelFormat::Indexed8);
    source.colours = {qRgb(200, 0, 0), qRgb(200, 0, 100)};
    const std::vector<std::uint8_t> out = filtered(source, 2, 2);
    for (std::size_t i = 0; i < out.size(); i += 3) {
        EXPECT_EQ(out[i], 200);
        EXPECT_EQ(out[i + 1], 0);
        // Half the covered pixels have blue 0 and half 100. Red and green are the same in both
        // colours and so must come out exact.
        EXPECT_NEAR(out[i + 2], 50, 8);
    }
}

} // namespace
