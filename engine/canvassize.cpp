#include "engine/canvassize.h"

#include "engine/exiforientation.h"

QSize JobCanvas(const CompressionJob &job, QSize stored, int orientation)
{
    if (!job.Resize.isSet())
        return job.KeepSize ? stored : QSize(job.Width, job.Height);
    if (stored.isEmpty())
        return stored;
    const QSize shown = ShownSize(stored, orientation);
    return ShownSize(ProportionalCanvas(job.Resize, shown), orientation);
}
