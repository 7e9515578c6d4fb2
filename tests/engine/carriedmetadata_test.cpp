/*
 * Checks which metadata a compressed JPEG carries over from its source, and how that metadata is
 * edited on the way: position removed, pixel sizes updated, orientation kept. Most tests build a
 * PictureMetadata, send it through a real compression with carriedThrough and compare what is read
 * back from the result. The tests with damaged or unusual packets call CarriedMetadata directly,
 * without making a picture. The main XMP packet names its extended packet by an MD5 digest, so the
 * sample packets are built in that order and the digest is checked again after editing.
 */
#include "engine/carriedmetadata.h"

#include "engine/compressimage.h"
#include "engine/jpegmarkers.h"
#include "testimages.h"
#include "tests/common/tempfolder.h"

#include <QCryptographicHash>
#include <QXmlStreamReader>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>

using namespace testimages;

namespace {

// Taking the length from the array keeps zero bytes inside the literal, where a plain C string
// would end at the first one. N - 1 leaves out the terminating zero.
template<std::size_t N>
QByteArray bytes(const char (&literal)[N])
{
    return QByteArray(literal, N - 1);
}

// A camera's block: orientation, maker, pixel sizes claiming 4000 x 3000 (one SHORT, one
// LONG, as cameras write either), and a position.
QByteArray cameraExif(Exiv2::ByteOrder order = Exiv2::littleEndian)
{
    Exiv2::ExifData data;
    data["Exif.Image.Make"] = "Camera";
    data["Exif.Image.Orientation"] = std::uint16_t(6);
    // The C++ type of the assigned value sets the tag's type: 16 bits give Short and 32 bits give
    // Long, which the test of the pixel sizes relies on.
    data["Exif.Photo.PixelXDimension"] = std::uint16_t(4000);
    data["Exif.Photo.PixelYDimension"] = std::uint32_t(3000);
    data["Exif.Photo.DateTimeOriginal"] = "2026:12:24 18:00:00";
    data["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    Exiv2::URationalValue latitude;
    latitude.read("52/1 31/1 4711/100");
    data.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), &latitude);
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, order, data);
    return QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
}

// The latitude's seconds, 4711/100, as a little-endian rational: no block without the position
// holds these bytes.
const QByteArray kLatitudeSeconds = QByteArray::fromHex("6712000064000000");

// Maps each tag's key to its type and value in one string, such as "Short 6", so that comparing
// two maps also catches a value that was rewritten in another type.
std::map<std::string, std::string> exifTags(const QByteArray &exif)
{
    Exiv2::ExifData data;
    Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte *>(exif.constData()),
                              std::uint32_t(exif.size()));
    std::map<std::string, std::string> tags;
    for (const Exiv2::Exifdatum &datum : data)
        tags[datum.key()] = datum.typeName() + std::string(" ") + datum.toString();
    return tags;
}

