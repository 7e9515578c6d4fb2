/*
 * Checks that a text stamp, prepared once for a canvas and then applied row by row, changes the
 * right pixels and refuses settings it cannot convert. Most tests take one path: makeStamp fills
 * in the settings, prepareFor turns them into a PreparedTextStamp for the canvas's size and
 * palette, and stampRows applies that to a copy, which is compared with the untouched canvas or
 * with a QPainter drawing. Expected sizes are measured with fontOf. Fonts need a living
 * QGuiApplication, so main creates one before the tests run, and the death tests change
 * process-wide state only in their child process.
 */
#include "engine/textstamp.h"

#include "common/error.h"
#include "common/integertext.h"
#include "engine/engineerror.h"
#include "engine/stamprenderer.h"
#include "render/stampglyphs.h"

#include <QColor>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Global, not local to main, so that a death test can destroy it in its child process.
std::unique_ptr<QGuiApplication> g_application;

// Both limits convert to double exactly, so they are valid stamp positions, unlike 2147483648.0 in
// ConversionTest.
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// A canvas held as separate rows, the way the engine streams it to the encoder.
struct Canvas
{
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::Rgb24;
    QList<QRgb> palette;
    // Rows from top to bottom without padding, so the stride is width * BytesPerPixel(format): in
    // a 240-pixel Rgb24 canvas row 2 starts at byte 1440.
    std::vector<std::uint8_t> pixels;

    std::uint8_t *row(int y)
    {
        // The cast comes first, so the whole product is computed in size_t and not in int.
        return pixels.data() + std::size_t(y) * width * BytesPerPixel(format);
    }
    const std::uint8_t *pixel(int x, int y) const
    {
        return pixels.data() + (std::size_t(y) * width + x) * BytesPerPixel(format);
    }
    bool operator==(const Canvas &other) const = default;
};

// Every pixel different, so that a blend towards the stamp colour is seen against varied sources.
Canvas rgbCanvas(int width, int height)
{
    Canvas canvas{width, height, PixelFormat::Rgb24, {}, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The casts wrap modulo 256: at x = 40, y = 0 the first byte is 280 - 256 = 24.
            canvas.pixels.push_back(std::uint8_t(x * 7 + y));
            canvas.pixels.push_back(std::uint8_t(y * 13));
            canvas.pixels.push_back(std::uint8_t(255 - x - y * 3));
        }
    }
    return canvas;
}

// Every pixel starts as `index`, so another value found after stamping was written by the stamp.
Canvas indexedCanvas(int width, int height, const QList<QRgb> &palette, std::uint8_t index)
{
    return {width, height, PixelFormat::Indexed8, palette,
            std::vector<std::uint8_t>(std::size_t(width) * height, index)};
}

TextStamp makeStamp(const QString &text, double x, double y, double size,
                    QColor colour = QColor(20, 230, 60))
{
    TextStamp stamp;
    stamp.text = text;
    stamp.x = x;
    stamp.y = y;
    stamp.size = size;
    // rgb() sets the alpha to 255, as qRgb() does, so a pixel read back with qRgb() can be
    // compared with this value directly.
    stamp.colour = colour.rgb();
    return stamp;
}

// The font the stamp's glyphs are drawn in, as Prepare asks for it.
QFont fontOf(const TextStamp &stamp, bool antialiased = true)
{
    StampGlyphRequest request;
    request.size = NumberToInt(stamp.size);
    request.dpi = stamp.dpi;
    request.antialiased = antialiased;
    return StampGlyphFont(request);
}

// The result may be empty, which stampRows takes as nothing to draw. Conversion errors pass
// through to the caller.
std::optional<PreparedTextStamp> prepareFor(const TextStamp &stamp, const Canvas &canvas)
{
    return PreparedTextStamp::Prepare(stamp, canvas.width, canvas.height, canvas.palette);
}

