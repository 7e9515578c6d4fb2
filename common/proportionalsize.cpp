/*
 * Turns a target size into one exact fraction, then applies it to both sides of the picture in
 * whole-number arithmetic.
 */
#include "common/proportionalsize.h"

#include <algorithm>
#include <limits>

namespace {

// Exact factors, so that a side the target names comes out as named.
struct Ratio
{
    qint64 num = 1;
    qint64 den = 1;
};

Ratio ratioOf(const ProportionalSize &size, QSize picture)
{
    // Held in 64 bits so that the cross products of the Fit comparison cannot overflow int.
    const qint64 w = picture.width();
    const qint64 h = picture.height();
    switch (size.mode) {
    case ProportionalSize::Mode::None:
        break;
    case ProportionalSize::Mode::Fit:
        // The side whose ratio is smaller limits: box.w / w <= box.h / h.
        if (size.box.width() * h <= size.box.height() * w)
            return {size.box.width(), w};
        // A 3000x4000 picture in a 1000x1000 box gets 1000/4000, so 750x1000.
        return {size.box.height(), h};
    case ProportionalSize::Mode::LongEdge:
        return {size.length, std::max(w, h)};
    case ProportionalSize::Mode::ShortEdge:
        return {size.length, std::min(w, h)};
    case ProportionalSize::Mode::Width:
        return {size.length, w};
    case ProportionalSize::Mode::Height:
        return {size.length, h};
    case ProportionalSize::Mode::Scale:
        return {size.scaleMillionths, qint64{1000} * 1000};
    }
    return {};
}

int scaledSide(qint64 side, Ratio ratio)
{
    // Adding half the divisor before the truncating division rounds halves up: side 3 at 1/2 gives
    // (6 + 2) / 4 = 2.
    const qint64 rounded = (2 * side * ratio.num + ratio.den) / (2 * ratio.den);
    // A very thin picture can round to 0, as 4000x1 at width 100 does; the clamp keeps 1.
    return static_cast<int>(std::clamp<qint64>(rounded, 1, std::numeric_limits<int>::max()));
}

} // namespace

QSize ProportionalCanvas(const ProportionalSize &size, QSize picture)
{
    if (!size.isSet())
        return picture;
    const Ratio ratio = ratioOf(size, picture);
    if (size.noEnlarge && ratio.num >= ratio.den)
        return picture;
    return {scaledSide(picture.width(), ratio), scaledSide(picture.height(), ratio)};
}
