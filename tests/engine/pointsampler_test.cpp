/*
 * Checks SampledRows against sources whose pixel values spell out where they came from, so a wrong
 * column or row shows up as a wrong number. A test builds a PositionRows, wraps it in a
 * SampledRows and pulls the canvas rows from top to bottom. Plain sources are compared with
 * hand-written column and row maps, two-colour ones with whole small canvases gathered by
 * canvasOf. A PositionRows only moves forward and counts what it hands out, so each canvas needs a
 * fresh one, and the count shows whether rows were read needlessly.
 */
#include "engine/pointsampler.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Rows whose pixels encode their own position, each handed out at most once.
class PositionRows : public RowSource
{
public:
    PositionRows(int width, int height, PixelFormat format, bool twoColour = false)
        : m_width(width)
        , m_height(height)
        , m_format(format)
        , m_twoColour(twoColour)
        , m_row(static_cast<std::size_t>(width) * BytesPerPixel(format))
    {}

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    PixelFormat format() const override { return m_format; }
    const QList<QRgb> &palette() const override { return colours; }
    bool isTwoColour() const override { return m_twoColour; }

    // Refills the one row buffer and returns it, so an earlier pointer shows the new row after the
    // next call. A caller that wants to keep a row has to copy it first.
    const std::uint8_t *nextRow() override
    {
        // Not fatal: a read too many marks the test as failed, but a row is still made and the
        // caller gets a usable pointer.
        EXPECT_LT(m_delivered, m_height) << "read past the last row";
        const int y = m_delivered++;
        for (int x = 0; x < m_width; ++x) {
            if (m_format == PixelFormat::Rgb24) {
                // The third byte depends on both coordinates, so a shifted or swapped channel is
                // noticed too. Pixel (3, 1) becomes 3, 1, 2.
                m_row[x * 3] = static_cast<std::uint8_t>(x);
                m_row[x * 3 + 1] = static_cast<std::uint8_t>(y);
                m_row[x * 3 + 2] = static_cast<std::uint8_t>(x ^ y);
            } else {
                // A step of 16 per row keeps positions apart while x and y stay below 16: column 3
                // of row 2 gives 35. In two-colour rows `ink` has to be 0 or 1, because the other
                // index is 1 - ink.
                m_row[x] = m_twoColour ? (black(x, y) ? ink : 1 - ink)
                                       : static_cast<std::uint8_t>(x + 16 * y);
            }
        }
        return m_row.data();
    }

    int delivered() const { return m_delivered; }
    bool (*black)(int x, int y) = [](int, int) {
        return false;
    }; // two-colour rows: index `ink`, the other index elsewhere
    int ink = 0;
    QList<QRgb> colours; // the colour table handed out

private:
    int m_width;
    int m_height;
    PixelFormat m_format;
    bool m_twoColour;
    std::vector<std::uint8_t> m_row;
    int m_delivered = 0;
};

struct MapCase
{
    int sourceWidth;
    int sourceHeight;
    int canvasWidth;
    int canvasHeight;
    std::vector<int> columns; // expected source column of each canvas column
    std::vector<int> rows;    // expected source row of each canvas row
};

void PrintTo(const MapCase &c, std::ostream *os)
{
    *os << c.sourceWidth << 'x' << c.sourceHeight << " onto " << c.canvasWidth << 'x'
        << c.canvasHeight;
}

class PointSamplingTest : public testing::TestWithParam<MapCase>
{};

TEST_P(PointSamplingTest, EachCanvasPixelTakesTheSourcePixelAtTheScaledPosition)
{
    const MapCase &c = GetParam();
    for (const PixelFormat format : {PixelFormat::Indexed8, PixelFormat::Rgb24}) {
        PositionRows source(c.sourceWidth, c.sourceHeight, format);
        SampledRows rows(source, c.canvasWidth, c.canvasHeight);
        for (int y = 0; y < c.canvasHeight; ++y) {
            const std::uint8_t *row = rows.nextRow();
            for (int x = 0; x < c.canvasWidth; ++x) {
                const int sx = c.columns[x];
                const int sy = c.rows[y];
                if (format == PixelFormat::Indexed8) {
                    // ASSERT ends the whole test at the first wrong pixel, so one bad mapping does
                    // not print a message for each pixel after it.
                    ASSERT_EQ(row[x], sx + 16 * sy) << "at " << x << ',' << y;
                } else {
                    ASSERT_EQ(row[x * 3], sx) << "at " << x << ',' << y;
                    ASSERT_EQ(row[x * 3 + 1], sy) << "at " << x << ',' << y;
                    ASSERT_EQ(row[x * 3 + 2], sx ^ sy) << "at " << x << ',' << y;
                }
            }
        }
        // The expected rows never go back up, so the last entry is the largest. Four rows onto two
        // use rows 0 and 2: three are delivered and row 3 stays unread.
        EXPECT_EQ(source.delivered(), c.rows.back() + 1)
            << "rows after the last needed are not read";
    }
}