// Hands every row to the stamp from top to bottom, as the engine does.
Canvas stampRows(Canvas canvas, const std::optional<PreparedTextStamp> &stamp)
{
    // The canvas is taken by value, so the caller keeps the original for comparison. Each
    // CanvasRow points into the copy's pixels, and an empty stamp ends the loop before the first
    // row, which returns the copy unchanged.
    for (int y = 0; stamp && y < canvas.height; ++y) {
        CanvasRow row{y, canvas.width, canvas.format, canvas.row(y)};
        ApplyTextStamp(row, *stamp);
    }
    return canvas;
}

// The smallest rectangle around all pixels that differ, empty when none do. It grows by uniting
// 1x1 rectangles, so right() and bottom() name the last changed pixel and loops over the area must
// include them. Both canvases need the same size and format.
QRect changedArea(const Canvas &before, const Canvas &after)
{
    QRect area;
    const int bytes = BytesPerPixel(before.format);
    for (int y = 0; y < before.height; ++y) {
        for (int x = 0; x < before.width; ++x) {
            if (!std::equal(before.pixel(x, y), before.pixel(x, y) + bytes, after.pixel(x, y)))
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

// The same text drawn on a whole canvas at once, the way a full raster would get it.
QImage drawnWhole(const Canvas &canvas, const TextStamp &stamp, const QFont &font)
{
    // The stride is passed explicitly because QImage would otherwise expect rows padded to a
    // multiple of four bytes. The image only borrows the canvas's memory here.
    QImage image(canvas.pixels.data(), canvas.width, canvas.height, canvas.width * 3,
                 QImage::Format_RGB888);
    // The deep copy gives the image memory of its own, so painting leaves the canvas alone and the
    // result can outlive it.
    image = image.copy();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(QColor(stamp.colour));
    // drawText places the baseline, while a stamp's y is the top of its text cell, hence the added
    // ascent.
    painter.drawText(QPoint(int(stamp.x), int(stamp.y) + QFontMetrics(font).ascent()), stamp.text);
    return image;
}

// Compares byte by byte, so the canvas must be Rgb24 and the image RGB888 of the same size. The
// image is read through its scan lines because its rows may be padded, unlike the canvas's.
int largestChannelDifference(const Canvas &canvas, const QImage &image)
{
    int largest = 0;
    for (int y = 0; y < canvas.height; ++y) {
        const uchar *expected = image.constScanLine(y);
        for (int i = 0; i < canvas.width * 3; ++i)
            largest = std::max(largest, std::abs(int(canvas.pixel(0, y)[i]) - int(expected[i])));
    }
    return largest;
}

// The font metrics give the cell that must hold every changed pixel. The pixels inside the changed
// area are then sorted into pure stamp colour, blended and untouched.
TEST(TextStampTest, DrawsItsColourAtThePositionAndNothingOutsideTheTextCell)
{
    const Canvas canvas = rgbCanvas(240, 80);
    const TextStamp stamp = makeStamp(QStringLiteral("水印 Ab"), 30, 20, 16);
    const auto prepared = prepareFor(stamp, canvas);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(QFontInfo(fontOf(stamp)).family(), StampFontFamily());

    const Canvas after = stampRows(canvas, prepared);
    const QFontMetrics metrics(fontOf(stamp));
    const QRect cell(30, 20, metrics.horizontalAdvance(stamp.text), metrics.height());
    const QRect changed = changedArea(canvas, after);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_TRUE(cell.contains(changed))
        << "cell " << cell.x() << "," << cell.y() << " " << cell.width() << "x" << cell.height();
    // The 4 pixels leave room for the blank margin a glyph may have on its left, and the half cell
    // below does the same for the space above the ink.
    EXPECT_LT(changed.left(), 30 + 4) << "the first glyph starts at x";
    EXPECT_LT(changed.top(), 20 + metrics.height() / 2);

    int inStampColour = 0;
    int blended = 0;
    for (int y = changed.top(); y <= changed.bottom(); ++y) {
        for (int x = changed.left(); x <= changed.right(); ++x) {
            const std::uint8_t *p = after.pixel(x, y);
            const bool isStampColour = qRgb(p[0], p[1], p[2]) == stamp.colour;
            inStampColour += isStampColour;
            // A pixel that has neither the stamp's colour nor its old value is a mix of the two,
            // which is what an antialiased edge leaves.
            blended += !isStampColour && !std::equal(p, p + 3, canvas.pixel(x, y));
        }
    }
    EXPECT_GT(inStampColour, 10) << "fully covered pixels take the colour itself";
    EXPECT_GT(blended, 10) << "glyph edges on a true-colour canvas are antialiased";
}

// A stamp that is no error but must leave a 64x32 canvas as it was.
struct NothingCase
{
    const char *name;
    TextStamp stamp;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in place of the
// struct's raw bytes.
void PrintTo(const NothingCase &c, std::ostream *os)
{
    *os << c.name;
}

TextStamp disabledStamp()
{
    // A NaN size fails conversion when the stamp is enabled, as ConversionTest shows, so this
    // stamp passes only if `enabled` is looked at before the size is converted.
    TextStamp stamp = makeStamp(QStringLiteral("水印"), 0, 0, std::nan(""));
    stamp.enabled = false;
    return stamp;
}

class NothingDrawnTest : public testing::TestWithParam<NothingCase>
{};

// Prepare may answer with an empty result or with a stamp that touches no pixel. Both pass, since
// only the rows are compared.
TEST_P(NothingDrawnTest, LeavesEveryRowAsItWas)
{
    const Canvas canvas = rgbCanvas(64, 32);
    std::optional<PreparedTextStamp> prepared;
    ASSERT_NO_THROW(prepared = prepareFor(GetParam().stamp, canvas));
    EXPECT_EQ(stampRows(canvas, prepared), canvas);
}

// Columns end at 63 and rows at 31, so x = 64 and y = 32 are the first positions outside the
// canvas. At the int limits, adding a text width or height to the position in int arithmetic would
// overflow.
INSTANTIATE_TEST_SUITE_P(
    TextStamp, NothingDrawnTest,
    testing::Values(
        NothingCase{"disabled, its invalid size never converted", disabledStamp()},
        NothingCase{"empty text", makeStamp(QString(), 0, 0, 20)},
        NothingCase{"blanks and control characters only",
                    makeStamp(QStringLiteral(" \t\r\n \x1f "), 0, 0, 20)},
        NothingCase{"x at the right edge", makeStamp(QStringLiteral("中"), 64, 0, 20)},
        NothingCase{"y at the bottom edge", makeStamp(QStringLiteral("中"), 0, 32, 20)},
        NothingCase{"far left", makeStamp(QStringLiteral("中文"), -100000, 0, 20)},
        NothingCase{"far above", makeStamp(QStringLiteral("中文"), 0, -100000, 20)},
        NothingCase{"largest x and y", makeStamp(QStringLiteral("中"), kIntMax, kIntMax, 20)},
        NothingCase{"smallest x and y", makeStamp(QStringLiteral("中"), kIntMin, kIntMin, 20)},
        NothingCase{"huge size beyond the canvas",
                    makeStamp(QStringLiteral("中"), 64, 0, kIntMax)}));

// Blanks leave no ink, so their width shows only as a shift of the glyph after them. Both stamps
// draw the same glyph, so its own left margin cancels out in the difference.
TEST(TextStampTest, LeadingBlanksShiftTheGlyphsByTheirWidth)
{
    const Canvas canvas = rgbCanvas(160, 40);
    const TextStamp plainStamp = makeStamp(QStringLiteral("中"), 10, 4, 20);
    const auto plain = prepareFor(plainStamp, canvas);
    const auto blanks = prepareFor(makeStamp(QStringLiteral("  中"), 10, 4, 20), canvas);
    ASSERT_TRUE(plain && blanks);

    const int plainLeft = changedArea(canvas, stampRows(canvas, plain)).left();
    const int blanksLeft = changedArea(canvas, stampRows(canvas, blanks)).left();
    const double twoBlanks =
        QFontMetricsF(fontOf(plainStamp)).horizontalAdvance(QStringLiteral("  "));
    // Keeps the check meaningful: the expected shift has to be well above the tolerance of one
    // pixel, which allows for rounding a fractional advance.
    ASSERT_GT(twoBlanks, 4);
    EXPECT_NEAR(blanksLeft - plainLeft, twoBlanks, 1.0);
}

// The numbers stand in the order in which they are expected to be converted: size, then y, then x.
struct ConversionCase
{
    double size;
    double y;
    double x;
    const char *reported;
};

void PrintTo(const ConversionCase &c, std::ostream *os)
{
    *os << "size " << c.size << ", y " << c.y << ", x " << c.x;
}

class ConversionTest : public testing::TestWithParam<ConversionCase>
{};

// Cases with two bad values fix the order of conversion: size 20.5 with y 0.5 must report 20.5,
// and y 0.5 with x 7.25 must report 0.5.
TEST_P(ConversionTest, FailsOnTheFirstValueThatIsNotAWholeNumber)
{
    const ConversionCase &c = GetParam();
    const Canvas canvas = rgbCanvas(32, 16);
    try {
        prepareFor(makeStamp(QStringLiteral("中"), c.x, c.y, c.size), canvas);
        // Reached only when Prepare returned normally, since a ConversionError jumps straight to
        // the handler.
        FAIL() << "no ConversionError";
    } catch (const ConversionError &error) {
        // The quotes belong to the match: without them "0.5" would also be found in a message
        // about "20.5".
        EXPECT_TRUE(error.message().contains(QStringLiteral("'%1'").arg(c.reported)))
            << error.message().toStdString();
    }
}

// 1e20 and 2147483648 have no fraction but exceed the largest int, so the range is checked as well
// as the wholeness.
INSTANTIATE_TEST_SUITE_P(
    TextStamp, ConversionTest,
    testing::Values(ConversionCase{20.5, 0, 0, "20.5"}, ConversionCase{20, 0.5, 0, "0.5"},
                    ConversionCase{20, 0, 7.25, "7.25"}, ConversionCase{1e20, 0, 0, "1e+20"},
                    ConversionCase{std::nan(""), 0, 0, "nan"},
                    ConversionCase{20, 0, 2147483648.0, "2147483648"},
                    ConversionCase{20.5, 0.5, 0, "20.5"}, ConversionCase{20.5, 0, 7.25, "20.5"},
                    ConversionCase{20, 0.5, 7.25, "0.5"}));

struct EmCase
{
    double size;
    double dpi;
    // size * dpi / 72, rounded: 10 pt at 96 dpi is 13.33 and gives 13, 5 pt is 6.67 and gives 7.
    // The result stays at 1 or more (1 pt at 30 dpi is 0.42) and stops at kMaxStampPixelSize.
    int pixels;
};

void PrintTo(const EmCase &c, std::ostream *os)
{
    *os << c.size << " pt at " << c.dpi << " dpi";
}

class EmHeightTest : public testing::TestWithParam<EmCase>
{};

TEST_P(EmHeightTest, ScalesPointsByTheDpi)
{
    const EmCase &c = GetParam();
    TextStamp stamp = makeStamp(QStringLiteral("字"), 0, 0, c.size);
    stamp.dpi = c.dpi;
    const auto prepared = prepareFor(stamp, rgbCanvas(40, 40));
    ASSERT_TRUE(prepared);
    // pixelSize() is the size asked for, while QFontInfo describes the face that was matched,
    // which can differ when a font comes only in fixed sizes.
    EXPECT_EQ(fontOf(stamp).pixelSize(), c.pixels);
    EXPECT_EQ(QFontInfo(fontOf(stamp)).pixelSize(), c.pixels) << "the face is used at that size";
}

INSTANTIATE_TEST_SUITE_P(TextStamp, EmHeightTest,
                         testing::Values(EmCase{5, 96, 7}, EmCase{8, 96, 11}, EmCase{10, 96, 13},
                                         EmCase{12, 96, 16}, EmCase{16, 96, 21}, EmCase{20, 96, 27},
                                         EmCase{24, 96, 32}, EmCase{36, 96, 48}, EmCase{72, 96, 96},
                                         EmCase{12, 120, 20}, EmCase{10, 144, 20},
                                         EmCase{20, 0, 27}, // no usable dpi: 96
                                         EmCase{0, 96, 16},
                                         EmCase{0, 144, 24}, // Qt's default 12 pt
                                         EmCase{1, 30, 1}, EmCase{100000, 96, kMaxStampPixelSize},
                                         EmCase{kIntMax, 96, kMaxStampPixelSize}));

struct CellCase
{
    double size; // negative
    double dpi;
    int cell; // round(-size * dpi / 72) pixels
};

void PrintTo(const CellCase &c, std::ostream *os)
{
    *os << c.size << " pt at " << c.dpi << " dpi";
}

class CellHeightTest : public testing::TestWithParam<CellCase>
{};

// The points scale as for a positive size; the pixels then measure the text cell.
TEST_P(CellHeightTest, NegativeSizeGivesTheLargestCellThatFits)
{
    const int cell = GetParam().cell;
    const Canvas canvas = rgbCanvas(120, 100);
    TextStamp stamp = makeStamp(QStringLiteral("中gÅ"), 3, 5, GetParam().size);
    stamp.dpi = GetParam().dpi;
    const auto prepared = prepareFor(stamp, canvas);
    ASSERT_TRUE(prepared);
    QFont font = fontOf(stamp);
    const int height = QFontMetrics(font).height();
    EXPECT_LE(height, cell);
    // The height may grow by more than one pixel when the em grows by one, so the best fit can
    // fall short of the cell a little.
    EXPECT_GE(height, cell - 2);
    // One more pixel of em must burst the cell. This shows that the size chosen is the largest
    // that fits and not merely one that does.
    font.setPixelSize(font.pixelSize() + 1);
    EXPECT_GT(QFontMetrics(font).height(), cell) << "a larger em would still fit";

    const QRect changed = changedArea(canvas, stampRows(canvas, prepared));
    // The stamp's y is 5, so a cell of 13 pixels allows ink in rows 5 to 17 only.
    EXPECT_GE(changed.top(), 5);
    EXPECT_LT(changed.bottom(), 5 + cell);
}

INSTANTIATE_TEST_SUITE_P(TextStamp, CellHeightTest,
                         testing::Values(CellCase{-10, 96, 13}, CellCase{-15, 96, 20},
                                         CellCase{-22, 96, 29}, CellCase{-48, 96, 64},
                                         CellCase{-20, 144, 40}, CellCase{-10, 72, 10},
                                         CellCase{-30, 0, 40})); // no usable dpi: 96

class PaletteTest : public testing::TestWithParam<double>
{};

TEST_P(PaletteTest, SetsOnlyTheNearestIndexWithoutAntialiasing)
{
    // Red is equally far from indices 3 and 4: the first wins.
    const QList<QRgb> palette{qRgb(255, 255, 255), qRgb(0, 0, 0),    qRgb(128, 0, 0),
                              qRgb(255, 0, 10),    qRgb(255, 10, 0), qRgb(0, 0, 255)};
    // The canvas holds only index 0, so the set collected below is 0 plus whatever the stamp
    // wrote. Indices 3 and 4 each miss pure red by 10 in one channel, which makes the tie.
    const Canvas canvas = indexedCanvas(150, 110, palette, 0);
    const TextStamp stamp = makeStamp(QStringLiteral("红字"), 2, 1, GetParam(), QColor(255, 0, 0));
    const auto prepared = prepareFor(stamp, canvas);
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(fontOf(stamp, false).styleStrategy() & QFont::NoAntialias);

    const Canvas after = stampRows(canvas, prepared);
    const std::set<std::uint8_t> indices(after.pixels.begin(), after.pixels.end());
    EXPECT_EQ(indices, (std::set<std::uint8_t>{0, 3}));
}

// 12 pt glyphs come from Qt's glyph cache, 60 pt (80 pixels) ones are filled as outlines.
INSTANTIATE_TEST_SUITE_P(TextStamp, PaletteTest, testing::Values(12.0, 60.0));

struct WholeCanvasCase
{
    const char *name;
    int width;
    int height;
    TextStamp stamp;
    // The largest difference allowed in a single colour channel.
    int tolerance = 0; // glyphs filled as outlines (above 64 pixels) round differently
};

void PrintTo(const WholeCanvasCase &c, std::ostream *os)
{
    *os << c.name;
}

class BandedTest : public testing::TestWithParam<WholeCanvasCase>
{};

TEST_P(BandedTest, RowByRowGivesThePixelsOfAWholeCanvas)
{
    const WholeCanvasCase &c = GetParam();
    const Canvas canvas = rgbCanvas(c.width, c.height);
    const auto prepared = prepareFor(c.stamp, canvas);
    ASSERT_TRUE(prepared);
    // The row range must be clipped to the canvas even for text that starts above it or runs past
    // its end, as several cases do.
    EXPECT_GE(prepared->top(), 0);
    EXPECT_LE(prepared->bottom(), c.height);

    const QImage whole = drawnWhole(canvas, c.stamp, fontOf(c.stamp));
    // Without this guard a stamp that drew nothing would match a reference that drew nothing.
    ASSERT_GT(largestChannelDifference(canvas, whole), 100) << "the text must show on the canvas";
    EXPECT_LE(largestChannelDifference(stampRows(canvas, prepared), whole), c.tolerance);
}

// 12,000 characters, far more than the canvas can show. With the text starting at x = -100001, the
// visible glyphs lie well inside the string, so those before them have to be skipped at the right
// width.
QString longText()
{
    return QStringLiteral("中文").repeated(6000);
}

// Tolerance 1 goes with the sizes above 64 pixels, such as 72 pt, which is 96 pixels. The others,
// such as 24 pt at 32 pixels, must match exactly.
INSTANTIATE_TEST_SUITE_P(
    TextStamp, BandedTest,
    testing::Values(
        WholeCanvasCase{"small text", 200, 40, makeStamp(QStringLiteral("水印 Stamp"), 5, 3, 12)},
        WholeCanvasCase{"clipped at the right and bottom edges", 200, 50,
                        makeStamp(QStringLiteral("右下角文字"), 150, 30, 24)},
        WholeCanvasCase{"clipped at the left and top edges", 120, 50,
                        makeStamp(QStringLiteral("左上"), -9, -11, 24)},
        WholeCanvasCase{"outline glyphs above 64 pixels", 220, 90,
                        makeStamp(QStringLiteral("大字"), 4, -10, 72), 1},
        WholeCanvasCase{"leading and trailing blanks", 200, 40,
                        makeStamp(QStringLiteral("  a 中  "), 0, 0, 20)},
        WholeCanvasCase{"negative size", 120, 40, makeStamp(QStringLiteral("负数"), 2, 2, -30)},
        WholeCanvasCase{"size 0", 120, 40, makeStamp(QStringLiteral("默认"), 2, 2, 0)},
        WholeCanvasCase{"huge size, the middle of one glyph", 160, 120,
                        makeStamp(QStringLiteral("中"), -8100, -8000, 100000), 1},
        WholeCanvasCase{"very long text from far left", 300, 220,
                        makeStamp(longText(), -100001, 0, 150), 1},
        WholeCanvasCase{"ink beyond the text cell", 80, 60,
                        makeStamp(QStringLiteral("ƒ𝒻"), 10, 5, 20)},
        WholeCanvasCase{"a strip taller than one paint band", 1100, 1000,
                        makeStamp(QStringLiteral("中"), -20, -60, 600), 1}));

// EXPECT_EXIT runs the block in a child process, so the parent keeps its application for the tests
// that follow. Exit code 0 is reached only through the EngineError handler; a normal return from
// Prepare gives 1.
TEST(TextStampDeathTest, ThrowsEngineErrorWithoutAGuiApplication)
{
    EXPECT_EXIT(
        {
            g_application.reset();
            try {
                PreparedTextStamp::Prepare(makeStamp(QStringLiteral("中"), 0, 0, 20), 10, 10, {});
            } catch (const EngineError &) {
                // _Exit skips static destructors and exit handlers, which would otherwise run in a
                // process whose application is already gone.
                std::_Exit(0);
            }
            std::_Exit(1);
        },
        testing::ExitedWithCode(0), "");
}

// Sets an address-space limit that leaves room for ordinary allocations but not for a thread
// stack of the pool's size, so that Qt's thread pool cannot start a thread.
void forbidPoolThreads()
{
    // 3 GiB is 3221225472, which still fits the 32-bit unsigned value that setStackSize takes. The
    // cast keeps the shift from overflowing int.
    constexpr std::size_t kStack = std::size_t(3) << 30;
    QThreadPool::globalInstance()->setStackSize(uint(kStack));
    std::ifstream status("/proc/self/status");
    std::string line;
    long long mappedKb = -1;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0)
            mappedKb = std::stoll(line.substr(7));
    }
    if (mappedKb < 0)
        std::_Exit(3);
    // VmSize is in kB and the limit in bytes. Half of the stack size leaves 1.5 GiB for new
    // mappings, so a stack of 3 GiB can never fit.
    const rlim_t limit = rlim_t(mappedKb) * 1024 + (kStack / 2);
    // Lowering the hard limit too means an unprivileged process cannot raise it again, so this may
    // run only in a death test's child.
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0)
        std::_Exit(4);
}

// Prepares cached and outline glyphs, antialiased and for a colour table; exits 0 when all
// were drawn.
[[noreturn]] void prepareWithoutPoolThreads()
{
    // SIGALRM kills the process by default, so a hang fails the exit-code check and does not block
    // the whole run.
    alarm(20); // ends a hung child
    forbidPoolThreads();
    const QList<QRgb> twoColours{qRgb(255, 255, 255), qRgb(255, 0, 0)};
    // At 96 dpi these sizes are 16, 133 and 533 pixels, on both sides of the 64-pixel limit for
    // cached glyphs. The empty palette stands for a true-colour canvas.
    for (const double size : {12.0, 100.0, 400.0}) {
        for (const QList<QRgb> &palette : {QList<QRgb>(), twoColours}) {
            if (!PreparedTextStamp::Prepare(
                    makeStamp(QStringLiteral("水印 Stamp 大字"), 3, 2, size), 1600, 1200, palette))
                std::_Exit(2);
        }
    }
    std::_Exit(0);
}

// The stamp is prepared on the calling thread alone: glyphs filled as outlines once waited for
// ever on a pool thread that could not be started.
TEST(TextStampDeathTest, PreparesWithoutThreadsThatCannotStart)
{
    // Other exit codes tell what went wrong: 2 for an empty stamp, 3 when VmSize was not found, 4
    // when the limit could not be set.
    EXPECT_EXIT(prepareWithoutPoolThreads(), testing::ExitedWithCode(0), "");
}

} // namespace

int main(int argc, char **argv)
{
    // GoogleTest goes first and takes its own flags out of argv before Qt reads the rest.
    testing::InitGoogleTest(&argc, argv);
    g_application = std::make_unique<QGuiApplication>(argc, argv);
    const int result = RUN_ALL_TESTS();
    // Destroys the application while main still runs and not among the globals afterwards. It also
    // holds a reference to argc, which ends with main.
    g_application.reset();
    return result;
}
