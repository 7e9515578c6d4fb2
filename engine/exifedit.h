#pragma once

#include <QByteArray>
#include <QSize>

// EXIF blocks (from the TIFF header on) edited through exiv2, which the engine only calls
// behind one lock: parts of it keep global state. None of these throws for bad data; each
// throws EngineError when the metadata module it runs in cannot be loaded (metadataeditor.h).

// `exif` with its pixel sizes, where it has them, set to `size`, the rest left as it is.
// A block exiv2 cannot read comes back unchanged.
QByteArray ExifWithPixelSize(const QByteArray &exif, QSize size);

// `exif` without its GPS data (the GPS IFD and the pointer to it), written anew from what exiv2
// reads of it; empty when it cannot be read, since it might hold a position.
QByteArray ExifWithoutLocation(const QByteArray &exif);

// A block of `exif`'s orientation alone, in its byte order; empty when it has none.
QByteArray ExifOrientationOnly(const QByteArray &exif);

// `exif` with its orientation, where it has one, set to `orientation` (1 for pixels already
// turned upright); a block exiv2 cannot read comes back unchanged.
QByteArray ExifWithOrientation(const QByteArray &exif, int orientation);

// A block holding only `orientation`, for a picture whose format keeps it outside EXIF.
QByteArray ExifOfOrientation(int orientation);
