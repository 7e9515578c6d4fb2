#include "engine/bmprle.h"

#include "engine/engineerror.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

[[noreturn]] void Fail(const char *message, FailureReason reason = FailureReason::DamagedData)
{
    throw EngineError(reason, QString::fromLatin1(message));
}

// The RLE data, read through a small buffer so that a large file is never held whole.
class RleStream
{
public:
    RleStream(QFile &file, qint64 offset, qint64 size)
        : m_file(file)
        , m_start(offset)
        , m_size(size)
        , m_buffer(std::min<qint64>(size, qint64(64) * 1024))
    {
        restart(0);
    }

    // Reads on from `position` bytes into the data.
    void restart(qint64 position)
    {
        if (!m_file.seek(m_start + position))
            Fail("Cannot read the bitmap file", FailureReason::CannotRead);
        m_left = m_size - position;
        m_pos = 0;
        m_end = 0;
    }

    // Bytes of the data consumed so far.
    qint64 position() const { return m_size - m_left - qint64(m_end - m_pos); }

    std::uint8_t next()
    {
        if (m_pos == m_end)
            refill();
        return m_buffer[m_pos++];
    }

    void read(std::uint8_t *out, int count)
    {
        while (count > 0) {
            if (m_pos == m_end)
                refill();
            const int chunk = int(std::min<std::size_t>(std::size_t(count), m_end - m_pos));
            std::memcpy(out, m_buffer.data() + m_pos, std::size_t(chunk));
            m_pos += std::size_t(chunk);
            out += chunk;
            count -= chunk;
        }
    }

private:
    void refill()
    {
        if (m_left == 0)
            Fail("Bitmap RLE data end before the end-of-bitmap code");
        const qint64 want = std::min<qint64>(m_left, qint64(m_buffer.size()));
        if (m_file.read(reinterpret_cast<char *>(m_buffer.data()), want) != want)
            Fail("Cannot read the bitmap file", FailureReason::CannotRead);
        m_left -= want;
        m_pos = 0;
        m_end = std::size_t(want);
    }

    QFile &m_file;
    const qint64 m_start;
    const qint64 m_size;
    qint64 m_left = 0;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
};

} // namespace

// Runs the commands of the data from a position on. Pixels of the rows being decoded go into a
// band; any other pixels (all of them while the data are only checked) go into a scratch row,
// so that every command is checked the same way either way.
class BmpRleDecoder
{
public:
    BmpRleDecoder(QFile &file, const BmpLayout &layout)
        : m_width(layout.width)
        , m_height(layout.height)
        , m_colours(int(layout.palette.size()))
        , m_nibbles(layout.compression == BmpCompression::Rle4)
        , m_in(file, layout.pixelOffset, layout.pixelBytes)
    {}

    // Checks all of the data; returns where the decoder first stood in each band of bandRows
    // stored rows. Bands the data never reach start at the top of the picture: nothing to decode.
    std::vector<BmpRlePosition> scan(int bandRows)
    {
        const int bands = (m_height + bandRows - 1) / bandRows;
        std::vector<BmpRlePosition> marks{BmpRlePosition{}};
        moveTo({});
        while (step()) {
            while (int(marks.size()) < bands && m_row >= int(marks.size()) * bandRows)
                marks.push_back(position());
        }
        marks.resize(std::size_t(bands), BmpRlePosition{0, 0, m_height});
        return marks;
    }

    // Decodes stored rows [first, end) from `from` into `band`, the row end - 1 first; the band
    // must hold zeros.
    void decode(const BmpRlePosition &from, int first, int end, std::uint8_t *band)
    {
        m_band = band;
        m_first = first;
        m_end = end;
        moveTo(from);
        while (m_row < end && step()) {
        }
        m_band = nullptr;
    }

private:
    BmpRlePosition position() const { return {m_in.position(), m_x, m_row}; }

    void moveTo(const BmpRlePosition &at)
    {
        m_in.restart(at.offset);
        m_x = at.x;
        m_row = at.row;
    }

    // Runs one command; false at the end of the bitmap.
    bool step()
    {
        const int count = m_in.next();
        const int code = m_in.next();
        if (count > 0)
            encodedRun(count, std::uint8_t(code));
        else if (code == 0)
            endOfLine();
        else if (code == 1)
            return false;
        else if (code == 2)
            delta();
        else
            absoluteRun(code);
        return true;
    }

