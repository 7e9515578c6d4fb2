#pragma once

#include "engine/rows.h"

#include <cstdint>
#include <vector>

// Maps a whole source picture onto a whole canvas by point sampling: canvas pixel (x, y) takes
// source pixel (x * sourceWidth / canvasWidth, y * sourceHeight / canvasHeight), so rows and
// columns are dropped when shrinking and repeated when enlarging. The column map is computed
// once. With a `blackIndex` of 0 or 1 (two-colour bitmaps, indices 0 and 1 only) every canvas
// pixel instead takes blackIndex wherever any source pixel mapping onto it has it, and the other
// index only where all of them have that: black wins, which keeps thin black lines when shrinking
// whichever place the colour table gives black.
class PointSampler
{
public:
    PointSampler(int sourceWidth, int sourceHeight, int canvasWidth, int canvasHeight,
                 PixelFormat format, int blackIndex = kNoBlackIndex);

    static constexpr int kNoBlackIndex = -1; // point sampling

    // True when the canvas is the source, pixel for pixel.
    bool isIdentity() const { return m_identity; }

    // The source rows canvas row y is made of: [firstSourceRow(y), endSourceRow(y)).
    int firstSourceRow(int y) const;
    int endSourceRow(int y) const;

    // Writes one canvas row from one source row.
    void sampleRow(const std::uint8_t *source, std::uint8_t *canvas) const;
    // Black-wins mode: folds one more source row into a canvas row.
    void combineRow(const std::uint8_t *source, std::uint8_t *canvas) const;

private:
    template<typename Combine>
    void fold(const std::uint8_t *source, std::uint8_t *canvas, Combine combine) const;

    int m_sourceHeight;
    int m_canvasWidth;
    int m_canvasHeight;
    int m_bytesPerPixel;
    bool m_identity;
    int m_blackIndex;
    std::vector<int> m_columns;    // source byte offset of each canvas column
    std::vector<int> m_columnEnds; // black-wins mode: one past the last source column of each
};

// The index a two-colour source shrinks towards: the darker (by luminance) of its two colours,
// index 0 when they are alike or the table has one entry.
int BlackIndex(const QList<QRgb> &palette);

// Hands out the canvas rows of a RowSource in order, reading each source row once; a two-colour
// source shrinks black-wins, with BlackIndex of its colour table. The source stays the caller's
// and must outlive this object.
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
