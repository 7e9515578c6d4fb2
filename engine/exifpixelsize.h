#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

// The EXIF block (TIFF data) with the Exif directory's pixel sizes set to `size`, each in place
// in its own type, the rest byte for byte; the block as it is when neither tag is there or both
// hold already. nullopt when the block has a shape this does not read (a tag of another type or
// count, a directory past the end): then exiv2 decides.
std::optional<QByteArray> ExifWithPixelSizeInPlace(const QByteArray &exif, QSize size);
