#pragma once

#include "engine/stamprenderer.h"

#include <QFont>
#include <QString>

// The stamp's glyphs drawn with Qt: the font is StampFontFamily() with an em of
// round(size * dpi / 72) pixels; size 0 takes Qt's default font size (12 points, so 16 pixels at
// 96 dpi); a negative size asks for a text cell (ascent + descent) of round(-size * dpi / 72)
// pixels instead, the largest em whose cell fits. Ems are capped at kMaxStampPixelSize. Needs a
// QGuiApplication; draws on the calling thread alone, never waiting for Qt's thread pool.
StampGlyphs RenderStampGlyphs(const StampGlyphRequest &request);

// The font RenderStampGlyphs draws `request` in, pixel size and antialiasing strategy included.
QFont StampGlyphFont(const StampGlyphRequest &request);

// The font the stamp is drawn in: "楷体", else "KaiTi", else "AR PL UKai CN", else any installed
// face supporting Simplified Chinese, else the default face, as found by the first call. Needs a
// QGuiApplication.
QString StampFontFamily();

// RenderStampGlyphs for the engine.
class QtStampRenderer : public StampRenderer
{
public:
    StampGlyphs Render(const StampGlyphRequest &request) const override;
};
