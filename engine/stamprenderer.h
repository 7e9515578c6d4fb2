#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QCoreApplication;

// The largest em, in pixels, a stamp is drawn with. Qt's font metrics overflow once an ascent
// passes 32767 pixels (at an em of 33656 for "AR PL UKai CN", measured) and faces fail to load
// beyond 65535; half the first limit leaves room for faces with tall ascents.
inline constexpr int kMaxStampPixelSize = 16384;

// A stamp's text to be drawn onto a canvas, its numbers already whole.
struct StampGlyphRequest
{
    QString text;
    int x = 0;    // canvas column of the text cell's left edge
    int y = 0;    // canvas row of its top
    int size = 0; // points; 0: Qt's default size; negative: the text cell's height instead
    double dpi = 96;
    bool antialiased = true;
    int canvasWidth = 0;
    int canvasHeight = 0;
};

// The glyphs' coverage (0..255, a byte a pixel, row after row) over the rectangle of the canvas
// the text can touch, clipped to it; width 0 when it touches none.
struct StampGlyphs
{
    enum class Failure { None, NoGuiApplication, OutOfMemory };

    Failure failure = Failure::None;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    QByteArray coverage;
};

// Draws a stamp's glyphs with Qt's font machinery. That lives in Qt's GUI module, which the
// command line loads only for a run with a stamp, so the engine reaches it through this module.
class StampRenderer
{
public:
    virtual ~StampRenderer() = default;
    // Draws on the calling thread, which must be the GUI application's.
    virtual StampGlyphs Render(const StampGlyphRequest &request) const = 0;
};

// The renderer of the stamp module, loaded on first use; null when it cannot be loaded, with
// the loader's reason in *why.
const StampRenderer *LoadedStampRenderer(QString *why = nullptr);

// A QGuiApplication made by the stamp module, for a program that has none of its own. Throws
// EngineError when the module cannot be loaded.
std::unique_ptr<QCoreApplication> MakeStampApplication(int &argc, char **argv);
