#pragma once

#include <QList>
#include <QRgb>

#include <cstdint>

// How the rows of a picture or canvas are laid out in memory.
enum class PixelFormat {
    Rgb24,    // 3 bytes a pixel: R, G, B
    Indexed8, // 1 byte a pixel: an index into the colour table
};

inline int BytesPerPixel(PixelFormat format)
{
    return format == PixelFormat::Rgb24 ? 3 : 1;
}

// A decoded picture handed out row by row, top to bottom, so that no full-size raster needs to
// be held. The source owns the row buffers.
class RowSource
{
public:
    virtual ~RowSource() = default;

    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual PixelFormat format() const = 0;
    // The colour table of an Indexed8 source (at most 256 entries); empty for Rgb24.
    virtual const QList<QRgb> &palette() const = 0;
    // True for a two-colour (1 bit a pixel) bitmap, which shrinks black-on-white.
    virtual bool isTwoColour() const { return false; }
    // The next row, width() pixels in format(); valid until the next call. Throws EngineError
    // on data that cannot be decoded. Must not be called more than height() times.
    virtual const std::uint8_t *nextRow() = 0;
};

// One row of the working canvas on its way to the encoder.
struct CanvasRow
{
    int y = 0;     // row index on the canvas, from the top
    int width = 0; // pixels in the row
    PixelFormat format = PixelFormat::Rgb24;
    std::uint8_t *pixels = nullptr; // width * BytesPerPixel(format) bytes, writable
};
