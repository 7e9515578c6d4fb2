#pragma once

#include <QByteArray>

// A photo's EXIF and XMP holding a position, for the tests of what the program carries over.
namespace gpsmetadata {

// A little-endian EXIF block: maker "Cam", orientation 6, pixel sizes 4000 x 3000, and a
// latitude whose seconds (4711/100) are its last eight bytes.
inline const QByteArray kExif = QByteArray::fromHex(
    "49492a000800000004000f0102000400000043616d0012010300010000000600000069870400010000003e"
    "00000025880400010000005c00000000000000020002a0030001000000a00f000003a0040001000000b80b"
    "000000000000020001000200020000004e00000002000500030000007a0000000000000034000000010000"
    "001f000000010000006712000064000000");
inline const QByteArray kLatitudeSeconds = kExif.right(8);
// The orientation entry, 6, as the block's byte order writes it.
inline const QByteArray kOrientation6 = QByteArray::fromHex("1201030001000000060000");

// A position beside a copyright.
inline const QByteArray kXmp =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
    "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
    "xmlns:exif='http://ns.adobe.com/exif/1.0/' xmlns:dc='http://purl.org/dc/elements/1.1/' "
    "exif:GPSLatitude='52,31.8N'><dc:rights><rdf:Alt><rdf:li xml:lang='x-default'>(c) "
    "Me</rdf:li></rdf:Alt></dc:rights></rdf:Description></rdf:RDF></x:xmpmeta>";

} // namespace gpsmetadata
