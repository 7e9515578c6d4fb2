#pragma once

#include "engine/bmplayout.h"

#include <cstdint>
#include <vector>

// Internal to the bitmap reader: turns one stored row of an uncompressed bitmap into a row of
// its RowSource format, one index a pixel up to 8 bits, R G B above.
class BmpRowDecoder
{
public:
    explicit BmpRowDecoder(const BmpLayout &layout);

    // `stored` holds layout.rowBytes() bytes and may be overwritten; `out` has room for
    // width * BytesPerPixel bytes. Returns the decoded row: `stored` itself where the
    // format allows decoding in place, otherwise `out`.
    const std::uint8_t *decode(std::uint8_t *stored, std::uint8_t *out) const;

    // True when the decoded row lives in `stored`, so no `out` buffer is needed.
    bool decodesInPlace() const;

private:
    enum class Kind { Packed1, Packed2, Packed4, Indexed8, Bgr24, Byte32, Table16, Masked32 };

    // One channel scaled to 8 bits: v * 255 / max, rounded.
    struct Channel
    {
        int shift = 0;
        std::uint32_t max = 0;

        std::uint32_t operator()(std::uint32_t pixel) const
        {
            const std::uint64_t v = (pixel >> shift) & max;
            return std::uint32_t((v * 255 + max / 2) / max);
        }
    };

    // A pixel's colour as R | G << 8 | B << 16.
    std::uint32_t colour(std::uint32_t pixel) const
    {
        return m_red(pixel) | m_green(pixel) << 8 | m_blue(pixel) << 16;
    }

    template<int Bits>
    void unpack(const std::uint8_t *stored, std::uint8_t *out) const;
    template<int Bytes, typename ToColour>
    void convert(const std::uint8_t *stored, std::uint8_t *out, ToColour toColour) const;
    void swapBgr(std::uint8_t *row) const;

    Kind m_kind;
    int m_width;
    Channel m_red, m_green, m_blue;
    std::vector<std::uint32_t> m_table16; // colour of every 16-bit pixel value
};
