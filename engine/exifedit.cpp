#include "engine/exifedit.h"

#include "engine/exiv2lock.h"

#include <exiv2/exiv2.hpp>

#include <optional>
#include <string>

namespace {

// The most an APP1 segment holds after "Exif\0\0".
constexpr std::size_t kMaxExifBytes = 65527;

const Exiv2::byte *bytesOf(const QByteArray &data)
{
    return reinterpret_cast<const Exiv2::byte *>(data.constData());
}

QByteArray blobBytes(const Exiv2::Blob &blob)
{
    if (blob.empty() || blob.size() > kMaxExifBytes)
        return {};
    return QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
}

struct DecodedExif
{
    Exiv2::ExifData data;
    Exiv2::ByteOrder byteOrder = Exiv2::invalidByteOrder;
};

std::optional<DecodedExif> decode(const QByteArray &exif)
{
    try {
        DecodedExif decoded;
        decoded.byteOrder = Exiv2::ExifParser::decode(decoded.data, bytesOf(exif),
                                                      static_cast<std::uint32_t>(exif.size()));
        if (decoded.byteOrder == Exiv2::invalidByteOrder)
            return std::nullopt;
        return decoded;
    } catch (const Exiv2::AnyError &) {
        return std::nullopt;
    }
}

// Sets the tag's value in its own type (a SHORT stays a SHORT); true if that changed it.
bool setNumber(Exiv2::ExifData &data, const char *key, int value)
{
    const auto found = data.findKey(Exiv2::ExifKey(key));
    if (found == data.end() || found->count() != 1 || found->toLong() == value)
        return false;
    found->setValue(std::to_string(value));
    return true;
}

// Writes in place when the edit fits there, so that everything else keeps its bytes.
QByteArray encodeOver(const QByteArray &exif, const DecodedExif &decoded)
{
    QByteArray copy(exif.constData(), exif.size());
    Exiv2::Blob blob;
    const Exiv2::WriteMethod method = Exiv2::ExifParser::encode(
        blob, reinterpret_cast<Exiv2::byte *>(copy.data()), static_cast<std::uint32_t>(copy.size()),
        decoded.byteOrder, decoded.data);
    return method == Exiv2::wmNonIntrusive ? copy : blobBytes(blob);
}

QByteArray encodeAnew(const DecodedExif &decoded)
{
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, decoded.byteOrder, decoded.data);
    return blobBytes(blob);
}

// What the Exif directory's pixel-size tags hold, read by walking two directories: exiv2's full
// decode of a camera's EXIF (maker notes and all) takes milliseconds, under a lock all workers
// share, to find out most often that nothing is to change. Absent tags read -1; nullopt when
// the data cannot be walked or a tag is of another shape, and exiv2 decides.
struct PixelSizeTags
{
    qint64 width = -1;
    qint64 height = -1;
};

class TiffWalk
{
public:
    explicit TiffWalk(const QByteArray &tiff)
        : m_data(tiff)
        , m_little(tiff.startsWith("II*\0"))
    {}

    std::optional<PixelSizeTags> pixelSize() const
    {
        if (!m_little && !m_data.startsWith("MM\0*"))
            return std::nullopt;
        const std::optional<Entry> exifPointer = find(number(4, 4), kExifIfdTag);
        if (!exifPointer)
            return std::nullopt;
        PixelSizeTags tags;
        if (exifPointer->offset < 0)
            return tags; // no Exif directory: neither tag
        if (exifPointer->type != kLong || exifPointer->count != 1)
            return std::nullopt;
        const qint64 exifIfd = number(exifPointer->offset + 8, 4);
        const std::optional<Entry> width = find(exifIfd, kPixelXTag);
        const std::optional<Entry> height = find(exifIfd, kPixelYTag);
        if (!width || !height || !valueOf(*width, tags.width) || !valueOf(*height, tags.height))
            return std::nullopt;
        return tags;
    }

private:
    static constexpr int kShort = 3;
    static constexpr int kLong = 4;
    static constexpr int kExifIfdTag = 0x8769;
    static constexpr int kPixelXTag = 0xa002;
    static constexpr int kPixelYTag = 0xa003;

