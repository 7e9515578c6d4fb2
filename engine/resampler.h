#pragma once

#include "engine/rows.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The Lanczos-3 filter of one axis, from `inSize` samples onto `outSize`: output i is centred
// on input position (i + 0.5) * inSize / outSize, and takes the inputs within 3 output pixels
// of it (3 input pixels when enlarging). Every output has the same number of taps, from
// first(i) on, so that the loops over them have no branches; taps past the picture's edge are
// left out and the rest renormalised, so a flat picture stays flat to the edge.
class FilterAxis
{
public:
    FilterAxis(int inSize, int outSize);

    int taps() const { return m_taps; }
    int first(int out) const { return m_first[out]; }
    const float *weights(int out) const { return &m_weights[std::size_t(out) * m_taps]; }

private:
    int m_taps = 0;
    std::vector<int> m_first;
    std::vector<float> m_weights; // m_taps a output
};

// Hands out the rows of a RowSource resampled onto canvasWidth x canvasHeight with the
// Lanczos-3 filter, as Rgb24 (a colour table is looked up first). Separable: each source row is
// filtered across once as it is read, into a ring of as many rows as the filter has vertical
// taps, and each canvas row is a weighted sum of the ring's rows; memory stays a few rows
// whatever the picture's height. The source stays the caller's and must outlive this object.
class FilteredRows
{
public:
    FilteredRows(RowSource &source, int canvasWidth, int canvasHeight);
    ~FilteredRows();
    FilteredRows(const FilteredRows &) = delete;
    FilteredRows &operator=(const FilteredRows &) = delete;

    // The next canvas row (rows come in order 0, 1, ...), width * 3 bytes, valid until the next
    // call.
    const std::uint8_t *nextRow();

private:
    struct Buffers;
    void readSourceRow();
    void filterAcross(const std::uint8_t *row, std::size_t slot);

    RowSource &m_source;
    FilterAxis m_across;
    FilterAxis m_down;
    std::unique_ptr<Buffers> d;
    int m_sourceRows = 0; // read so far
    int m_canvasRow = 0;
};
