#include "engine/bmprle.h"

#include "engine/engineerror.h"

#include <QFile>

#include <algorithm>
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
        , m_left(size)
        , m_buffer(std::min<qint64>(size, qint64(64) * 1024))
    {
        if (!m_file.seek(offset))
            Fail("Cannot read the bitmap file", FailureReason::CannotRead);
    }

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
    qint64 m_left;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
};

class RleDecoder
{
public:
    RleDecoder(const BmpLayout &layout, RleStream &in)
        : m_width(layout.width)
        , m_height(layout.height)
        , m_colours(int(layout.palette.size()))
        , m_nibbles(layout.compression == BmpCompression::Rle4)
        , m_in(in)
        , m_pixels(std::size_t(layout.width) * std::size_t(layout.height), 0)
    {}

    std::vector<std::uint8_t> run()
    {
        for (;;) {
            const int count = m_in.next();
            const int code = m_in.next();
            if (count > 0)
                encodedRun(count, std::uint8_t(code));
            else if (code == 0)
                endOfLine();
            else if (code == 1)
                return std::move(m_pixels);
            else if (code == 2)
                delta();
            else
                absoluteRun(code);
        }
    }

private:
    // Where `count` pixels from the current position go; they must lie within the row.
    std::uint8_t *target(int count)
    {
        if (m_row >= m_height)
            Fail("Bitmap RLE data run past the top of the picture");
        if (count > m_width - m_x)
            Fail("Bitmap RLE run goes past the end of its row");
        std::uint8_t *pixels = m_pixels.data() + std::size_t(m_height - 1 - m_row) * m_width + m_x;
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
    RleStream &m_in;
    std::vector<std::uint8_t> m_pixels;
    int m_x = 0;
    int m_row = 0; // counted from the bottom, as stored
};

} // namespace

std::vector<std::uint8_t> DecodeBmpRle(QFile &file, const BmpLayout &layout)
{
    RleStream in(file, layout.pixelOffset, layout.pixelBytes);
    return RleDecoder(layout, in).run();
}