    struct Entry
    {
        qint64 offset = -1; // of the entry; -1: the directory has no such tag
        int type = 0;
        qint64 count = 0;
    };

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

    bool valueOf(const Entry &entry, qint64 &value) const
    {
        if (entry.offset < 0)
            return true;
        if (entry.count != 1 || (entry.type != kShort && entry.type != kLong))
            return false;
        value = number(entry.offset + 8, entry.type == kShort ? 2 : 4);
        return true;
    }

    const QByteArray &m_data;
    const bool m_little;
};

// True when neither tag would change; `size` as the tags hold it.
bool pixelSizeHolds(const QByteArray &exif, QSize size)
{
    const std::optional<PixelSizeTags> tags = TiffWalk(exif).pixelSize();
    const auto holds = [](qint64 tag, int side) {
        return tag < 0 || tag == side;
    };
    return tags && holds(tags->width, size.width()) && holds(tags->height, size.height());
}

} // namespace

QByteArray ExifWithPixelSize(const QByteArray &exif, QSize size)
{
    if (pixelSizeHolds(exif, size))
        return exif;
    const auto lock = LockExiv2();
    std::optional<DecodedExif> decoded = decode(exif);
    if (!decoded)
        return exif;
    const bool width = setNumber(decoded->data, "Exif.Photo.PixelXDimension", size.width());
    const bool height = setNumber(decoded->data, "Exif.Photo.PixelYDimension", size.height());
    if (!width && !height)
        return exif;
    try {
        const QByteArray edited = encodeOver(exif, *decoded);
        return edited.isEmpty() ? exif : edited;
    } catch (const Exiv2::AnyError &) {
        return exif;
    }
}

QByteArray ExifWithoutLocation(const QByteArray &exif)
{
    const auto lock = LockExiv2();
    std::optional<DecodedExif> decoded = decode(exif);
    if (!decoded)
        return {};
    Exiv2::ExifData &data = decoded->data;
    for (auto it = data.begin(); it != data.end();) {
        if (it->groupName() == "GPSInfo" || it->key() == "Exif.Image.GPSTag")
            it = data.erase(it);
        else
            ++it;
    }
    try {
        return encodeAnew(*decoded);
    } catch (const Exiv2::AnyError &) {
        return {};
    }
}

QByteArray ExifOrientationOnly(const QByteArray &exif)
{
    const auto lock = LockExiv2();
    const std::optional<DecodedExif> decoded = decode(exif);
    if (!decoded)
        return {};
    const auto found = decoded->data.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (found == decoded->data.end())
        return {};
    DecodedExif orientation;
    orientation.byteOrder = decoded->byteOrder;
    orientation.data.add(*found);
    try {
        return encodeAnew(orientation);
    } catch (const Exiv2::AnyError &) {
        return {};
    }
}

QByteArray ExifWithOrientation(const QByteArray &exif, int orientation)
{
    const auto lock = LockExiv2();
    std::optional<DecodedExif> decoded = decode(exif);
    if (!decoded || !setNumber(decoded->data, "Exif.Image.Orientation", orientation))
        return exif;
    try {
        const QByteArray edited = encodeOver(exif, *decoded);
        return edited.isEmpty() ? exif : edited;
    } catch (const Exiv2::AnyError &) {
        return exif;
    }
}

QByteArray ExifOfOrientation(int orientation)
{
    const auto lock = LockExiv2();
    DecodedExif decoded;
    decoded.byteOrder = Exiv2::bigEndian;
    decoded.data["Exif.Image.Orientation"] = static_cast<std::uint16_t>(orientation);
    try {
        return encodeAnew(decoded);
    } catch (const Exiv2::AnyError &) {
        return {};
    }
}
