#include "engine/textstamp.h"

#include "common/integertext.h"
#include "engine/engineerror.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Qt positions glyphs in 26.6 fixed point, which wraps about 2^25 pixels from the text's origin.
// Texts that stay well inside that are drawn whole; a longer one is cut to the characters that
// can reach the canvas.
constexpr double kMaxTextExtent = 1 << 22;

struct TextRun
{
    QString text;
    double originX = 0; // canvas column of the run's pen start
};

void requireGuiApplication()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw EngineError(FailureReason::StampFailed,
                          QStringLiteral("The text stamp needs a running graphical application"));
}

double usableDpi(double dpi)
{
    return std::isfinite(dpi) && dpi > 0 ? dpi : 96.0;
}

int clampPixelSize(double pixels)
{
    return static_cast<int>(std::clamp(std::round(pixels), 1.0, double(kMaxStampPixelSize)));
}

int cellHeightAt(QFont font, int pixelSize)
{
    font.setPixelSize(pixelSize);
    return QFontMetrics(font).height();
}

// The largest em whose text cell (ascent + descent) fits in cellHeight pixels. The cell grows
// almost linearly with the em, so an estimate from large metrics needs a step or two at most.
int pixelSizeForCell(QFont font, double cellHeight)
{
    font.setPixelSize(1000);
    const double cellPerEm = std::max(QFontMetricsF(font).height() / 1000.0, 0.01);
    int pixelSize = clampPixelSize(cellHeight / cellPerEm);
    for (int step = 0; step < 64 && pixelSize > 1 && cellHeightAt(font, pixelSize) > cellHeight;
         ++step)
        --pixelSize;
    for (int step = 0; step < 64 && pixelSize < kMaxStampPixelSize &&
                       cellHeightAt(font, pixelSize + 1) <= cellHeight;
         ++step)
        ++pixelSize;
    return pixelSize;
}

// Points become pixels alike for both signs; a negative size's pixels measure the text cell.
int stampPixelSize(const QFont &font, int size, double dpi)
{
    const double pixels = std::abs(double(size)) * usableDpi(dpi) / 72.0;
    if (size > 0)
        return clampPixelSize(pixels);
    if (size < 0)
        return pixelSizeForCell(font, std::round(pixels));
    // A font whose size was never set: Qt's default point size.
    return clampPixelSize(QFont(font.family()).pointSizeF() * usableDpi(dpi) / 72.0);
}

QFont stampFont(int size, double dpi, bool antialiased)
{
    QFont font(StampFontFamily());
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    // Coverage is one channel, so subpixel glyphs would be lost anyway.
    font.setStyleStrategy(antialiased ? QFont::NoSubpixelAntialias : QFont::NoAntialias);
    font.setPixelSize(stampPixelSize(font, size, dpi));
    return font;
}

qsizetype codePointLength(const QString &text, qsizetype i)
{
    return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
}

// Cuts a very long text to the characters whose advance can reach [0, canvasWidth), with a
// margin of a few ems for overhangs and kerning.
TextRun visibleRun(const QString &text, const QFont &font, int x, int canvasWidth)
{
    const double em = font.pixelSize();
    if (double(text.size()) * em * 4 <= kMaxTextExtent)
        return {text, double(x)};
    const QFontMetricsF metrics(font);
    const double margin = 4 * em;
    double pen = x;
    double origin = x;
    qsizetype first = -1;
    qsizetype end = text.size();
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = codePointLength(text, i);
        const double advance = metrics.horizontalAdvance(text.mid(i, length));
        if (first < 0 && pen + advance >= -margin) {
            first = i;
            origin = pen;
        }
        pen += advance;
        i += length;
        if (first >= 0 && (pen > canvasWidth + margin || pen - origin > kMaxTextExtent)) {
            end = i;
            break;
        }
    }
    if (first < 0)
        return {};
    return {text.mid(first, end - first), origin};
}

// The canvas rows and columns the run's cell or ink can touch, clipped to the canvas. Worked
// out in doubles because x and y may lie anywhere in the 32-bit range.
QRect stripRect(const TextRun &run, const QFont &font, int y, int canvasWidth, int canvasHeight)
{
    const QFontMetricsF metrics(font);
    const QFontMetrics cell(font);
    const QRectF cellRect(run.originX, y, metrics.horizontalAdvance(run.text), cell.height());
    const QRectF ink =
        metrics.boundingRect(run.text).translated(run.originX, double(y) + cell.ascent());
    // Ink of outlines drawn as paths can pass Qt's bounding box by a pixel or two.
    const double margin = 2 + font.pixelSize() / 16.0;
    const QRectF area = cellRect.united(ink).adjusted(-margin, -margin, margin, margin);
    const double left = std::max(0.0, std::floor(area.left()));
    const double top = std::max(0.0, std::floor(area.top()));
    const double right = std::min(double(canvasWidth), std::ceil(area.right()));
    const double bottom = std::min(double(canvasHeight), std::ceil(area.bottom()));
    if (run.text.isEmpty() || right <= left || bottom <= top)
        return {};
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

// Glyphs are painted onto a premultiplied ARGB band in Source mode: the raster engine blends
// such spans inline, while in every other case it may hand a large fill to Qt's thread pool
// and wait for it, for ever when the pool cannot start a thread (under an address-space limit).
// Bands keep that 4-byte buffer small whatever the strip's size.
constexpr qint64 kBandPixels = qint64(1) << 20;

QImage renderCoverage(const TextRun &run, const QFont &font, QPointF baselineStart, QSize size,
                      bool antialiased)
{
    const int bandRows = int(std::clamp<qint64>(kBandPixels / size.width(), 1, size.height()));
    QImage coverage(size, QImage::Format_Grayscale8);
    QImage band(size.width(), bandRows, QImage::Format_ARGB32_Premultiplied);
    if (coverage.isNull() || band.isNull())
        throw EngineError(FailureReason::OutOfMemory,
                          QStringLiteral("Not enough memory for the text stamp"));
    for (int top = 0; top < size.height(); top += bandRows) {
        band.fill(0);
        QPainter painter(&band);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::TextAntialiasing, antialiased);
        painter.setLayoutDirection(Qt::LeftToRight);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(baselineStart - QPointF(0, top), run.text);
        painter.end();
        for (int y = top; y < std::min(top + bandRows, size.height()); ++y) {
            const auto *pixels = reinterpret_cast<const QRgb *>(band.constScanLine(y - top));
            uchar *out = coverage.scanLine(y);
            for (int x = 0; x < size.width(); ++x)
                out[x] = uchar(qAlpha(pixels[x]));
        }
    }
    return coverage;
}

