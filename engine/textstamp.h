#pragma once

#include "engine/rows.h"

#include <QColor>
#include <QImage>
#include <QString>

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
    double size = 20;       // points of the screen
    QColor colour = Qt::red;
    double dpi = 96;        // the screen's logical pixels per inch
};

// Fetches the current stamp settings; called once per file, when it reaches the stamp step.
using TextStampSource = std::function<TextStamp()>;

// A stamp ready to be blended into the canvas rows as they pass: its conversions done and its
// glyphs rendered once into a strip the size of its text cell (clipped to the canvas).
class PreparedTextStamp
{
public:
    // Converts size, then y, then x (each through NumberToInt, so a value that is not a whole
    // 32-bit number throws ConversionError) and renders the glyphs. Returns nullopt when nothing
    // is to be drawn: the stamp is disabled or its text is blank after trimming. `palette` is
    // the canvas's colour table (empty for a true-colour canvas): with one, the glyphs take its
    // nearest colour, without antialiasing.
    static std::optional<PreparedTextStamp> Prepare(const TextStamp &stamp, int canvasWidth,
                                                    int canvasHeight, const QList<QRgb> &palette);

    int top() const { return m_top; }
    int bottom() const { return m_top + m_coverage.height(); } // one past the last covered row

private:
    friend void ApplyTextStamp(CanvasRow &canvas, const PreparedTextStamp &stamp);

    int m_left = 0;          // canvas column of the strip's first column
    int m_top = 0;           // canvas row of the strip's first row
    QImage m_coverage;       // Format_Grayscale8: glyph coverage 0..255, clipped to the canvas
    QRgb m_colour = 0;       // for true-colour canvases
    std::uint8_t m_index = 0; // the palette's nearest colour, for indexed canvases
};

// Blends the stamp into one canvas row; rows the stamp does not cover are left as they are.
void ApplyTextStamp(CanvasRow &canvas, const PreparedTextStamp &stamp);

// The font the stamp is drawn in: "楷体", else "KaiTi", else "AR PL UKai CN", else any installed
// CJK face; normal weight, not italic, not underlined.
QString StampFontFamily();