    // Where `count` pixels from the current position go; they must lie within the row.
    std::uint8_t *target(int count)
    {
        if (m_row >= m_height)
            Fail("Bitmap RLE data run past the top of the picture");
        if (count > m_width - m_x)
            Fail("Bitmap RLE run goes past the end of its row");
        std::uint8_t *pixels = m_scratch.data();
        if (m_band && m_row >= m_first && m_row < m_end)
            pixels = m_band + std::size_t(m_end - 1 - m_row) * std::size_t(m_width) + m_x;
        m_x += count;
        return pixels;
    }

    void checkIndex(int index) const
    {
        if (index >= m_colours)
            Fail("Bitmap colour index lies beyond the colour table");
    }

    void encodedRun(int count, std::uint8_t value)
    {
        std::uint8_t *pixels = target(count);
        if (!m_nibbles) {
            checkIndex(value);
            std::fill_n(pixels, count, value);
            return;
        }
        const std::uint8_t pair[2] = {std::uint8_t(value >> 4), std::uint8_t(value & 0xf)};
        checkIndex(pair[0]);
        if (count > 1)
            checkIndex(pair[1]);
        for (int i = 0; i < count; ++i)
            pixels[i] = pair[i & 1];
    }

    void absoluteRun(int count)
    {
        std::uint8_t *pixels = target(count);
        const int bytes = m_nibbles ? (count + 1) / 2 : count;
        if (m_nibbles)
            absoluteNibbles(pixels, count);
        else
            absoluteBytes(pixels, count);
        if (bytes % 2 != 0)
            m_in.next(); // runs are padded to 16 bits
    }

    void absoluteBytes(std::uint8_t *pixels, int count)
    {
        m_in.read(pixels, count);
        if (m_colours < 256)
            checkIndex(*std::max_element(pixels, pixels + count));
    }

    void absoluteNibbles(std::uint8_t *pixels, int count)
    {
        for (int i = 0; i < count; i += 2) {
            const std::uint8_t byte = m_in.next();
            put(pixels, i, byte >> 4);
            if (i + 1 < count)
                put(pixels, i + 1, byte & 0xf);
        }
    }

    void put(std::uint8_t *pixels, int i, int index) const
    {
        checkIndex(index);
        pixels[i] = std::uint8_t(index);
    }

    void endOfLine()
    {
        if (m_row >= m_height)
            Fail("Bitmap RLE data run past the top of the picture");
        m_x = 0;
        ++m_row;
    }

    void delta()
    {
        const int dx = m_in.next();
        const int dy = m_in.next();
        if (dx > m_width - m_x || dy > m_height - m_row)
            Fail("Bitmap RLE delta moves outside the picture");
        m_x += dx;
        m_row += dy;
    }

    const int m_width;
    const int m_height;
    const int m_colours;
    const bool m_nibbles;
    RleStream m_in;
    std::array<std::uint8_t, 256> m_scratch{};
    std::uint8_t *m_band = nullptr;
    int m_first = 0; // the stored rows [m_first, m_end) go into m_band
    int m_end = 0;
    int m_x = 0;
    int m_row = 0; // counted from the bottom, as stored
};

namespace {

// Rows of about this many bytes are decoded at a time.
constexpr qint64 kBandBytes = qint64(1) << 20;

} // namespace

BmpRleRows::BmpRleRows(QFile &file, const BmpLayout &layout)
    : m_width(layout.width)
    , m_height(layout.height)
    , m_bandRows(int(std::clamp<qint64>(kBandBytes / layout.width, 1, layout.height)))
    , m_decoder(std::make_unique<BmpRleDecoder>(file, layout))
    , m_marks(m_decoder->scan(m_bandRows))
{}

BmpRleRows::~BmpRleRows() = default;

const std::uint8_t *BmpRleRows::storedRow(int row)
{
    const int band = row / m_bandRows;
    if (band != m_current)
        decodeBand(band);
    const int end = std::min(m_height, (band + 1) * m_bandRows);
    return m_band.data() + std::size_t(end - 1 - row) * std::size_t(m_width);
}

void BmpRleRows::decodeBand(int band)
{
    const int first = band * m_bandRows;
    const int end = std::min(m_height, first + m_bandRows);
    m_current = -1;
    m_band.assign(std::size_t(end - first) * std::size_t(m_width), 0);
    m_decoder->decode(m_marks[std::size_t(band)], first, end, m_band.data());
    m_current = band;
}
