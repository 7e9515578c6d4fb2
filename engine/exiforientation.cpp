/*
 * Finds the orientation by walking the first TIFF directory by hand, without exiv2. The APP1 form
 * strips its six-byte prefix and hands the rest to the TIFF form, which reads through a
 * bounds-checked reader. Whatever cannot be read ends as 1, so callers need no error path.
 */
#include "engine/exiforientation.h"

#include <cstring>

namespace {

constexpr char kExif[] = "Exif\0"; // with its terminator: six bytes
constexpr qsizetype kTiffStart = sizeof kExif;
constexpr int kOrientationTag = 0x0112;
constexpr int kShortType = 3;

// Reads the TIFF data's integers in its own byte order; out of range reads give 0.
class TiffReader
{
public:
    explicit TiffReader(QByteArrayView tiff)
        : m_data(reinterpret_cast<const unsigned char *>(tiff.data()))
        , m_size(tiff.size())
        , m_bigEndian(m_size >= 2 && m_data[0] == 'M')
    {}

    bool valid() const
    {
        return m_size >= 8 &&
               (std::memcmp(m_data, "II*\0", 4) == 0 || std::memcmp(m_data, "MM\0*", 4) == 0);
    }
    quint32 u16(qint64 at) const { return quint32(read(at, 2)); }
    quint32 u32(qint64 at) const { return quint32(read(at, 4)); }
    qint64 size() const { return m_size; }

private:
    quint64 read(qint64 at, int bytes) const
    {
        // Offsets are 64-bit, so even the largest 32-bit offset in a file plus an entry's length
        // cannot wrap around this check.
        if (at < 0 || at + bytes > m_size)
            return 0;
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i) {
            // The bytes 01 12 read as 0x0112 in big-endian data and as 0x1201 in little-endian
            // data.
            const int shift = m_bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
            value |= quint64(m_data[at + i]) << shift;
        }
        return value;
    }

    const unsigned char *m_data;
    qint64 m_size;
    bool m_bigEndian;
};

} // namespace

int TiffOrientation(QByteArrayView tiff)
{
    const TiffReader reader(tiff);
    if (!reader.valid())
        return 1;
    const qint64 ifd = reader.u32(4);
    const qint64 entries = reader.u16(ifd);
    // Entries are 12 bytes each after a 2-byte count: with the directory at 8 they start at 10,
    // 22, 34. A count larger than the data ends at the last whole entry.
    for (qint64 i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= reader.size(); ++i) {
        const qint64 entry = ifd + 2 + 12 * i;
        if (reader.u16(entry) != kOrientationTag)
            continue;
        // A SHORT fills the first two bytes of the four-byte value field in either byte order.
        const quint32 value = reader.u16(entry + 8);
        const bool usable = reader.u16(entry + 2) == kShortType && value >= 1 && value <= 8;
        // The first orientation entry decides; an unusable one gives 1 and no later entry is
        // tried.
        return usable ? int(value) : 1;
    }
    return 1;
}

int ExifOrientation(const QByteArray &app1)
{
    if (app1.size() < kTiffStart || std::memcmp(app1.constData(), kExif, kTiffStart) != 0)
        return 1;
    return TiffOrientation(QByteArrayView(app1).sliced(kTiffStart));
}
