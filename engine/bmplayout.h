#pragma once

#include <QList>
#include <QRgb>

#include <cstdint>

class QFile;

// Internal to the bitmap reader: what the headers of a bitmap file say, after validation.

enum class BmpCompression { None, Rle8, Rle4 };

// One colour channel of a 16- or 32-bit pixel: the bits (pixel >> shift) & max.
struct BmpChannel
{
    int shift = 0;
    std::uint32_t max = 0;
};

struct BmpLayout
{
    int width = 0;
    int height = 0; // rows, always positive
    bool topDown = false;
    int bitCount = 0;
    BmpCompression compression = BmpCompression::None;
    BmpChannel red, green, blue; // 16 and 32 bits only
    QList<QRgb> palette;         // up to 8 bits only; may hold fewer than 2^bitCount entries
    qint64 pixelOffset = 0;      // where the pixel data start in the file
    qint64 pixelBytes = 0;       // stored raster, or RLE data, from pixelOffset; within the file
    qint64 stride = 0;           // bytes per stored row, uncompressed only

    bool isIndexed() const { return bitCount <= 8; }
    // True when some stored index could lie beyond the colour table.
    bool paletteIsShort() const { return isIndexed() && palette.size() < (1 << bitCount); }
    // Bytes of a stored row that hold pixels (the rest is padding).
    qint64 rowBytes() const { return (qint64(width) * bitCount + 7) / 8; }
};

// Reads and validates the file header, info header, channel masks and colour table of an open
// bitmap file, and checks that the pixel data they declare lie within the file. Throws
// EngineError naming the first fault found.
BmpLayout ReadBmpLayout(QFile &file);
