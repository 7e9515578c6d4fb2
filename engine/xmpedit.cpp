#include "engine/xmpedit.h"

#include "engine/exiv2lock.h"

#include <QCryptographicHash>

#include <exiv2/exiv2.hpp>

#include <string>

namespace {

constexpr char kGpsPrefix[] = "Xmp.exif.GPS";

// The packet without its GPS properties; `packet` itself when it has none, empty when it
// cannot be read.
QByteArray withoutGps(const QByteArray &packet)
{
    if (!packet.contains("GPS"))
        return packet; // no property of that name can be in it
    Exiv2::XmpData data;
    if (Exiv2::XmpParser::decode(data, packet.toStdString()) != 0)
        return {};
    bool erased = false;
    for (auto it = data.begin(); it != data.end();) {
        if (it->key().rfind(kGpsPrefix, 0) == 0) {
            it = data.erase(it);
            erased = true;
        } else {
            ++it;
        }
    }
    if (!erased)
        return packet;
    std::string edited;
    if (Exiv2::XmpParser::encode(edited, data, Exiv2::XmpParser::useCompactFormat, 1) != 0)
        return {};
    return QByteArray::fromStdString(edited);
}

QByteArray strippedOrNothing(const QByteArray &packet)
{
    try {
        return withoutGps(packet);
    } catch (const Exiv2::AnyError &) {
        return {};
    }
}

} // namespace

void StripXmpLocation(PictureMetadata &metadata)
{
    const auto lock = LockExiv2();
    metadata.xmp = strippedOrNothing(metadata.xmp);
    const QByteArray extended = strippedOrNothing(metadata.extendedXmp);
    if (metadata.xmp.isEmpty() || extended.isEmpty()) {
        metadata.extendedXmp.clear();
        metadata.extendedXmpGuid.clear();
        return;
    }
    if (extended == metadata.extendedXmp)
        return;
    const QByteArray guid =
        QCryptographicHash::hash(extended, QCryptographicHash::Md5).toHex().toUpper();
    if (!metadata.extendedXmpGuid.isEmpty())
        metadata.xmp.replace(metadata.extendedXmpGuid, guid);
    metadata.extendedXmp = extended;
    metadata.extendedXmpGuid = guid;
}
