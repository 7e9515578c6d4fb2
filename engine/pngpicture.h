#pragma once

#include "engine/convertedpicture.h"

#include <cstdio>
#include <memory>

// Opens PNG data in `file` (from its current position; the file stays the caller's and must stay
// open while the picture lives) for reading row by row. A picture stored without interlacing is
// decoded a row at a time; an interlaced one is decoded whole on the first row asked for. Grey,
// palette and 16-bit pictures give 8-bit RGB, transparency (alpha or a tRNS colour) composited
// onto white; the iCCP profile and the eXIf block are carried. An animated picture gives its
// default image, the first frame, and says so.
//
// Throws EngineError: TooLarge from the header (CheckConvertedSize), DamagedData with libpng's
// words for data it rejects, including a file cut short, CannotRead when reading fails.
std::unique_ptr<ConvertedPicture> OpenPng(std::FILE *file);

// What the header of PNG data in `file` tells, read without decoding any pixels: the size and
// whether the whole picture is held while decoding (interlaced). Returns false for data that are
// no PNG; throws nothing.
struct PngHeaderInfo
{
    int width = 0;
    int height = 0;
    bool interlaced = false;
};
bool ReadPngHeader(std::FILE *file, PngHeaderInfo &info);
