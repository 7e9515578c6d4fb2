#pragma once

#include "engine/rows.h"

#include <QByteArray>
#include <QList>
#include <QRgb>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The text stamp settings as the window shows them when a file reaches the stamp step.
// The numbers are the values of numeric fields: they need not be whole numbers.
struct TextStamp
{
    bool enabled = true;
    QString text;
    double x = 0;
    double y = 0;
    double size = 20; // points of the screen
    QRgb colour = qRgb(255, 0, 0);
    double dpi = 96; // the screen's logical pixels per inch
};

// Fetches the current stamp settings; called once per file, when it reaches the stamp step.
using TextStampSource = std::function<TextStamp()>;

// Whether the stamp has anything to draw: it is enabled and its text is not blank after
// trimming. Only such a stamp needs Qt's GUI module.
bool DrawsText(const TextStamp &stamp);

// A stamp ready to be blended into the canvas rows as they pass: its conversions done and its
// glyphs rendered once into a strip the size of its text cell (clipped to the canvas), so the
// strip never holds more pixels than the part of the canvas it covers.
class PreparedTextStamp
{
public:
    // Converts size, then y, then x (each through NumberToInt, so a value that is not a whole
    // 32-bit number throws ConversionError) and renders the glyphs. Returns nullopt when nothing
    // is to be drawn: the stamp is disabled or its text is blank after trimming (both checked
    // before any conversion), or the text lies wholly outside the canvas. `palette` is the
    // canvas's colour table (empty for a true-colour canvas): with one, the glyphs take its
    // nearest colour, without antialiasing.
    //
    // The glyphs are drawn in the stamp's face (render/stampglyphs.h) with an em of round(size *
    // dpi / 72) pixels; size 0 takes Qt's default font size (12 points, so 16 pixels at 96 dpi); a
    // negative size asks for a text cell (ascent + descent) of round(-size * dpi / 72) pixels
    // instead, the largest em whose cell fits. Ems are capped at kMaxStampPixelSize. Throws
    // EngineError without a QGuiApplication (Qt cannot draw text then), when the stamp module
    // cannot be loaded (stamprenderer.h) or when the strip cannot be allocated. Draws on the
    // calling thread alone, never waiting for Qt's thread pool.
    static std::optional<PreparedTextStamp> Prepare(const TextStamp &stamp, int canvasWidth,
                                                    int canvasHeight, const QList<QRgb> &palette);

    int top() const { return m_top; }
    int bottom() const { return m_top + m_height; } // one past the last covered row
    // The rows it goes onto: Indexed8 when prepared with a colour table, otherwise Rgb24.
    PixelFormat format() const { return m_format; }

private:
    friend void ApplyTextStamp(CanvasRow &canvas, const PreparedTextStamp &stamp);

    int m_left = 0; // canvas column of the strip's first column
    int m_top = 0;  // canvas row of the strip's first row
    int m_width = 0;
    int m_height = 0;
    QByteArray m_coverage; // glyph coverage 0..255, a byte a pixel, clipped to the canvas
    PixelFormat m_format = PixelFormat::Rgb24;
    QRgb m_colour = 0;        // for true-colour canvases
    std::uint8_t m_index = 0; // the palette's nearest colour, for indexed canvases
};

// Blends the stamp into one canvas row; rows the stamp does not cover are left as they are, at
// once. Rgb24 rows get out = src + (colour - src) * coverage / 255, rounded; Indexed8 rows get
// the palette index wherever a glyph is. The stamp must have been prepared for this canvas, its
// format() that of the row.
void ApplyTextStamp(CanvasRow &canvas, const PreparedTextStamp &stamp);
