#pragma once

#include "engine/convertedpicture.h"

#include <QByteArray>

#include <memory>

// Decodes WebP data held in `data` whole (the format allows no row-by-row decoding): lossy and
// lossless pictures, alpha composited onto white, the ICCP and EXIF chunks carried. An animation
// gives its first frame as shown on its canvas, and says so.
//
// Throws EngineError: TooLarge from the header (CheckConvertedSize), DamagedData for data the
// library rejects, including a file cut short; std::bad_alloc when memory runs out.
std::unique_ptr<ConvertedPicture> OpenWebP(QByteArray data);

// The size from the first bytes of WebP data (the canvas of an animation); false for data that
// are no WebP. Throws nothing.
bool ReadWebPHeader(const QByteArray &head, int &width, int &height, bool &animated);
