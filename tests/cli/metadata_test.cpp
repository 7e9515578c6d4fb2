// The metadata options through the built program, on several workers at once: exiv2 keeps
// global state, so the pictures are edited side by side on purpose.

#include "compressprogram.h"
#include "testimages.h"

using namespace testimages;

namespace {

template<std::size_t N>
QByteArray bytes(const char (&literal)[N])
{
    return QByteArray(literal, N - 1);
}

// A little-endian block: maker, orientation 6, pixel sizes, and a latitude whose seconds
// (4711/100) are the last eight bytes.
const QByteArray kExif = QByteArray::fromHex(
    "49492a000800000004000f0102000400000043616d0012010300010000000600000069870400010000003e"
    "00000025880400010000005c00000000000000020002a0030001000000a00f000003a0040001000000b80b"
    "000000000000020001000200020000004e00000002000500030000007a0000000000000034000000010000"
    "001f000000010000006712000064000000");
const QByteArray kLatitudeSeconds = kExif.right(8);

const QByteArray kXmp =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
    "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
    "xmlns:exif='http://ns.adobe.com/exif/1.0/' xmlns:dc='http://purl.org/dc/elements/1.1/' "
    "exif:GPSLatitude='52,31.8N'><dc:rights><rdf:Alt><rdf:li xml:lang='x-default'>(c) "
    "Me</rdf:li></rdf:Alt></dc:rights></rdf:Description></rdf:RDF></x:xmpmeta>";

QByteArray photo(int seed)
{
    JpegOptions options;
    options.markers = {{0xE1, bytes("Exif\0\0") + kExif},
                       {0xE1, bytes("http://ns.adobe.com/xap/1.0/\0") + kXmp},
                       {0xFE, "comment " + QByteArray::number(seed)}};
    return EncodeJpeg(PhotoPixels(48, 32, 3, unsigned(seed)), 48, 32, options);
}

class MetadataOptions : public CompressProgram
{
protected:
    // Eight photos compressed with `options` on four workers; the header of each result.
    std::vector<QByteArray> results(QStringList options)
    {
        for (int i = 0; i < 8; ++i)
            file(QStringLiteral("p%1.jpg").arg(i), photo(i));
        options << QStringLiteral("-j") << QStringLiteral("4") << QStringLiteral("--no-backup")
                << path(QString());
        const Outcome outcome = run(options);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
        std::vector<QByteArray> headers;
        for (int i = 0; i < 8; ++i) {
            QByteArray header;
            for (const Segment &segment : HeaderSegments(bytes(QStringLiteral("p%1.jpg").arg(i))))
                header += segment.data;
            headers.push_back(header);
        }
        return headers;
    }
};

TEST_F(MetadataOptions, StripLocationTakesThePositionOutOfEveryPictureAndKeepsTheRest)
{
    for (const QByteArray &header : results({QStringLiteral("--strip-location")})) {
        EXPECT_FALSE(header.contains(kLatitudeSeconds));
        EXPECT_FALSE(header.contains("GPS"));
        EXPECT_TRUE(header.contains("Cam"));
        EXPECT_TRUE(header.contains("(c) Me"));
        EXPECT_TRUE(header.contains("comment "));
    }
}

TEST_F(MetadataOptions, StripAllKeepsOnlyTheOrientation)
{
    for (const QByteArray &header : results({QStringLiteral("--strip-all")})) {
        EXPECT_FALSE(header.contains(kLatitudeSeconds));
        EXPECT_FALSE(header.contains("Cam"));
        EXPECT_FALSE(header.contains("xmpmeta"));
        EXPECT_FALSE(header.contains("comment "));
        EXPECT_TRUE(header.contains(QByteArray::fromHex("1201030001000000060000")))
            << "orientation 6, as a short in the block's own byte order";
    }
}

TEST_F(MetadataOptions, ByDefaultEveryKindIsKept)
{
    for (const QByteArray &header : results({})) {
        EXPECT_TRUE(header.contains(kLatitudeSeconds));
        EXPECT_TRUE(header.contains(kXmp));
        EXPECT_TRUE(header.contains("comment "));
    }
}

} // namespace
