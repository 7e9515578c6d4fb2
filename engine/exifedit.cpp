/*
 * Edits EXIF blocks by decoding them into exiv2's tag list, changing tags and encoding the list
 * again. Every public function takes the lock before its first exiv2 call and holds it until it
 * returns. Changes of a number go through editedOr, which falls back to the block as it came;
 * blocks built from selected tags go through encodeAnew, where failure ends in an empty result.
 * The helpers take no lock themselves and rely on the caller's.
 */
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

// An empty result stands for both nothing to write and too much: a blob of 65528 bytes is refused,
// one of 65527 passes.
QByteArray blobBytes(const Exiv2::Blob &blob)
{
    if (blob.empty() || blob.size() > kMaxExifBytes)
        return {};
    return QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
}

struct DecodedExif
{
    // The byte order travels with the tags so that a block is written back in the order it was
    // read in.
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
    // A value with several components is left alone, as setting it would replace them all with one
    // number. An equal value also returns false, which spares the caller the encoding.
    if (found == data.end() || found->count() != 1 || found->toLong() == value)
        return false;
    found->setValue(std::to_string(value));
    return true;
}

// Writes in place when the edit fits there, so that everything else keeps its bytes.
QByteArray encodeOver(const QByteArray &exif, const DecodedExif &decoded)
{
    // exiv2 writes into the buffer it is given, so it gets a deep copy and the caller's block
    // stays intact. After a non-intrusive write the result is in this copy; otherwise the rebuilt
    // block is in the blob.
    QByteArray copy(exif.constData(), exif.size());
    Exiv2::Blob blob;
    const Exiv2::WriteMethod method = Exiv2::ExifParser::encode(
        blob, reinterpret_cast<Exiv2::byte *>(copy.data()), static_cast<std::uint32_t>(copy.size()),
        decoded.byteOrder, decoded.data);
    return method == Exiv2::wmNonIntrusive ? copy : blobBytes(blob);
}

// The block edited, or as it came where exiv2 cannot write the edit.
QByteArray editedOr(const QByteArray &exif, const DecodedExif &decoded)
{
    try {
        const QByteArray edited = encodeOver(exif, decoded);
        // Empty here means the rebuilt block is over the segment limit or has no content; the
        // unedited block is then kept.
        return edited.isEmpty() ? exif : edited;
    } catch (const Exiv2::AnyError &) {
        return exif;
    }
}

QByteArray encodeAnew(const DecodedExif &decoded)
{
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, decoded.byteOrder, decoded.data);
    return blobBytes(blob);
}

} // namespace

QByteArray ExifWithPixelSize(const QByteArray &exif, QSize size)
{
    const auto lock = LockExiv2();
    std::optional<DecodedExif> decoded = decode(exif);
    if (!decoded)
        return exif;
    const bool width = setNumber(decoded->data, "Exif.Photo.PixelXDimension", size.width());
    const bool height = setNumber(decoded->data, "Exif.Photo.PixelYDimension", size.height());
    // Both numbers are set before this test, so a change to either one is enough to encode.
    if (!width && !height)
        return exif;
    return editedOr(exif, *decoded);
}

QByteArray ExifWithoutLocation(const QByteArray &exif)
{
    const auto lock = LockExiv2();
    std::optional<DecodedExif> decoded = decode(exif);
    if (!decoded)
        return {};
    Exiv2::ExifData &data = decoded->data;
    for (auto it = data.begin(); it != data.end();) {
        // Erasing returns the iterator to the next tag, so the loop advances by itself only when
        // it keeps one.
        if (it->groupName() == "GPSInfo" || it->key() == "Exif.Image.GPSTag")
            it = data.erase(it);
        else
            ++it;
    }
    try {
        // The encoder gets only the remaining tags, not the old block, so no bytes of the removed
        // ones can be carried over. On failure the result is empty rather than the input, which
        // still holds them.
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
    // The tag is copied as it was read, with its type and value unchecked.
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
    return editedOr(exif, *decoded);
}

QByteArray ExifOfOrientation(int orientation)
{
    const auto lock = LockExiv2();
    DecodedExif decoded;
    // With no source block to follow, a byte order has to be chosen, since the default is the
    // invalid one.
    decoded.byteOrder = Exiv2::bigEndian;
    // The 16-bit type makes exiv2 create the tag as a SHORT, the type EXIF gives to the
    // orientation.
    decoded.data["Exif.Image.Orientation"] = static_cast<std::uint16_t>(orientation);
    try {
        return encodeAnew(decoded);
    } catch (const Exiv2::AnyError &) {
        return {};
    }
}
