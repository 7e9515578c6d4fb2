#pragma once

#include "common/compressionjob.h"
#include "engine/picturemetadata.h"

#include <QSize>

// What of a picture's `metadata` its result carries under `job`, for a result of `size` pixels:
// the kinds the job keeps (of the EXIF only its orientation when it keeps no EXIF), with the
// GPS data out of the EXIF and XMP if the job strips the location, the EXIF pixel sizes set to
// `size` where the EXIF has them. A profile for another colour space than RGB goes whatever the
// job says, since the result is RGB (colour-managed programs may refuse a greyscale picture's
// "GRAY" profile there); one whose header cannot be read that way is kept as it is.
PictureMetadata CarriedMetadata(PictureMetadata metadata, const CompressionJob &job, QSize size);
