#pragma once

#include "common/pictureformat.h"
#include "engine/convertedpicture.h"
#include "engine/sourcefile.h"

#include <cstdio>
#include <memory>

// The largest file of a format that is decoded from memory (WebP, HEIF) that is read whole.
inline constexpr qint64 kMaxWholeFileBytes = qint64{1} << 30;

// Opens the picture of a converted `format` through the source's one open. Throws what the
// format's decoder throws; TooLarge for a WebP or HEIF file above kMaxWholeFileBytes.
std::unique_ptr<ConvertedPicture> OpenConverted(PictureFormat format, SourceFile &source);

// What the header of a converted picture tells before decoding: its size and the bytes its
// decoder holds beyond a few rows (a whole raster, the file read into memory, a TIFF strip).
struct ConvertedHeader
{
    int width = 0;
    int height = 0;
    qint64 heldBytes = 0;
};

// Reads the header of a converted picture from `file` at its start; false for data the format's
// reader does not take. Throws nothing.
bool ReadConvertedHeader(PictureFormat format, std::FILE *file, qint64 fileBytes,
                         ConvertedHeader &header);
