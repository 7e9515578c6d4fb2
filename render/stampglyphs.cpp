#include "render/stampglyphs.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <new>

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

// False when the memory cannot be had.
bool renderCoverage(const TextRun &run, const QFont &font, QPointF baselineStart, QSize size,
                    bool antialiased, QByteArray &coverage)
{
    const int bandRows = int(std::clamp<qint64>(kBandPixels / size.width(), 1, size.height()));
    QImage band(size.width(), bandRows, QImage::Format_ARGB32_Premultiplied);
    if (band.isNull())
        return false;
    try {
        coverage.resize(qsizetype(size.width()) * size.height());
    } catch (const std::bad_alloc &) {
        return false;
    }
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
            auto *out = reinterpret_cast<uchar *>(coverage.data()) + qsizetype(y) * size.width();
            for (int x = 0; x < size.width(); ++x)
                out[x] = uchar(qAlpha(pixels[x]));
        }
    }
    return true;
}

} // namespace

QFont StampGlyphFont(const StampGlyphRequest &request)
{
    return stampFont(request.size, request.dpi, request.antialiased);
}

StampGlyphs RenderStampGlyphs(const StampGlyphRequest &request)
{
    StampGlyphs glyphs;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        glyphs.failure = StampGlyphs::Failure::NoGuiApplication;
        return glyphs;
    }
    const QFont font = StampGlyphFont(request);
    const TextRun run = visibleRun(request.text, font, request.x, request.canvasWidth);
    const QRect strip = stripRect(run, font, request.y, request.canvasWidth, request.canvasHeight);
    if (strip.isEmpty())
        return glyphs;
    const QPointF baselineStart(run.originX - strip.left(),
                                double(request.y) + QFontMetrics(font).ascent() - strip.top());
    if (!renderCoverage(run, font, baselineStart, strip.size(), request.antialiased,
                        glyphs.coverage)) {
        glyphs.failure = StampGlyphs::Failure::OutOfMemory;
        return glyphs;
    }
    glyphs.left = strip.left();
    glyphs.top = strip.top();
    glyphs.width = strip.width();
    glyphs.height = strip.height();
    return glyphs;
}

StampGlyphs QtStampRenderer::Render(const StampGlyphRequest &request) const
{
    return RenderStampGlyphs(request);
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
