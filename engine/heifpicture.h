#pragma once

#include "engine/convertedpicture.h"

#include <QByteArray>

#include <cstdio>
#include <memory>

// Decodes the primary picture of HEIF data held in `data` whole (HEIC, and AVIF in a .heif
// file where libheif has the decoder), turned and mirrored as its transformations say, 10- and
// 12-bit pictures brought to 8 bits, alpha composited onto white. The EXIF is carried with its
// orientation set to 1, since the pixels are already upright; an ICC profile too. A file with
// more top-level pictures than the primary one says so.
//
// Throws EngineError: TooLarge from the header (CheckConvertedSize), DamagedData with libheif's
// words for data it rejects or cannot decode, including a file cut short; std::bad_alloc when
// memory runs out.
std::unique_ptr<ConvertedPicture> OpenHeif(QByteArray data);

// The primary picture's size (upright) from HEIF data in `file` (at its start, `fileBytes`
// long), reading the boxes that describe it and skipping the picture data; false for data
// libheif does not take. Throws nothing.
bool ReadHeifHeader(std::FILE *file, qint64 fileBytes, int &width, int &height);
