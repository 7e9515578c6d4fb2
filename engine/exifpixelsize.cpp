#include "engine/exifpixelsize.h"

// Two values of one directory change in place, their types and counts kept: what exiv2 writes
// too (non-intrusively), without its decode of a camera's whole block (maker notes and all),
// which takes milliseconds under the lock every worker shares, nor its module loaded.

namespace {

constexpr int kShort = 3;
constexpr int kLong = 4;
constexpr int kExifIfdTag = 0x8769;
constexpr int kPixelXTag = 0xa002;
constexpr int kPixelYTag = 0xa003;

struct Entry
{
    qint64 offset = -1; // of the entry; -1: the directory has no such tag
    int type = 0;
    qint64 count = 0;
};

class TiffData
{
public:
    explicit TiffData(const QByteArray &tiff)
        : m_data(tiff)
        , m_little(tiff.startsWith("II*\0"))
        , m_readable(m_little || tiff.startsWith("MM\0*"))
    {}

    bool readable() const { return m_readable; }
    qint64 firstDirectory() const { return number(4, 4); }

    // The unsigned number of `bytes` bytes at `at`, or -1 past the end.
    qint64 number(qint64 at, int bytes) const
    {
        if (at < 0 || at + bytes > m_data.size())
            return -1;
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i) {
            const auto byte = quint8(m_data[qsizetype(at + (m_little ? bytes - 1 - i : i))]);
            value = value << 8 | byte;
        }
        return qint64(value);
    }

    void write(QByteArray &into, qint64 at, int bytes, quint32 value) const
    {
        for (int i = 0; i < bytes; ++i) {
            const int shift = 8 * (m_little ? i : bytes - 1 - i);
            into[qsizetype(at + i)] = char(value >> shift & 0xff);
        }
    }

    // The first entry of `tag` in the directory at `ifd`; nullopt when the directory runs past
    // the data.
    std::optional<Entry> find(qint64 ifd, int tag) const
    {
        const qint64 count = number(ifd, 2);
        if (count < 0 || ifd + 2 + count * 12 > m_data.size())
            return std::nullopt;
        for (qint64 at = ifd + 2; at < ifd + 2 + count * 12; at += 12) {
            if (number(at, 2) == tag)
                return Entry{at, int(number(at + 2, 2)), number(at + 4, 4)};
        }
        return Entry{};
    }

private:
    const QByteArray &m_data;
    const bool m_little;
    const bool m_readable;
};

bool isNumber(const Entry &entry)
{
    return entry.count == 1 && (entry.type == kShort || entry.type == kLong);
}

} // namespace

std::optional<QByteArray> ExifWithPixelSizeInPlace(const QByteArray &exif, QSize size)
{
    const TiffData tiff(exif);
    if (!tiff.readable())
        return std::nullopt;
    const std::optional<Entry> pointer = tiff.find(tiff.firstDirectory(), kExifIfdTag);
    if (!pointer)
        return std::nullopt;
    if (pointer->offset < 0)
        return exif; // no Exif directory: neither tag
    if (pointer->type != kLong || pointer->count != 1)
        return std::nullopt;
    const qint64 directory = tiff.number(pointer->offset + 8, 4);
    const std::optional<Entry> width = tiff.find(directory, kPixelXTag);
    const std::optional<Entry> height = tiff.find(directory, kPixelYTag);
    if (!width || !height)
        return std::nullopt;
    QByteArray edited = exif;
    for (const auto &[entry, side] : {std::pair{*width, size.width()}, {*height, size.height()}}) {
        if (entry.offset < 0)
            continue;
        if (!isNumber(entry) || side < 0 || (entry.type == kShort && side > 0xffff))
            return std::nullopt;
        const int bytes = entry.type == kShort ? 2 : 4;
        if (tiff.number(entry.offset + 8, bytes) != side)
            tiff.write(edited, entry.offset + 8, bytes, quint32(side));
    }
    return edited;
}
