/*
 * Turns the stored bytes of one row into indices or R G B bytes. The constructor settles a Kind
 * from the bit depth and channel masks, and decode() switches on it for each row: small indices
 * are unpacked, 24-bit pixels swapped in place, and 16- and 32-bit pixels sent through convert()
 * with a function that gives their colour. Decoding changes no member, so rows can come in any
 * order.
 */
#include "engine/bmprowdecoder.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace {

// Such a channel is one whole byte of the pixel, already on the 0 to 255 scale, so a shift and a
// mask replace the division.
bool IsByteChannel(const BmpChannel &channel)
{
    return channel.max == 0xff && channel.shift % 8 == 0;
}

// Little-endian words; one move each on the usual hosts.
std::uint32_t Load32(const std::uint8_t *p)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    return p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void Store32(std::uint8_t *p, std::uint32_t v)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 4);
        return;
    }
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// Four colours (R | G << 8 | B << 16) as 12 bytes R G B, in three word stores rather than
// twelve byte stores.
void StoreFour(std::uint8_t *out, const std::uint32_t c[4])
{
    // The words hold R0 G0 B0 R1, then G1 B1 R2 G2, then B2 R3 G3 B3. A colour's top byte must be
    // zero: that of c[0] would mix into R1.
    Store32(out, c[0] | c[1] << 24);
    Store32(out + 4, c[1] >> 8 | c[2] << 16);
    Store32(out + 8, c[2] >> 16 | c[3] << 8);
}

// Stores single bytes, since a word store would write one byte past the last pixel of a row.
void StoreOne(std::uint8_t *out, std::uint32_t c)
{
    out[0] = std::uint8_t(c);
    out[1] = std::uint8_t(c >> 8);
    out[2] = std::uint8_t(c >> 16);
}

} // namespace

BmpRowDecoder::BmpRowDecoder(const BmpLayout &layout)
    : m_width(layout.width)
{
    switch (layout.bitCount) {
    case 1:
        m_kind = Kind::Packed1;
        return;
    case 2:
        m_kind = Kind::Packed2;
        return;
    case 4:
        m_kind = Kind::Packed4;
        return;
    case 8:
        m_kind = Kind::Indexed8;
        return;
    case 24:
        m_kind = Kind::Bgr24;
        return;
    default:
        break;
    }
    // colour() divides by each max, so none may be zero. With max 31, a value of 16 becomes (16 *
    // 255 + 15) / 31 = 132.
    m_red = {layout.red.shift, layout.red.max};
    m_green = {layout.green.shift, layout.green.max};
    m_blue = {layout.blue.shift, layout.blue.max};
    if (layout.bitCount == 16) {
        m_kind = Kind::Table16;
        m_table16.resize(0x10000);
        for (std::uint32_t pixel = 0; pixel < 0x10000; ++pixel)
            m_table16[pixel] = colour(pixel);
    } else if (IsByteChannel(layout.red) && IsByteChannel(layout.green) &&
               IsByteChannel(layout.blue)) {
        m_kind = Kind::Byte32;
    } else {
        m_kind = Kind::Masked32;
    }
}

// Must name exactly the kinds for which decode() returns stored: StoredBmpSource allocates no out
// buffer for them.
bool BmpRowDecoder::decodesInPlace() const
{
    return m_kind == Kind::Indexed8 || m_kind == Kind::Bgr24 || m_kind == Kind::Byte32;
}

const std::uint8_t *BmpRowDecoder::decode(std::uint8_t *stored, std::uint8_t *out) const
{
    switch (m_kind) {
    case Kind::Packed1:
        unpack<1>(stored, out);
        return out;
    case Kind::Packed2:
        unpack<2>(stored, out);
        return out;
    case Kind::Packed4:
        unpack<4>(stored, out);
        return out;
    case Kind::Indexed8:
        return stored;
    case Kind::Bgr24:
        swapBgr(stored);
        return stored;
    case Kind::Byte32: {
        const int rs = m_red.shift, gs = m_green.shift, bs = m_blue.shift;
        convert<4>(stored, stored, [rs, gs, bs](std::uint32_t p) {
            return (p >> rs & 0xff) | (p >> gs & 0xff) << 8 | (p >> bs & 0xff) << 16;
        });
        return stored;
    }
    case Kind::Table16:
        // convert<2> loads two bytes a pixel, so p stays below the table's 0x10000 entries.
        convert<2>(stored, out, [table = m_table16.data()](std::uint32_t p) { return table[p]; });
        return out;
    case Kind::Masked32:
        convert<4>(stored, out, [this](std::uint32_t p) { return colour(p); });
        return out;
    }
    return out;
}

// Indices are packed from the most significant bits of each byte.
template<int Bits>
void BmpRowDecoder::unpack(const std::uint8_t *stored, std::uint8_t *out) const
{
    constexpr int perByte = 8 / Bits;
    constexpr std::uint8_t mask = (1 << Bits) - 1;
    const int whole = m_width / perByte;
    for (int i = 0; i < whole; ++i) {
        const std::uint8_t byte = stored[i];
        // With 4 bits, byte 0xA3 is shifted by 4 and then by 0, giving 0xA and 3.
        for (int k = 0; k < perByte; ++k)
            out[i * perByte + k] = (byte >> (8 - Bits * (k + 1))) & mask;
    }
    // Without this return, 16 pixels of 1 bit, which fill two bytes, would go on to read
    // stored[2], past the row.
    if (m_width % perByte == 0)
        return;
    const std::uint8_t last = stored[whole];
    for (int k = 0; k < m_width % perByte; ++k)
        out[whole * perByte + k] = (last >> (8 - Bits * (k + 1))) & mask;
}

// Pixels of `Bytes` bytes to R G B. `out` may be `stored` when Bytes >= 3: each group of four
// pixels is read before its 12 output bytes, which never reach beyond it, are written.
template<int Bytes, typename ToColour>
void BmpRowDecoder::convert(const std::uint8_t *stored, std::uint8_t *out, ToColour toColour) const
{
    auto load = [](const std::uint8_t *p) {
        return Bytes == 2 ? std::uint32_t(p[0] | p[1] << 8) : Load32(p);
    };
    std::ptrdiff_t x = 0;
    for (; x + 4 <= m_width; x += 4) {
        const std::uint8_t *p = stored + x * Bytes;
        // In place with 4 bytes a pixel, the group at x = 4 reads bytes 16 to 31 and writes 12 to
        // 23, over its own input, so all four loads must come before StoreFour.
        const std::uint32_t c[4] = {toColour(load(p)), toColour(load(p + Bytes)),
                                    toColour(load(p + 2 * std::ptrdiff_t(Bytes))),
                                    toColour(load(p + 3 * std::ptrdiff_t(Bytes)))};
        StoreFour(out + 3 * x, c);
    }
    for (; x < m_width; ++x)
        StoreOne(out + 3 * x, toColour(load(stored + x * Bytes)));
}

// Expects freshly read bytes: a second pass over the same row would undo the swap.
void BmpRowDecoder::swapBgr(std::uint8_t *row) const
{
    for (int x = 0; x < m_width; ++x, row += 3) {
        const std::uint8_t blue = row[0];
        row[0] = row[2];
        row[2] = blue;
    }
}
