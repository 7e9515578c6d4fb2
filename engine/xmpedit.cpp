#include "engine/xmpedit.h"

#include "engine/exiv2lock.h"

#include <QCryptographicHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <exiv2/exiv2.hpp>

#include <string>

namespace {

constexpr char kGpsPrefix[] = "Xmp.exif.GPS";
constexpr QStringView kExifNamespace = u"http://ns.adobe.com/exif/1.0/";

bool isGps(QStringView namespaceUri, QStringView name)
{
    return namespaceUri == kExifNamespace && name.startsWith(u"GPS");
}

// A start element as it was, its namespace declarations included, but for its GPS attributes.
void writeStartElement(const QXmlStreamReader &in, QXmlStreamWriter &out)
{
    out.writeStartElement(in.qualifiedName().toString());
    for (const QXmlStreamNamespaceDeclaration &declaration : in.namespaceDeclarations()) {
        const QString prefix = declaration.prefix().toString();
        out.writeAttribute(prefix.isEmpty() ? QStringLiteral("xmlns") : "xmlns:" + prefix,
                           declaration.namespaceUri().toString());
    }
    for (const QXmlStreamAttribute &attribute : in.attributes()) {
        if (!isGps(attribute.namespaceUri(), attribute.name()))
            out.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
    }
}

// For a packet the XMP toolkit refuses (real ones hold a property twice): the packet copied
// token by token but for its GPS properties; empty when it is no well-formed XML either.
QByteArray streamedWithoutGps(const QByteArray &packet)
{
    QXmlStreamReader in(packet.left(packet.lastIndexOf('>') + 1)); // NUL padding is no XML
    QByteArray edited;
    QXmlStreamWriter out(&edited);
    int skipped = 0; // the depth inside a GPS property being left out
    while (!in.atEnd()) {
        in.readNext();
        if (skipped > 0)
            skipped += in.isStartElement() ? 1 : in.isEndElement() ? -1 : 0;
        else if (in.isStartElement() && isGps(in.namespaceUri(), in.name()))
            skipped = 1;
        else if (in.isStartElement())
            writeStartElement(in, out);
        else if (!in.isStartDocument() && !in.isEndDocument())
            out.writeCurrentToken(in);
    }
    return in.hasError() ? QByteArray() : edited;
}

// The packet without its GPS properties; `packet` itself when it has none, empty when it
// cannot be read.
QByteArray withoutGps(const QByteArray &packet)
{
    if (!packet.contains("GPS"))
        return packet; // no property of that name can be in it
    Exiv2::XmpData data;
    if (Exiv2::XmpParser::decode(data, packet.toStdString()) != 0)
        return streamedWithoutGps(packet);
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
