/*
 * Turns the stamp settings into a coverage strip and blends that strip into canvas rows. Prepare
 * converts the settings, has the loaded renderer draw the glyphs once, and keeps the strip with
 * its position and colour. ApplyTextStamp then takes one row at a time, finds the matching strip
 * row and mixes in the colour, or writes a palette index on an indexed canvas. Failures of the
 * renderer leave here as EngineError.
 */
#include "engine/textstamp.h"

#include "common/integertext.h"
#include "engine/engineerror.h"
#include "engine/stamprenderer.h"

#include <algorithm>
#include <limits>

namespace {

const StampRenderer &renderer()
{
    // Filled in by the loader when it returns null, and passed on in the error text.
    QString why;
    const StampRenderer *loaded = LoadedStampRenderer(&why);
    if (!loaded)
        throw EngineError(FailureReason::StampFailed,
                          QStringLiteral("The text stamp cannot be drawn: %1").arg(why));
    return *loaded;
}

StampGlyphs renderGlyphs(const StampGlyphRequest &request)
{
    StampGlyphs glyphs = renderer().Render(request);
    switch (glyphs.failure) {
    case StampGlyphs::Failure::None:
        return glyphs;
    case StampGlyphs::Failure::NoGuiApplication:
        throw EngineError(FailureReason::StampFailed,
                          QStringLiteral("The text stamp needs a running graphical application"));
    // Leaves the switch for the throw below, which also catches a value outside the enumerators,
    // so no path returns glyphs that failed.
    case StampGlyphs::Failure::OutOfMemory:
        break;
    }
    throw EngineError(FailureReason::OutOfMemory,
                      QStringLiteral("Not enough memory for the text stamp"));
}

// Squared RGB distance, alpha ignored. The strict comparison gives a tie to the lowest index, and
// an empty palette gives 0. The result is a byte, so the palette must not exceed 256 entries.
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
    // Adding 127 before dividing rounds to nearest; the negative branch mirrors it because integer
    // division truncates towards zero. Black to 255 at coverage 128: (32640 + 127) / 255 = 128.
    // From 255 to 0 the same step is subtracted, giving 127. Coverage 255 gives the colour
    // exactly.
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
        // An index cannot be mixed, so a pixel is either set or left; the threshold is half
        // coverage.
        if (coverage[i] >= 128)
            pixel[i] = index;
    }
}

} // namespace

bool DrawsText(const TextStamp &stamp)
{
    return stamp.enabled && !TrimBlanks(stamp.text).isEmpty();
}

std::optional<PreparedTextStamp> PreparedTextStamp::Prepare(const TextStamp &stamp, int canvasWidth,
                                                            int canvasHeight,
                                                            const QList<QRgb> &palette)
{
    if (!DrawsText(stamp))
        return std::nullopt;
    StampGlyphRequest request;
    // The text goes on untrimmed: trimming only decides whether there is anything to draw.
    request.text = stamp.text;
    request.size = NumberToInt(stamp.size);
    request.y = NumberToInt(stamp.y);
    request.x = NumberToInt(stamp.x);
    request.dpi = stamp.dpi;
    const bool indexed = !palette.isEmpty();
    request.antialiased = !indexed;
    request.canvasWidth = canvasWidth;
    request.canvasHeight = canvasHeight;
    StampGlyphs glyphs = renderGlyphs(request);
    if (glyphs.width <= 0 || glyphs.height <= 0)
        return std::nullopt;

    PreparedTextStamp prepared;
    prepared.m_left = glyphs.left;
    prepared.m_top = glyphs.top;
    prepared.m_width = glyphs.width;
    prepared.m_height = glyphs.height;
    prepared.m_coverage = std::move(glyphs.coverage);
    prepared.m_format = indexed ? PixelFormat::Indexed8 : PixelFormat::Rgb24;
    prepared.m_colour = stamp.colour;
    if (indexed)
        prepared.m_index = nearestIndex(palette, prepared.m_colour);
    return prepared;
}

void ApplyTextStamp(CanvasRow &canvas, const PreparedTextStamp &stamp)
{
    if (canvas.y < stamp.top() || canvas.y >= stamp.bottom() || !canvas.pixels)
        return;
    // Columns covered by both strip and row, end exclusive. With left -5, width 20 and a row of 10
    // pixels this is 0 to 10, and the coverage starts at strip column 5.
    const int first = std::max(stamp.m_left, 0);
    const int end = std::min(stamp.m_left + stamp.m_width, canvas.width);
    if (end <= first)
        return;
    const auto *coverage = reinterpret_cast<const uchar *>(stamp.m_coverage.constData()) +
                           qsizetype(canvas.y - stamp.m_top) * stamp.m_width +
                           (first - stamp.m_left);
    std::uint8_t *pixel = canvas.pixels + std::size_t(first) * BytesPerPixel(canvas.format);
    if (canvas.format == PixelFormat::Rgb24)
        blendRgb(pixel, coverage, end - first, stamp.m_colour);
    else
        setIndex(pixel, coverage, end - first, stamp.m_index);
}
