#include "engine/bmprowdecoder.h"

namespace {

bool IsByteChannel(const BmpChannel &channel)
{
    return channel.max == 0xff && channel.shift % 8 == 0;
}

} // namespace

BmpRowDecoder::BmpRowDecoder(const BmpLayout &layout)
    : m_width(layout.width)
{
    switch (layout.bitCount) {
    case 1: m_kind = Kind::Packed1; return;
    case 2: m_kind = Kind::Packed2; return;
    case 4: m_kind = Kind::Packed4; return;
    case 8: m_kind = Kind::Indexed8; return;
    case 24: m_kind = Kind::Bgr24; return;
    default: break;
    }
    m_red = makeChannel(layout.red);
    m_green = makeChannel(layout.green);
    m_blue = makeChannel(layout.blue);
    if (layout.bitCount == 16)
        m_kind = Kind::Masked16;
    else if (IsByteChannel(layout.red) && IsByteChannel(layout.green) && IsByteChannel(layout.blue))
        m_kind = Kind::Byte32;
    else
        m_kind = Kind::Masked32;
}

BmpRowDecoder::Channel BmpRowDecoder::makeChannel(const BmpChannel &channel)
{
    Channel result{channel.shift, channel.max, {}};
    if (channel.max <= 0xffff) {
        result.scale.resize(channel.max + 1);
        for (std::uint32_t v = 0; v <= channel.max; ++v)
            result.scale[v] = std::uint8_t((v * 255 + channel.max / 2) / channel.max);
    }
    return result;
}

bool BmpRowDecoder::decodesInPlace() const
{
    return m_kind == Kind::Indexed8 || m_kind == Kind::Bgr24 || m_kind == Kind::Byte32;
}

const std::uint8_t *BmpRowDecoder::decode(std::uint8_t *stored, std::uint8_t *out) const
{
    switch (m_kind) {
    case Kind::Packed1: unpack<1>(stored, out); return out;
    case Kind::Packed2: unpack<2>(stored, out); return out;
    case Kind::Packed4: unpack<4>(stored, out); return out;
    case Kind::Indexed8: return stored;
    case Kind::Bgr24: swapBgr(stored); return stored;
    case Kind::Byte32: extractBytes(stored); return stored;
    case Kind::Masked16: unmask<2>(stored, out); return out;
    case Kind::Masked32: unmask<4>(stored, out); return out;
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
        for (int k = 0; k < perByte; ++k)
            out[i * perByte + k] = (byte >> (8 - Bits * (k + 1))) & mask;
    }
    if (m_width % perByte == 0)
        return;
    const std::uint8_t last = stored[whole];
    for (int k = 0; k < m_width % perByte; ++k)
        out[whole * perByte + k] = (last >> (8 - Bits * (k + 1))) & mask;
}

template<int Bytes>
void BmpRowDecoder::unmask(const std::uint8_t *stored, std::uint8_t *out) const
{
    for (int x = 0; x < m_width; ++x, stored += Bytes, out += 3) {
        std::uint32_t pixel = stored[0] | std::uint32_t(stored[1]) << 8;
        if constexpr (Bytes == 4)
            pixel |= std::uint32_t(stored[2]) << 16 | std::uint32_t(stored[3]) << 24;
        out[0] = m_red(pixel);
        out[1] = m_green(pixel);
        out[2] = m_blue(pixel);
    }
}

void BmpRowDecoder::swapBgr(std::uint8_t *row) const
{
    for (int x = 0; x < m_width; ++x, row += 3) {
        const std::uint8_t blue = row[0];
        row[0] = row[2];
        row[2] = blue;
    }
}

// 8-bit channels at byte positions: compact 4 bytes a pixel to 3 in place. Each pixel is read
// before its 3 output bytes are written, and those never reach beyond it.
void BmpRowDecoder::extractBytes(std::uint8_t *row) const
{
    const int rs = m_red.shift, gs = m_green.shift, bs = m_blue.shift;
    for (int x = 0; x < m_width; ++x) {
        const std::uint8_t *p = row + 4 * x;
        const std::uint32_t pixel = p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
                                    | std::uint32_t(p[3]) << 24;
        row[3 * x] = std::uint8_t(pixel >> rs);
        row[3 * x + 1] = std::uint8_t(pixel >> gs);
        row[3 * x + 2] = std::uint8_t(pixel >> bs);
    }
}
