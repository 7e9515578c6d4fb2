#pragma once

#include "engine/convertedpicture.h"

#include <cstdio>
#include <memory>

// Opens the first page of TIFF data in `file` (which stays the caller's and must stay open while
// the picture lives) for reading a strip or a row of tiles at a time: any photometric libtiff
// converts (grey, palette, RGB, CMYK, YCbCr, Lab), 8 or 16 bits, alpha composited onto white.
// The rows come as stored; the Orientation tag goes into the EXIF carried, the ICC profile as
// well. More pages than the first are left out, and said so.
//
// Throws EngineError: TooLarge from the header (CheckConvertedSize), UnsupportedColourSpace for
// a layout libtiff cannot convert, DamagedData with libtiff's words for data it rejects,
// including a file cut short; std::bad_alloc when memory runs out.
std::unique_ptr<ConvertedPicture> OpenTiff(std::FILE *file);

// What the first directory of TIFF data in `file` tells without decoding: the size and the
// bytes the decoder holds at a time (a strip's or a row of tiles' data and its RGBA rows).
// Returns false for data libtiff does not open. Throws nothing.
struct TiffHeaderInfo
{
    int width = 0;
    int height = 0;
    qint64 heldBytes = 0;
};
bool ReadTiffHeader(std::FILE *file, TiffHeaderInfo &info);