std::uint8_t nearestIndex(const QList<QRgb> &palette, QRgb colour)
{
    qsizetype best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (qsizetype i = 0; i < palette.size(); ++i) {
        const int dr = qRed(palette[i]) - qRed(colour);
        const int dg = qGreen(palette[i]) - qGreen(colour);
        const int db = qBlue(palette[i]) - qBlue(colour);
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return static_cast<std::uint8_t>(best);
}

inline std::uint8_t blendChannel(int source, int colour, int coverage)
{
    const int delta = (colour - source) * coverage;
    return static_cast<std::uint8_t>(source +
                                     (delta >= 0 ? (delta + 127) / 255 : -((127 - delta) / 255)));
}

void blendRgb(std::uint8_t *pixel, const uchar *coverage, int count, QRgb colour)
{
    for (int i = 0; i < count; ++i, pixel += 3) {
        if (const int c = coverage[i]) {
            pixel[0] = blendChannel(pixel[0], qRed(colour), c);
            pixel[1] = blendChannel(pixel[1], qGreen(colour), c);
            pixel[2] = blendChannel(pixel[2], qBlue(colour), c);
        }
    }
}

void setIndex(std::uint8_t *pixel, const uchar *coverage, int count, std::uint8_t index)
{
    for (int i = 0; i < count; ++i) {
        if (coverage[i] >= 128)
            pixel[i] = index;
    }
}

} // namespace

std::optional<PreparedTextStamp> PreparedTextStamp::Prepare(const TextStamp &stamp, int canvasWidth,
                                                            int canvasHeight,
                                                            const QList<QRgb> &palette)
{
    if (!stamp.enabled || TrimBlanks(stamp.text).isEmpty())
        return std::nullopt;
    const int size = NumberToInt(stamp.size);
    const int y = NumberToInt(stamp.y);
    const int x = NumberToInt(stamp.x);
    requireGuiApplication();

    const bool indexed = !palette.isEmpty();
    const QFont font = stampFont(size, stamp.dpi, !indexed);
    const TextRun run = visibleRun(stamp.text, font, x, canvasWidth);
    const QRect strip = stripRect(run, font, y, canvasWidth, canvasHeight);
    if (strip.isEmpty())
        return std::nullopt;

    PreparedTextStamp prepared;
    prepared.m_left = strip.left();
    prepared.m_top = strip.top();
    prepared.m_font = font;
    prepared.m_format = indexed ? PixelFormat::Indexed8 : PixelFormat::Rgb24;
    const QPointF baselineStart(run.originX - strip.left(),
                                double(y) + QFontMetrics(font).ascent() - strip.top());
    prepared.m_coverage = renderCoverage(run, font, baselineStart, strip.size(), !indexed);
    prepared.m_colour = stamp.colour.rgb();
    if (indexed)
        prepared.m_index = nearestIndex(palette, prepared.m_colour);
    return prepared;
}

void ApplyTextStamp(CanvasRow &canvas, const PreparedTextStamp &stamp)
{
    if (canvas.y < stamp.top() || canvas.y >= stamp.bottom() || !canvas.pixels)
        return;
    const int first = std::max(stamp.m_left, 0);
    const int end = std::min(stamp.m_left + stamp.m_coverage.width(), canvas.width);
    if (end <= first)
        return;
    const uchar *coverage =
        stamp.m_coverage.constScanLine(canvas.y - stamp.m_top) + (first - stamp.m_left);
    std::uint8_t *pixel = canvas.pixels + std::size_t(first) * BytesPerPixel(canvas.format);
    if (canvas.format == PixelFormat::Rgb24)
        blendRgb(pixel, coverage, end - first, stamp.m_colour);
    else
        setIndex(pixel, coverage, end - first, stamp.m_index);
}

namespace {

QString findStampFontFamily()
{
    for (const QString &family :
         {QStringLiteral("楷体"), QStringLiteral("KaiTi"), QStringLiteral("AR PL UKai CN")}) {
        if (QFontDatabase::hasFamily(family))
            return family;
    }
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    return chinese.isEmpty() ? QFont().defaultFamily() : chinese.first();
}

} // namespace

// Looked up once: asking the font database cost more than the rest of a small file's stamp.
QString StampFontFamily()
{
    static const QString family = findStampFontFamily();
    return family;
}
