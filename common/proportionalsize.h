#pragma once

#include <QSize>
#include <QtGlobal>

// A target size that keeps the picture's proportions. Mode None leaves the sizing to the
// job's KeepSize, Width and Height.
struct ProportionalSize
{
    enum class Mode {
        None,
        Fit,       // the largest size inside box
        LongEdge,  // the longer side becomes length
        ShortEdge, // the shorter side becomes length
        Width,     // the width becomes length
        Height,    // the height becomes length
        Scale,     // both sides times scaleMillionths / 1,000,000
    };

    Mode mode = Mode::None;
    QSize box;
    int length = 0;
    qint64 scaleMillionths = 0;
    bool noEnlarge = false; // a picture the target would enlarge keeps its size

    bool isSet() const { return mode != Mode::None; }
};

// The largest factor Scale takes: 100 times (10,000 %).
inline constexpr qint64 kMaxScaleMillionths = qint64{100} * 1000 * 1000;

// The size `picture` takes under `size`: each side rounded to the nearest pixel (halves up), at
// least 1. The constrained side comes out exactly (Fit 1280x960 of 4000x3000 is 1280x960). The
// mode's numbers must be positive (the box's sides too), and the scale at most
// kMaxScaleMillionths; `picture` must have positive sides below 2^29.
QSize ProportionalCanvas(const ProportionalSize &size, QSize picture);
