#pragma once

#include "engine/rows.h"

#include <cstdint>
#include <vector>

// Maps a whole source picture onto a whole canvas by point sampling: canvas pixel (x, y) takes
// source pixel (x * sourceWidth / canvasWidth, y * sourceHeight / canvasHeight), so rows and
// columns are dropped when shrinking and repeated when enlarging. The column map is computed
// once. With `combineAnd` (two-colour bitmaps) every canvas pixel instead takes the bitwise AND
// of the indices of all source pixels that map onto it, which keeps black lines when shrinking.
class PointSampler
{
public:
    PointSampler(int sourceWidth, int sourceHeight, int canvasWidth, int canvasHeight,
                 PixelFormat format, bool combineAnd = false);

    // True when the canvas is the source, pixel for pixel.
    bool isIdentity() const { return m_identity; }

    // The source rows canvas row y is made of: [firstSourceRow(y), endSourceRow(y)).
    int firstSourceRow(int y) const;
    int endSourceRow(int y) const;

    // Writes one canvas row from one source row.
    void sampleRow(const std::uint8_t *source, std::uint8_t *canvas) const;
    // AND mode: folds one more source row into a canvas row that started as all ones.
    void combineRow(const std::uint8_t *source, std::uint8_t *canvas) const;

private:
    int m_sourceHeight;
    int m_canvasWidth;
    int m_canvasHeight;
    int m_bytesPerPixel;
    bool m_identity;
    bool m_combineAnd;
    std::vector<int> m_columns;    // source byte offset of each canvas column
    std::vector<int> m_columnEnds; // AND mode: one past the last source column of each
};

// Hands out the canvas rows of a RowSource in order, reading each source row once. The source
// stays the caller's and must outlive this object.
class SampledRows
{
public:
    SampledRows(RowSource &source, int canvasWidth, int canvasHeight);

    const PointSampler &sampler() const { return m_sampler; }
    // The next canvas row (rows come in order 0, 1, ...), valid until the next call: the source's
    // own row when the mapping is one to one, otherwise a buffer of this object.
    const std::uint8_t *nextRow();

private:
    const std::uint8_t *advanceTo(int sourceRow);

    RowSource &m_source;
    PointSampler m_sampler;
    std::vector<std::uint8_t> m_row;
    const std::uint8_t *m_current = nullptr;
    int m_sourceRow = -1; // index of m_current
    int m_canvasRow = 0;
};
