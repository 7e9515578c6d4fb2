/*
 * Resizes a picture row by row while the source is read strictly forwards. PointSampler turns
 * canvas positions into source columns and rows; SampledRows pulls the rows it asks for and
 * gathers them in one buffer. Each canvas row starts with sampleRow(), and combineRow() may then
 * fold further source rows into it. An unchanged size bypasses all this and hands the source's
 * rows through.
 */
#include "engine/pointsampler.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Rounds down; the long long product keeps large pictures from overflowing int. With 10 source and
// 4 canvas columns, positions 0 to 3 give 0, 2, 5 and 7.
int scaled(long long position, int from, int to)
{
    return static_cast<int>(position * from / to);
}

} // namespace

PointSampler::PointSampler(int sourceWidth, int sourceHeight, int canvasWidth, int canvasHeight,
                           PixelFormat format, int blackIndex)
    : m_sourceHeight(sourceHeight)
    , m_canvasWidth(canvasWidth)
    , m_canvasHeight(canvasHeight)
    , m_bytesPerPixel(BytesPerPixel(format))
    , m_identity(sourceWidth == canvasWidth && sourceHeight == canvasHeight)
    , m_blackIndex(format == PixelFormat::Indexed8 ? blackIndex : kNoBlackIndex)
{
    if (m_identity)
        return;
    m_columns.resize(canvasWidth);
    for (int x = 0; x < canvasWidth; ++x)
        m_columns[x] = scaled(x, sourceWidth, canvasWidth) * m_bytesPerPixel;
    if (m_blackIndex == kNoBlackIndex)
        return;
    m_columnEnds.resize(canvasWidth);
    // Pixels are one byte in this mode, so the offsets are also column numbers. Going from 10
    // columns to 4, the ranges are [0,2), [2,5), [5,7) and [7,10); when enlarging, the + 1 keeps a
    // range from being empty.
    for (int x = 0; x < canvasWidth; ++x)
        m_columnEnds[x] = std::max(m_columns[x] + 1, scaled(x + 1LL, sourceWidth, canvasWidth));
}

int PointSampler::firstSourceRow(int y) const
{
    return scaled(y, m_sourceHeight, m_canvasHeight);
}

int PointSampler::endSourceRow(int y) const
{
    const int first = firstSourceRow(y);
    if (m_blackIndex == kNoBlackIndex)
        return first + 1;
    return std::max(first + 1, scaled(y + 1LL, m_sourceHeight, m_canvasHeight));
}

void PointSampler::sampleRow(const std::uint8_t *source, std::uint8_t *canvas) const
{
    if (m_blackIndex != kNoBlackIndex) {
        // Black as 0 is kept by AND, black as 1 by OR; start from the other index.
        std::memset(canvas, m_blackIndex == 0 ? 1 : 0, m_canvasWidth);
        combineRow(source, canvas);
    } else if (m_bytesPerPixel == 3) {
        for (const int offset : m_columns) {
            std::memcpy(canvas, source + offset, 3);
            canvas += 3;
        }
    } else {
        for (const int offset : m_columns)
            *canvas++ = source[offset];
    }
}

template<typename Combine>
void PointSampler::fold(const std::uint8_t *source, std::uint8_t *canvas, Combine combine) const
{
    for (int x = 0; x < m_canvasWidth; ++x) {
        std::uint8_t value = canvas[x];
        for (int sx = m_columns[x]; sx < m_columnEnds[x]; ++sx)
            value = combine(value, source[sx]);
        canvas[x] = value;
    }
}

void PointSampler::combineRow(const std::uint8_t *source, std::uint8_t *canvas) const
{
    if (m_blackIndex == 0)
        fold(source, canvas, std::bit_and<std::uint8_t>());
    else
        fold(source, canvas, std::bit_or<std::uint8_t>());
}

int BlackIndex(const QList<QRgb> &palette)
{
    return palette.size() == 2 && qGray(palette[1]) < qGray(palette[0]) ? 1 : 0;
}

SampledRows::SampledRows(RowSource &source, int canvasWidth, int canvasHeight)
    : m_source(source)
    , m_sampler(source.width(), source.height(), canvasWidth, canvasHeight, source.format(),
                source.isTwoColour() ? BlackIndex(source.palette()) : PointSampler::kNoBlackIndex)
{
    if (!m_sampler.isIdentity())
        m_row.resize(static_cast<std::size_t>(canvasWidth) * BytesPerPixel(source.format()));
}

const std::uint8_t *SampledRows::advanceTo(int sourceRow)
{
    // Dropped rows are still fetched, as a RowSource has no way to skip. When enlarging, a
    // repeated row needs no read and returns the pointer already held.
    while (m_sourceRow < sourceRow) {
        m_current = m_source.nextRow();
        ++m_sourceRow;
    }
    return m_current;
}

const std::uint8_t *SampledRows::nextRow()
{
    const int y = m_canvasRow++;
    if (m_sampler.isIdentity())
        return advanceTo(y);
    const int first = m_sampler.firstSourceRow(y);
    m_sampler.sampleRow(advanceTo(first), m_row.data());
    // Each row must be folded before advanceTo() moves on, because the next read invalidates the
    // previous pointer.
    for (int row = first + 1; row < m_sampler.endSourceRow(y); ++row)
        m_sampler.combineRow(advanceTo(row), m_row.data());
    return m_row.data();
}
