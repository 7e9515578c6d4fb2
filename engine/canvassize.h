#pragma once

#include "common/compressionjob.h"

#include <QSize>

// The canvas `job` gives a picture stored as `stored` with the EXIF `orientation`: its own
// size (KeepSize), Width x Height (the stretch), or, with job.Resize, the proportional size of
// the picture as shown (a sideways-stored portrait fits as a portrait), turned back to the
// stored orientation so that the EXIF tag stays true of the output.
QSize JobCanvas(const CompressionJob &job, QSize stored, int orientation);

// True when the canvas is made by the filtered scaler: a proportional size other than the
// picture's own. Everything else is point-sampled (one to one at the picture's size).
inline bool IsFiltered(const CompressionJob &job, QSize stored, QSize canvas)
{
    return job.Resize.isSet() && canvas != stored;
}
