#pragma once

#include "common/compressionjob.h"
#include "engine/picturemetadata.h"

#include <QSize>

// What of a picture's `metadata` its result carries under `job`, for a result of `size` pixels:
// the kinds the job keeps, with its location stripped if asked. A profile for another colour
// space than RGB goes whatever the job says, since the result is RGB (colour-managed programs
// may refuse a greyscale picture's "GRAY" profile there); one whose header cannot be read that
// way is kept as it is.
PictureMetadata CarriedMetadata(PictureMetadata metadata, const CompressionJob &job, QSize size);
