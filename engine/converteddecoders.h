#pragma once

#include "common/pictureformat.h"
#include "engine/convertedpicture.h"
#include "engine/convertedroute.h"

#include <cstdio>
#include <memory>

// The converted formats' decoders (PNG, WebP, TIFF, HEIF), which link libraries of their own
// (HEIF alone brings four codecs): they live in the module corvane-formats.so, which
// OpenConverted and ReadConvertedHeader load on first use. The module's one object.
class ConvertedDecoders
{
public:
    virtual ~ConvertedDecoders() = default;
    // OpenConverted on the picture in `file`, open at its start, `fileBytes` long.
    virtual std::unique_ptr<ConvertedPicture> open(PictureFormat format, std::FILE *file,
                                                   qint64 fileBytes) const = 0;
    // ReadConvertedHeader.
    virtual bool readHeader(PictureFormat format, std::FILE *file, qint64 fileBytes,
                            ConvertedHeader &header) const = 0;
};
