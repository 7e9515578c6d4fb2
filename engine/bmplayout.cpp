/*
 * Reads the headers, channel masks and colour table of a bitmap file and works out where its
 * pixels lie and how they are stored, without reading them. The start of the file is loaded once,
 * the header variants are widened into one InfoHeader, and a chain of checks then fills the
 * BmpLayout. Their order matters: the masks need the bit count, the colour table starts after the
 * masks, and the pixel data check needs the size and compression. A refusal leaves as an
 * EngineError, so a layout is returned only when every check has passed.
 */
#include "engine/bmplayout.h"

#include "engine/engineerror.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <bit>

namespace {

constexpr qint64 kFileHeaderSize = 14;
constexpr qint64 kMaxHeadSize = kFileHeaderSize + 124 + 16; // largest info header, or 40 + 4 masks
// A pixel aspect beyond this is a corrupt header, not a real scanner or printer setting.
constexpr qint64 kMaxDensityRatio = 1000;

// Values 3 and 4 mean something else in OS/2 headers, so test them together with
// InfoHeader::isOs2().
enum RawCompression : std::uint32_t {
    BiRgb = 0,
    BiRle8 = 1,
    BiRle4 = 2,
    BiBitfields = 3, // Huffman 1D in OS/2 headers
    BiJpeg = 4,      // RLE24 in OS/2 headers
    BiPng = 5,
    BiAlphaBitfields = 6,
};

using Head = std::array<uchar, kMaxHeadSize>;

// A header the reader refuses says the file is no bitmap it can read, unless told otherwise.
[[noreturn]] void Fail(const char *message, FailureReason reason = FailureReason::NotABitmap)
{
    throw EngineError(reason, QString::fromLatin1(message));
}

std::uint16_t U16(const uchar *p)
{
    // Assembled byte by byte, so neither the host's byte order nor the alignment of the pointer
    // matters.
    return std::uint16_t(p[0] | p[1] << 8);
}

std::uint32_t U32(const uchar *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// A short read counts as a failure too, so callers limit the size to what the file can hold.
void ReadAt(QFile &file, qint64 offset, uchar *data, qint64 size)
{
    if (!file.seek(offset) || file.read(reinterpret_cast<char *>(data), size) != size)
        Fail("Cannot read the bitmap file", FailureReason::CannotRead);
}

// Any info header widened to the fields of the 40-byte one; fields it lacks are 0.
struct InfoHeader
{
    std::uint32_t size = 0;
    qint64 width = 0;
    qint64 height = 0;
    int planes = 0;
    int bitCount = 0;
    std::uint32_t compression = BiRgb;
    std::uint32_t sizeImage = 0;
    qint64 xDensity = 0;
    qint64 yDensity = 0;
    std::uint32_t coloursUsed = 0;

    // The oldest header: 16-bit dimensions, no compression field, and colour table entries of 3
    // bytes instead of 4.
    bool isCore() const { return size == 12; }
    bool isOs2() const { return size == 16 || size == 64; }
    bool hasBitfields() const
    {
        return !isOs2() && (compression == BiBitfields || compression == BiAlphaBitfields);
    }
};

bool IsKnownHeaderSize(std::uint32_t size)
{
    static constexpr std::array<std::uint32_t, 8> sizes{12, 16, 40, 52, 56, 64, 108, 124};
    return std::find(sizes.begin(), sizes.end(), size) != sizes.end();
}

InfoHeader ParseInfoHeader(const Head &head, qint64 fileSize)
{
    const uchar *p = head.data() + kFileHeaderSize;
    InfoHeader info;
    info.size = U32(p);
    if (!IsKnownHeaderSize(info.size))
        Fail("Unsupported bitmap header size");
    // Comes before the fields are read; otherwise the zeros that fill the head of a short file
    // would pass for header values.
    if (kFileHeaderSize + info.size > fileSize)
        Fail("Bitmap file is truncated in its header", FailureReason::DamagedData);
    if (info.isCore()) {
        info.width = U16(p + 4);
        info.height = U16(p + 6);
        info.planes = U16(p + 8);
        info.bitCount = U16(p + 10);
        return info;
    }
    // Signed, unlike the 12-byte header's dimensions, because a negative height marks rows stored
    // from the top down.
    info.width = std::int32_t(U32(p + 4));
    info.height = std::int32_t(U32(p + 8));
    info.planes = U16(p + 12);
    info.bitCount = U16(p + 14);
    // A 16-byte header ends after the bit count, so the rest keeps its defaults: no compression
    // and no declared colours.
    if (info.size >= 40) {
        info.compression = U32(p + 16);
        info.sizeImage = U32(p + 20);
        info.xDensity = std::int32_t(U32(p + 24));
        info.yDensity = std::int32_t(U32(p + 28));
        info.coloursUsed = U32(p + 32);
    }
    return info;
}

void CheckFormat(const InfoHeader &info)
{
    if (info.planes != 1)
        Fail("Bitmap planes must be 1");
    // Tested before the bit count, which may be 0 in such files and would give a less telling
    // message. In OS/2 headers 4 is RLE24, which CheckCompression refuses.
    if (!info.isOs2() && (info.compression == BiJpeg || info.compression == BiPng))
        Fail("JPEG- and PNG-in-bitmap are not supported");
    static constexpr std::array<int, 7> bitCounts{1, 2, 4, 8, 16, 24, 32};
    if (std::find(bitCounts.begin(), bitCounts.end(), info.bitCount) == bitCounts.end())
        Fail("Unsupported bitmap bit count");
    // Densities of zero or below are not compared, which also rules out a division by zero. The
    // quotient is cut to an integer: 3780 against 3 gives 1260 and is refused.
    if (info.xDensity > 0 && info.yDensity > 0 &&
        (info.xDensity / info.yDensity > kMaxDensityRatio ||
         info.yDensity / info.xDensity > kMaxDensityRatio)) {
        Fail("Bitmap pixel density is implausible");
    }
}

void CheckGeometry(const InfoHeader &info, BmpLayout &layout)
{
    if (info.width <= 0)
        Fail("Bitmap width must be positive");
    if (info.height == 0)
        Fail("Bitmap height must not be zero");
    // Negated in 64 bits, where even the lowest 32-bit height has a positive counterpart; the
    // product below fits as well.
    const qint64 rows = info.height < 0 ? -info.height : info.height;
    if (info.width * rows > kMaxPixels)
        Fail("Bitmap picture exceeds the pixel limit", FailureReason::TooLarge);
    layout.width = int(info.width);
    layout.height = int(rows);
    layout.topDown = info.height < 0;
    layout.bitCount = info.bitCount;
}

void RequireBits(bool ok, const char *message)
{
    if (!ok)
        Fail(message);
}

BmpCompression CheckCompression(const InfoHeader &info)
{
    const int bits = info.bitCount;
    switch (info.compression) {
    case BiRgb:
        return BmpCompression::None;
    case BiRle8:
        RequireBits(bits == 8, "RLE8 compression needs 8 bits a pixel");
        return BmpCompression::Rle8;
    case BiRle4:
        RequireBits(bits == 4, "RLE4 compression needs 4 bits a pixel");
        return BmpCompression::Rle4;
    case BiBitfields:
    case BiAlphaBitfields:
        if (info.isOs2())
            Fail("Huffman-compressed bitmaps are not supported");
        RequireBits(bits == 16 || bits == 32, "Bit-field bitmaps need 16 or 32 bits a pixel");
        // Bit-field pixels are stored uncompressed; only their channel masks differ, and ReadMasks
        // handles those.
        return BmpCompression::None;
    case BiJpeg:
        Fail(info.isOs2() ? "RLE24 bitmaps are not supported" : "JPEG-in-bitmap is not supported");
    case BiPng:
        Fail("PNG-in-bitmap is not supported");
    default:
        Fail("Unsupported bitmap compression");
    }
}

// Splits a mask into its shift and its largest value: 0x7e0 gives shift 5 and maximum 0x3f. The
// empty mask must be refused first, since its shift would be the full 32 bits.
BmpChannel ChannelFromMask(std::uint32_t mask, int bitCount)
{
    if (mask == 0)
        Fail("Bitmap channel mask is empty");
    if (bitCount == 16 && mask > 0xffff)
        Fail("Bitmap channel mask exceeds the pixel");
    BmpChannel channel;
    channel.shift = std::countr_zero(mask);
    channel.max = mask >> channel.shift;
    // A run of ones plus one shares no bit with it: 0x3f & 0x40 is 0, while a gap, as in 5 & 6 =
    // 4, is refused.
    if ((channel.max & (channel.max + 1)) != 0)
        Fail("Bitmap channel mask is not contiguous");
    return channel;
}

// Sets the channels of a 16- or 32-bit layout; returns the bytes of masks that follow a 40-byte
// header (and so precede the colour table).
qint64 ReadMasks(const InfoHeader &info, const Head &head, qint64 fileSize, BmpLayout &layout)
{
    if (layout.isIndexed() || layout.bitCount == 24)
        return 0;
    // The layouts used when the header brings no masks: 5 bits a channel in 16-bit pixels, 8 in
    // 32-bit ones.
    std::array<std::uint32_t, 3> masks{0x7c00, 0x3e0, 0x1f};
    if (layout.bitCount == 32)
        masks = {0xff0000, 0xff00, 0xff};
    qint64 trailing = 0;
    if (info.hasBitfields()) {
        // Longer headers include the masks, at the same offset 40 where they follow a 40-byte
        // header. Only in the latter case do they push the colour table back, by three masks or by
        // four with alpha.
        if (info.size == 40)
            trailing = info.compression == BiAlphaBitfields ? 16 : 12;
        if (kFileHeaderSize + info.size + trailing > fileSize)
            Fail("Bitmap file is truncated in its channel masks", FailureReason::DamagedData);
        const uchar *p = head.data() + kFileHeaderSize + 40;
        masks = {U32(p), U32(p + 4), U32(p + 8)};
    }
    if ((masks[0] & masks[1]) != 0 || (masks[0] & masks[2]) != 0 || (masks[1] & masks[2]) != 0)
        Fail("Bitmap channel masks overlap");
    layout.red = ChannelFromMask(masks[0], layout.bitCount);
    layout.green = ChannelFromMask(masks[1], layout.bitCount);
    layout.blue = ChannelFromMask(masks[2], layout.bitCount);
    return trailing;
}

// The colour table lies between the headers and the pixel data. A declared entry count must fit
// there; an implied one (2^bits) is cut to what fits, the pixel data then checked against it.
void ReadPalette(QFile &file, const InfoHeader &info, qint64 tableOffset, BmpLayout &layout)
{
    if (layout.pixelOffset < tableOffset)
        Fail("Bitmap pixel data overlap its headers");
    const qint64 entrySize = info.isCore() ? 3 : 4;
    const qint64 room = (layout.pixelOffset - tableOffset) / entrySize;
    // Checked for unindexed pictures too, although their table is not read.
    if (info.coloursUsed > room)
        Fail("Bitmap colour table overlaps the pixel data");
    if (!layout.isIndexed())
        return;
    const qint64 full = qint64(1) << layout.bitCount;
    // With 8 bits, the table at 54 and the pixels at 1054, the room is 1000 / 4 = 250, so an
    // undeclared count becomes 250 instead of 256. The cap at 2^bits also keeps a larger declared
    // count within the 256-entry buffer below.
    const qint64 count = std::min(full, info.coloursUsed == 0 ? room : qint64(info.coloursUsed));
    if (count == 0)
        Fail("Bitmap colour table is missing");
    std::array<uchar, std::size_t(256) * 4> table;
    ReadAt(file, tableOffset, table.data(), count * entrySize);
    layout.palette.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        const uchar *entry = table.data() + i * entrySize;
        // Entries are stored as blue, green, red.
        layout.palette.append(qRgb(entry[2], entry[1], entry[0]));
    }
}

void CheckPixelData(const InfoHeader &info, qint64 fileSize, BmpLayout &layout)
{
    const qint64 available = fileSize - layout.pixelOffset;
    if (info.sizeImage > available)
        Fail("Bitmap image size exceeds the file", FailureReason::DamagedData);
    if (layout.compression != BmpCompression::None) {
        if (layout.topDown)
            Fail("Compressed bitmaps cannot be stored top-down");
        // The dimensions do not tell the length of run-length data, so without a declared size it
        // may extend to the end of the file.
        layout.pixelBytes = info.sizeImage != 0 ? info.sizeImage : available;
        return;
    }
    // Rows are padded to whole 32-bit units: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 =
    // 8 units, so 32 bytes.
    layout.stride = (qint64(layout.width) * layout.bitCount + 31) / 32 * 4;
    layout.pixelBytes = layout.stride * layout.height;
    if (layout.pixelBytes > available)
        Fail("Bitmap file is truncated", FailureReason::DamagedData);
}

qint64 CheckFileHeader(const Head &head, qint64 fileSize)
{
    // The 4 bytes beyond the file header are the info header's size, which ParseInfoHeader reads
    // without a check of its own.
    if (fileSize < kFileHeaderSize + 4 || head[0] != 'B' || head[1] != 'M')
        Fail("Not a bitmap file");
    // Only a declared size above the real one is refused; a smaller one, or 0, passes.
    if (U32(head.data() + 2) > fileSize)
        Fail("Bitmap file is shorter than its header declares", FailureReason::DamagedData);
    const qint64 pixelOffset = U32(head.data() + 10);
    if (pixelOffset > fileSize)
        Fail("Bitmap pixel data lie beyond the end of the file", FailureReason::DamagedData);
    return pixelOffset;
}

} // namespace

BmpLayout ReadBmpLayout(QFile &file)
{
    const qint64 fileSize = file.size();
    Head head{};
    // A file shorter than the head is read whole and the rest stays zero, so a tiny file is
    // refused as no bitmap, not as unreadable.
    ReadAt(file, 0, head.data(), std::min(fileSize, kMaxHeadSize));
    BmpLayout layout;
    layout.pixelOffset = CheckFileHeader(head, fileSize);
    const InfoHeader info = ParseInfoHeader(head, fileSize);
    CheckFormat(info);
    CheckGeometry(info, layout);
    layout.compression = CheckCompression(info);
    const qint64 maskBytes = ReadMasks(info, head, fileSize, layout);
    ReadPalette(file, info, kFileHeaderSize + info.size + maskBytes, layout);
    CheckPixelData(info, fileSize, layout);
    return layout;
}