// The properties start inside the open rdf:Description tag: a caller writes attributes first, then
// the closing '>', then any elements.
QByteArray xmpPacket(const QByteArray &properties)
{
    return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
           "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
           "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
           "rdf:about='' xmlns:exif='http://ns.adobe.com/exif/1.0/' "
           "xmlns:dc='http://purl.org/dc/elements/1.1/' "
           "xmlns:xmpNote='http://ns.adobe.com/xmp/note/' " +
           properties + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

// The position both as an attribute and as an element, beside a copyright; the extended packet
// holds another part of it beside a caption.
const QByteArray kExtendedXmp = xmpPacket(
    "exif:GPSLongitude='13,24.5E'><dc:description><rdf:Alt><rdf:li xml:lang='x-default'>A "
    "caption</rdf:li></rdf:Alt></dc:description>");
// The digest is taken over the extended packet's exact bytes and written as 32 upper-case hex
// digits. The main packet embeds it, so these three constants must stay in this order.
const QByteArray kGuid =
    QCryptographicHash::hash(kExtendedXmp, QCryptographicHash::Md5).toHex().toUpper();
const QByteArray kMainXmp =
    xmpPacket("exif:GPSLatitude='52,31.8N' xmpNote:HasExtendedXMP='" + kGuid +
              "'><exif:GPSAltitude>34/1</exif:GPSAltitude><dc:rights><rdf:Alt><rdf:li "
              "xml:lang='x-default'>(c) A photographer</rdf:li></rdf:Alt></dc:rights>");

PictureMetadata everyKind()
{
    PictureMetadata metadata;
    metadata.exif = cameraExif();
    // An ICC header is 128 bytes long, with the colour space at offset 16 and the signature "acsp"
    // at offset 36. The 300 bytes behind it are mere filler, which is enough for a profile that is
    // only copied and compared.
    QByteArray profile(128, '\0');
    profile.replace(16, 4, "RGB ");
    profile.replace(36, 4, "acsp");
    metadata.icc = profile + QByteArray(300, 'p');
    metadata.xmp = kMainXmp;
    metadata.extendedXmp = kExtendedXmp;
    metadata.extendedXmpGuid = kGuid;
    metadata.iptc = bytes("8BIM\x04\x04\0\0\0\0\0\x0c\x1c\x02\x74\0\x08(c) Me!!");
    metadata.comments = {"a comment"};
    return metadata;
}

// Compresses a 64 x 48 picture carrying `metadata` and reads back what its result carries.
PictureMetadata carriedThrough(const PictureMetadata &metadata, const CompressionJob &job)
{
    TempFolder sandbox;
    JpegOptions options;
    // The metadata enters the source picture as ready-made marker segments, so the compression has
    // to find it by reading the file.
    for (const JpegSegment &segment : JpegMetadataSegments(metadata))
        options.markers.push_back({segment.marker, segment.data});
    const QString file = sandbox.write(QStringLiteral("photo.jpg"), MakeJpeg(64, 48, options));
    CompressionJob noBackup = job;
    noBackup.NoBackup = true;
    // The result takes the source's place under the same name, which is why photo.jpg is read
    // again below.
    EXPECT_TRUE(Compress(file, noBackup, {}).ok());
    const QByteArray result = sandbox.read(QStringLiteral("photo.jpg"));
    // Lets the reader, which wants a FILE, work on bytes in memory. The cast is harmless because
    // the stream is opened for reading only. The stream is declared after the bytes it uses, so it
    // is closed before they are freed.
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> in(
        fmemopen(const_cast<char *>(result.constData()), std::size_t(result.size()), "rb"),
        std::fclose);
    return ReadJpegMetadata(in.get());
}

// The kinds are Keep flags joined by |, and 0 keeps none of them.
CompressionJob jobOf(unsigned kinds, bool stripLocation = false)
{
    CompressionJob job;
    job.KeepMetadata = kinds;
    job.StripLocation = stripLocation;
    return job;
}

// Which kinds came through: 'E' the whole EXIF, 'o' the orientation alone, then X(MP),
// extended (x), I(PTC), C(olour profile), comments (#).
std::string kindsIn(const PictureMetadata &metadata)
{
    std::string kinds;
    const auto tags = exifTags(metadata.exif);
    // One tag that is the orientation gives 'o', and anything else in a block that is not empty
    // gives 'E'. So 'E' alone does not prove that every tag survived; the tests below compare the
    // tags themselves.
    if (!metadata.exif.isEmpty())
        kinds += tags.size() == 1 && tags.count("Exif.Image.Orientation") ? 'o' : 'E';
    kinds += metadata.xmp.isEmpty() ? "" : "X";
    kinds += metadata.extendedXmp.isEmpty() ? "" : "x";
    kinds += metadata.iptc.isEmpty() ? "" : "I";
    kinds += metadata.icc.isEmpty() ? "" : "C";
    kinds += metadata.comments.isEmpty() ? "" : "#";
    return kinds;
}

struct KindCase
{
    // Some names hold spaces, which test names may not, so the tests are numbered and this text
    // appears only when a case is printed.
    const char *name;
    CompressionJob job;
    std::string kinds;
};

void PrintTo(const KindCase &c, std::ostream *os)
{
    *os << c.name;
}

class KindTest : public testing::TestWithParam<KindCase>
{};

// The string of kinds settles what is present and what is missing. The guarded checks then compare
// the contents of those that came through, with IPTC, profile and comments expected unchanged.
TEST_P(KindTest, CarriesTheKindsTheJobKeepsAndTheOrientationAlways)
{
    const PictureMetadata carried = carriedThrough(everyKind(), GetParam().job);
    EXPECT_EQ(kindsIn(carried), GetParam().kinds);
    if (!carried.exif.isEmpty()) {
        EXPECT_EQ(exifTags(carried.exif)["Exif.Image.Orientation"], "Short 6");
    }
    if (!carried.iptc.isEmpty()) {
        EXPECT_EQ(carried.iptc, everyKind().iptc);
    }
    if (!carried.icc.isEmpty()) {
        EXPECT_EQ(carried.icc, everyKind().icc);
    }
    if (!carried.comments.isEmpty()) {
        EXPECT_EQ(carried.comments, everyKind().comments);
    }
}

// A job that drops EXIF still yields 'o', because without its orientation the picture would be
// shown turned the wrong way. KeepXmp governs both packets, so X and x come and go together.
// Stripping the location removes no kind as a whole: its row expects the same string as the
// default.
INSTANTIATE_TEST_SUITE_P(
    CarriedMetadata, KindTest,
    testing::Values(KindCase{"default", CompressionJob{}, "EXxIC#"},
                    KindCase{"location stripped", jobOf(KeepAllMetadata, true), "EXxIC#"},
                    KindCase{"everything stripped", jobOf(KeepIcc), "oC"},
                    KindCase{"everything and the profile stripped", jobOf(0), "o"},
                    KindCase{"the profile stripped", jobOf(KeepAllMetadata & ~KeepIcc), "EXxI#"},
                    KindCase{"XMP and comments kept", jobOf(KeepXmp | KeepComments), "oXx#"},
                    KindCase{"EXIF and IPTC kept", jobOf(KeepExif | KeepIptc), "EI"}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

TEST(CarriedMetadataTest, PositionGoesFromExifAndXmpAndNothingElseDoes)
{
    const PictureMetadata kept = carriedThrough(everyKind(), CompressionJob{});
    const PictureMetadata stripped = carriedThrough(everyKind(), jobOf(KeepAllMetadata, true));

    EXPECT_TRUE(kept.exif.contains(kLatitudeSeconds));
    // Searching the raw bytes also finds a position that is left in the block without any tag
    // pointing to it, which decoding the tags would miss.
    EXPECT_FALSE(stripped.exif.contains(kLatitudeSeconds));
    // Pointers to the sub-directories move: what they point at counts.
    const auto offsets = [](const auto &tag) {
        // Their values are offsets within the block, which change when the position is taken out.
        return tag.first == "Exif.Image.ExifTag" || tag.first == "Exif.Image.GPSTag";
    };
    // What should be left is worked out from the unstripped result: all its tags but those of the
    // position and the two pointers.
    auto expectedTags = exifTags(kept.exif);
    std::erase_if(expectedTags, [&offsets](const auto &tag) {
        return tag.first.starts_with("Exif.GPSInfo.") || offsets(tag);
    });
    auto strippedTags = exifTags(stripped.exif);
    // Exactly one pointer may be erased here. Two would mean that the stripped block still points
    // to a GPS directory.
    EXPECT_EQ(std::erase_if(strippedTags, offsets), 1u) << "the pointer to the Exif IFD stays";
    EXPECT_EQ(strippedTags, expectedTags);
    EXPECT_EQ(expectedTags.count("Exif.Image.Make"), 1u);

    // Without stripping, both packets must come back byte for byte.
    EXPECT_EQ(kept.xmp, kMainXmp);
    EXPECT_EQ(kept.extendedXmp, kExtendedXmp);
    for (const QByteArray &packet : {stripped.xmp, stripped.extendedXmp})
        EXPECT_FALSE(packet.contains("GPS")) << packet.toStdString();
    EXPECT_TRUE(stripped.xmp.contains("(c) A photographer"));
    EXPECT_TRUE(stripped.extendedXmp.contains("A caption"));
    // Removing the position changes the extended packet and with it the digest, so the identifier
    // and the main packet's reference must both follow. With the old one, a reader could not match
    // the two packets.
    const QByteArray guid =
        QCryptographicHash::hash(stripped.extendedXmp, QCryptographicHash::Md5).toHex().toUpper();
    EXPECT_EQ(stripped.extendedXmpGuid, guid);
    EXPECT_TRUE(stripped.xmp.contains(guid)) << "the main packet names its new extended packet";
}

// Runs the same block in both byte orders, once at the picture's own 64 x 48 and once stretched to
// 32 x 24.
TEST(CarriedMetadataTest, PixelSizesBecomeTheResultsInTheirOwnTypesAndNothingElseMoves)
{
    CompressionJob stretched;
    stretched.KeepSize = false;
    stretched.Width = 32;
    stretched.Height = 24;
    for (const Exiv2::ByteOrder order : {Exiv2::littleEndian, Exiv2::bigEndian}) {
        SCOPED_TRACE(order == Exiv2::littleEndian ? "little-endian" : "big-endian");
        PictureMetadata metadata = everyKind();
        metadata.exif = cameraExif(order);
        const QByteArray original = metadata.exif;

        const QByteArray kept = carriedThrough(metadata, CompressionJob{}).exif;
        const QByteArray resized = carriedThrough(metadata, stretched).exif;

        auto tags = exifTags(kept);
        EXPECT_EQ(tags["Exif.Photo.PixelXDimension"], "Short 64");
        EXPECT_EQ(tags["Exif.Photo.PixelYDimension"], "Long 48");
        tags = exifTags(resized);
        EXPECT_EQ(tags["Exif.Photo.PixelXDimension"], "Short 32");
        EXPECT_EQ(tags["Exif.Photo.PixelYDimension"], "Long 24");
        ASSERT_EQ(resized.size(), original.size()) << "edited in place";
        // 4000 is 0x0FA0 and 32 is 0x0020, so both bytes of the Short differ; 3000 is 0x0BB8 and
        // 24 is 0x0018, so two of the Long's four bytes differ. That makes the limit of 4, and any
        // other edit in the block would exceed it.
        qsizetype differing = 0;
        for (qsizetype i = 0; i < original.size(); ++i)
            differing += original[i] != resized[i];
        EXPECT_LE(differing, 4) << "only the bytes of the two values change";
        // This block already states 64 x 48, the size of the result, so a second pass has nothing
        // to change.
        metadata.exif = kept;
        EXPECT_EQ(carriedThrough(metadata, CompressionJob{}).exif, kept) << "sizes that hold";
    }
}

// With no pixel sizes to correct, the block must not be encoded anew, nor may the missing tags be
// added.
TEST(CarriedMetadataTest, ExifWithoutPixelSizesIsCarriedByteForByte)
{
    PictureMetadata metadata;
    metadata.exif = bytes("MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0");
    EXPECT_EQ(carriedThrough(metadata, CompressionJob{}).exif, metadata.exif);
}

// Photo managers write packets with a property twice, which exiv2's XMP toolkit refuses.
TEST(CarriedMetadataTest, APacketTheToolkitRefusesLosesOnlyItsPosition)
{
    PictureMetadata metadata;
    // The position comes as an attribute and as an element with nested children, so removing it
    // has to take the whole element. ExposureTime shares the exif prefix and must stay, so the
    // prefix alone cannot decide what goes.
    metadata.xmp = xmpPacket("exif:GPSLatitude='52,31.8N' xmpNote:Note='kept'><xmp:Rating "
                             "xmlns:xmp='http://ns.adobe.com/xap/1.0/'>5</xmp:Rating><xmp:Rating "
                             "xmlns:xmp='http://ns.adobe.com/xap/1.0/'>5</xmp:Rating>"
                             "<exif:GPSAltitude><rdf:Seq><rdf:li>34/1</rdf:li></rdf:Seq>"
                             "</exif:GPSAltitude><exif:ExposureTime>1/60</exif:ExposureTime>");
    const QByteArray stripped =
        CarriedMetadata(metadata, jobOf(KeepAllMetadata, true), QSize(64, 48)).xmp;

    EXPECT_FALSE(stripped.contains("GPS")) << stripped.toStdString();
    // The source has single quotes and the result is expected with double ones: the packet is
    // written anew, yet both copies of the rating must survive.
    EXPECT_EQ(stripped.count("<xmp:Rating xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">5<"), 2)
        << stripped.toStdString();
    EXPECT_TRUE(stripped.contains("xmpNote:Note=\"kept\""));
    EXPECT_TRUE(stripped.contains("<exif:ExposureTime>1/60</exif:ExposureTime>"));
    EXPECT_TRUE(stripped.startsWith("<?xpacket begin="));
    // Reads to the end, because an error in the XML shows only once the reader gets to it. This
    // proves that the edited packet is still well-formed.
    QXmlStreamReader reader(stripped);
    while (!reader.atEnd())
        reader.readNext();
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
}

// Cut-off and damaged blocks and packets must neither crash the editing nor let a position
// through when it is to go.
TEST(CarriedMetadataTest, DamagedMetadataIsEditedSafely)
{
    const PictureMetadata whole = everyKind();
    // Cuts the EXIF block after every possible byte, from nothing to the whole. The main packet is
    // cut in proportion, so it is whole in the last round too, while the extended packet is cut at
    // the same byte count as the EXIF block.
    for (qsizetype size = 0; size <= whole.exif.size(); ++size) {
        PictureMetadata damaged = whole;
        damaged.exif = whole.exif.left(size);
        damaged.xmp = whole.xmp.left(size * whole.xmp.size() / whole.exif.size());
        damaged.extendedXmp = whole.extendedXmp.left(size);
        for (const CompressionJob &job :
             {CompressionJob{}, jobOf(KeepAllMetadata, true), jobOf(0)}) {
            const PictureMetadata carried = CarriedMetadata(damaged, job, QSize(64, 48));
            // For the other two jobs it is enough that the call returns.
            if (job.StripLocation) {
                EXPECT_FALSE(carried.exif.contains(kLatitudeSeconds)) << size;
                EXPECT_FALSE(carried.xmp.contains("exif:GPS")) << size;
                EXPECT_FALSE(carried.extendedXmp.contains("exif:GPS")) << size;
            }
        }
    }
    PictureMetadata garbage;
    // The block claims far more entries than the 64 bytes behind its header can hold, and the
    // packet breaks off in the middle of an attribute.
    garbage.exif = bytes("II\x2A\0\x08\0\0\0\xFF\xFF") + QByteArray(64, '\xFF');
    garbage.xmp = "<x:xmpmeta exif:GPSLatitude=";
    const PictureMetadata carried =
        CarriedMetadata(garbage, jobOf(KeepAllMetadata, true), QSize(64, 48));
    EXPECT_TRUE(carried.xmp.isEmpty()) << "a packet that cannot be read may hold a position";
}

} // namespace
