// The metadata options through the built program, on several workers at once: exiv2 keeps
// global state, so the pictures are edited side by side on purpose.

#include "compressprogram.h"
#include "testimages.h"
#include "tests/common/gpsmetadata.h"

using namespace gpsmetadata;
using namespace testimages;

namespace {

// Takes the length from the array type, so zeros inside the literal survive: "Exif\0\0" has N = 7
// and gives 6 bytes, losing only the closing zero. A plain conversion from const char * would stop
// at the first zero.
template<std::size_t N>
QByteArray bytes(const char (&literal)[N])
{
    return QByteArray(literal, N - 1);
}

// A small photo with Exif, XMP and a comment. The seed changes both pixels and comment, so the
// eight photos differ.
QByteArray photo(int seed)
{
    JpegOptions options;
    options.markers = {{0xE1, bytes("Exif\0\0") + kExif},
                       {0xE1, bytes("http://ns.adobe.com/xap/1.0/\0") + kXmp},
                       {0xFE, "comment " + QByteArray::number(seed)}};
    return EncodeJpeg(PhotoPixels(48, 32, 3, unsigned(seed)), 48, 32, options);
}

// Inside this class `bytes` means the fixture's file reader, which hides the template above.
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
            // Joins all header segments, so one contains() covers Exif, XMP and comment together.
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
        // Neither Exif nor XMP may still mention GPS.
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
        // In little-endian order: tag 0x0112, type 3 for a short, count 1, value 6.
        EXPECT_TRUE(header.contains(QByteArray::fromHex("1201030001000000060000")))
            << "orientation 6, as a short in the block's own byte order";
    }
}

TEST_F(MetadataOptions, ByDefaultEveryKindIsKept)
{
    for (const QByteArray &header : results({})) {
        EXPECT_TRUE(header.contains(kLatitudeSeconds));
        // The XMP packet must come through byte for byte.
        EXPECT_TRUE(header.contains(kXmp));
        EXPECT_TRUE(header.contains("comment "));
    }
}

} // namespace
