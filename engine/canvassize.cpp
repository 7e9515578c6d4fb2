/*
 * Picks the canvas by early returns, so the proportional sizing at the end only sees a non-empty
 * picture and, for Fit, a box of at least 1 x 1.
 */
#include "engine/canvassize.h"

#include "engine/exiforientation.h"

QSize JobCanvas(const CompressionJob &job, QSize stored, int orientation)
{
    if (!job.Resize.isSet())
        return job.KeepSize ? stored : QSize(job.Width, job.Height);
    if (stored.isEmpty())
        return stored;
    const QSize box = job.Resize.box;
    if (job.Resize.mode == ProportionalSize::Mode::Fit && (box.width() < 1 || box.height() < 1))
        return box; // no canvas: the file fails as a stretch onto it would
    const QSize shown = ShownSize(stored, orientation);
    // Swapping the sides is its own inverse, so the same call turns the canvas back.
    return ShownSize(ProportionalCanvas(job.Resize, shown), orientation);
}
