#pragma once

#include <QByteArray>
#include <QColor>

#include <cstdint>
#include <vector>

// Pictures of the converted formats made in code with their own libraries, for the engine
// tests. Pixels are RGBA; helpers throw std::runtime_error when a library refuses.
namespace formatimages {

struct Rgba
{
    std::vector<std::uint8_t> pixels; // width * height * 4
    int width = 0;
    int height = 0;

    // Colour of (x, y) once composited onto white, as the engine's decoders give it.
    QColor onWhite(int x, int y) const;
};

// Gradients in each channel and, with `alpha`, a transparency ramp left to right.
Rgba Pattern(int width, int height, bool alpha);

enum class PngKind { Grey, GreyAlpha, Palette, PaletteTransparent, Rgb, Rgba };

struct PngOptions
{
    PngKind kind = PngKind::Rgb;
    int bitDepth = 8; // 16 for Grey, GreyAlpha, Rgb and Rgba
    bool interlaced = false;
    QByteArray icc;              // iCCP
    QByteArray exif;             // eXIf (TIFF data)
    bool animationChunk = false; // an acTL chunk before the image data
};
// Grey kinds keep the green channel; palette kinds reduce to 16 colours first, so that the
// picture's onWhite() stays what a decoder should give.
QByteArray EncodePng(Rgba &picture, const PngOptions &options = {});

struct WebPOptions
{
    bool lossless = true;
    QByteArray icc;
    QByteArray exif;
};
QByteArray EncodeWebP(const Rgba &picture, const WebPOptions &options = {});
// Two frames of one canvas: `first`, then `second`.
QByteArray EncodeAnimatedWebP(const Rgba &first, const Rgba &second);

struct TiffOptions
{
    int samples = 3; // 1 grey, 2 grey + alpha, 3 RGB, 4 RGB + alpha (unassociated)
    int bits = 8;    // 8 or 16
    bool palette = false;
    int rowsPerStrip = 0; // 0: the whole picture in one strip
    int tile = 0;         // a side of square tiles; 0: strips
    int orientation = 1;
    QByteArray icc;
    int pages = 1;
};
// Grey pictures keep the green channel, palette ones reduce to 16 colours first.
QByteArray EncodeTiff(Rgba &picture, const TiffOptions &options = {});

struct HeifOptions
{
    QByteArray exif; // TIFF data, stored with its four-byte offset in front
    bool alpha = false;
};
QByteArray EncodeHeic(const Rgba &picture, const HeifOptions &options = {});

// TIFF data of an EXIF block holding Orientation and, to tell it was kept, Make.
QByteArray ExifWithOrientation(int orientation);
// The Orientation value in TIFF data; 0 when it has none.
int OrientationOf(const QByteArray &tiffData);
// A minimal RGB or GRAY ICC profile header, `bytes` long.
QByteArray IccProfile(const char *colourSpace, int bytes = 200);

} // namespace formatimages

namespace formatimages {

// `png` with its IHDR claiming `width` x `height` (its CRC made right), the data left as they are.
QByteArray PatchPngSize(const QByteArray &png, quint32 width, quint32 height);
// A TIFF header and directory claiming `width` x `height` RGB pixels, with no pixel data.
QByteArray TiffClaimingSize(quint32 width, quint32 height);

} // namespace formatimages
