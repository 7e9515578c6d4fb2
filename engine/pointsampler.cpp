#include "engine/pointsampler.h"

#include <algorithm>
#include <cstring>

namespace {

int scaled(long long position, int from, int to)
{
    return static_cast<int>(position * from / to);
}

} // namespace

PointSampler::PointSampler(int sourceWidth, int sourceHeight, int canvasWidth, int canvasHeight,
                           PixelFormat format, bool combineAnd)
    : m_sourceHeight(sourceHeight)
    , m_canvasWidth(canvasWidth)
    , m_canvasHeight(canvasHeight)
    , m_bytesPerPixel(BytesPerPixel(format))
    , m_identity(sourceWidth == canvasWidth && sourceHeight == canvasHeight)
    , m_combineAnd(combineAnd && format == PixelFormat::Indexed8)
{
    if (m_identity)
        return;
    m_columns.resize(canvasWidth);
    for (int x = 0; x < canvasWidth; ++x)
        m_columns[x] = scaled(x, sourceWidth, canvasWidth) * m_bytesPerPixel;
    if (!m_combineAnd)
        return;
    m_columnEnds.resize(canvasWidth);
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
    if (!m_combineAnd)
        return first + 1;
    return std::max(first + 1, scaled(y + 1LL, m_sourceHeight, m_canvasHeight));
}

void PointSampler::sampleRow(const std::uint8_t *source, std::uint8_t *canvas) const
{
    if (m_combineAnd) {
        std::memset(canvas, 0xFF, m_canvasWidth);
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

void PointSampler::combineRow(const std::uint8_t *source, std::uint8_t *canvas) const
{
    for (int x = 0; x < m_canvasWidth; ++x) {
        std::uint8_t value = canvas[x];
        for (int sx = m_columns[x]; sx < m_columnEnds[x]; ++sx)
            value &= source[sx];
        canvas[x] = value;
    }
}

SampledRows::SampledRows(RowSource &source, int canvasWidth, int canvasHeight)
    : m_source(source)
    , m_sampler(source.width(), source.height(), canvasWidth, canvasHeight, source.format(),
                source.isTwoColour())
{
    if (!m_sampler.isIdentity())
        m_row.resize(static_cast<std::size_t>(canvasWidth) * BytesPerPixel(source.format()));
}

const std::uint8_t *SampledRows::advanceTo(int sourceRow)
{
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
    for (int row = first + 1; row < m_sampler.endSourceRow(y); ++row)
        m_sampler.combineRow(advanceTo(row), m_row.data());
    return m_row.data();
}