// The maps follow the whole part of position * source / canvas. Ten columns onto three give 0, 10
// / 3 = 3 and 20 / 3 = 6; two onto five give 0, 0, 0, 1, 1. The cases shrink, enlarge, keep the
// size, and shrink one axis while enlarging the other.
INSTANTIATE_TEST_SUITE_P(PointSampler, PointSamplingTest,
                         testing::Values(MapCase{3, 2, 3, 2, {0, 1, 2}, {0, 1}},
                                         MapCase{4, 4, 2, 2, {0, 2}, {0, 2}},
                                         MapCase{10, 3, 3, 3, {0, 3, 6}, {0, 1, 2}},
                                         MapCase{2, 2, 5, 3, {0, 0, 0, 1, 1}, {0, 0, 1}},
                                         MapCase{5, 3, 2, 4, {0, 2}, {0, 0, 1, 2}},
                                         MapCase{1, 1, 3, 2, {0, 0, 0}, {0, 0}}));

TEST(PointSamplerTest, OwnSizeHandsOutTheSourcesRowsThemselves)
{
    PositionRows source(7, 3, PixelFormat::Rgb24);
    SampledRows rows(source, 7, 3);

    EXPECT_TRUE(rows.sampler().isIdentity());
    // Byte 1 is the green of the first pixel, which holds the row number.
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(rows.nextRow()[1], y);
    EXPECT_EQ(source.delivered(), 3);
}

// Gathers a canvas of one byte per pixel, so it suits Indexed8 sources only.
std::vector<std::vector<int>> canvasOf(RowSource &source, int width, int height)
{
    SampledRows rows(source, width, height);
    std::vector<std::vector<int>> canvas;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *row = rows.nextRow();
        // Copied before the next call, as a source may reuse its row buffer.
        canvas.emplace_back(row, row + width);
    }
    return canvas;
}

TEST(PointSamplerTest, TwoColourSourceShrinksByAndingEveryCoveredPixel)
{
    PositionRows source(8, 8, PixelFormat::Indexed8, true);
    source.black = [](int x, int y) {
        return x == 5 && y == 2;
    };

    // Canvas pixel (1, 0) covers source columns 4..7 of rows 0..3; point sampling would take (4,
    // 0).
    EXPECT_EQ(canvasOf(source, 2, 2), (std::vector<std::vector<int>>{{1, 0}, {1, 1}}));
}

TEST(PointSamplerTest, TwoColourSourceRepeatsPixelsWhenEnlarging)
{
    PositionRows source(2, 2, PixelFormat::Indexed8, true);
    source.black = [](int x, int y) {
        return x == 1 && y == 0;
    };

    // Three canvas rows take source rows 0, 0 and 1, so the one black pixel fills columns 2 and 3
    // of the first two rows.
    EXPECT_EQ(canvasOf(source, 4, 3),
              (std::vector<std::vector<int>>{{1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 1, 1}}));
    // A repeated canvas row must come from the row already read, not from another read.
    EXPECT_EQ(source.delivered(), 2);
}

struct BlackCase
{
    const char *name;
    QList<QRgb> colours;
    int black; // the index that must win
};

void PrintTo(const BlackCase &c, std::ostream *os)
{
    *os << c.name;
}

class BlackWinsTest : public testing::TestWithParam<BlackCase>
{};

// One dark pixel in each 4 x 4 block the canvas pixel (1, 0) covers, in whichever place the
// colour table holds the darker colour; the other blocks are all light.
TEST_P(BlackWinsTest, TheDarkerColourOfTheTableWinsWhenShrinking)
{
    const BlackCase &c = GetParam();
    PositionRows source(8, 8, PixelFormat::Indexed8, true);
    source.colours = c.colours;
    source.ink = c.black;
    source.black = [](int x, int y) {
        return x == 5 && y == 2;
    };
    const int light = 1 - c.black;

    // Two equal colours have no darker one, and index 0 is then expected, as in the "two alike"
    // case.
    EXPECT_EQ(BlackIndex(c.colours), c.black);
    EXPECT_EQ(canvasOf(source, 2, 2),
              (std::vector<std::vector<int>>{{light, c.black}, {light, light}}));
}

INSTANTIATE_TEST_SUITE_P(
    PointSampler, BlackWinsTest,
    testing::Values(BlackCase{"black, white", {qRgb(0, 0, 0), qRgb(255, 255, 255)}, 0},
                    BlackCase{"white, black", {qRgb(255, 255, 255), qRgb(0, 0, 0)}, 1},
                    BlackCase{"yellow, dark blue", {qRgb(255, 255, 0), qRgb(0, 0, 128)}, 1},
                    BlackCase{"dark red, light grey", {qRgb(128, 0, 0), qRgb(200, 200, 200)}, 0},
                    BlackCase{"two alike", {qRgb(9, 9, 9), qRgb(9, 9, 9)}, 0}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

TEST(PointSamplerTest, WhiteFirstSourceStillRepeatsPixelsWhenEnlarging)
{
    PositionRows source(2, 2, PixelFormat::Indexed8, true);
    source.colours = {qRgb(255, 255, 255), qRgb(0, 0, 0)};
    // Black is index 1 here, so the expected canvas is that of the black-first enlarging test with
    // 0 and 1 exchanged.
    source.ink = 1;
    source.black = [](int x, int y) {
        return x == 1 && y == 0;
    };

    EXPECT_EQ(canvasOf(source, 4, 3),
              (std::vector<std::vector<int>>{{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}}));
}

} // namespace
