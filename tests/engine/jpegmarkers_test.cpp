/*
 * Builds JPEG headers by hand and checks three things: what the metadata reader takes out of them,
 * what segments the writer makes of that metadata, and which ICC profiles the engine carries into
 * its output. Segments are joined by header() into a stream that read() passes through a temporary
 * file to ReadJpegMetadata. written() goes the other way, and giving its result back to header()
 * closes the round trip. everyKindRead() is the expected result for everyKind(), so the two have
 * to change together. The last test runs whole pictures through CompressImage.
 */
#include "engine/jpegmarkers.h"

#include "engine/carriedmetadata.h"
#include "engine/compressimage.h"
#include "engine/engineerror.h"
#include "testimages.h"
#include "tests/common/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace testimages;

namespace {

// A string literal's bytes, embedded zeros included.
template<std::size_t N>
QByteArray bytes(const char (&literal)[N])
{
    // The length is passed so that the copy does not stop at the first zero; N - 1 drops the
    // terminator the compiler adds.
    return QByteArray(literal, N - 1);
}

// The 128-byte header of an ICC profile for `colourSpace`, then some of its tags' bytes.
QByteArray profile(const char (&colourSpace)[5], qsizetype tagBytes = 200)
{
    // An ICC header has its colour space at byte 16, the connection space at 20 and the signature
    // at 36. Each replacement is four bytes for four, so the header stays 128 bytes long.
    QByteArray header(128, '\0');
    header.replace(16, 4, colourSpace);
    header.replace(20, 4, "XYZ ");
    header.replace(36, 4, "acsp");
    return header + QByteArray(tagBytes, '\x5a');
}

// Numbers start at 1. The name with its zero takes 12 bytes and the two counters 2, which leaves
// 65533 - 14 = 65519 bytes of profile for a full segment.
Segment chunk(int number, int count, const QByteArray &part)
{
    return {0xE2, bytes("ICC_PROFILE\0") + char(number) + char(count) + part};
}

// Six bytes of prefix, then a big-endian TIFF header pointing to a directory at offset 8 that has
// no entries. Tests get the bare TIFF data with mid(6).
Segment exif()
{
    return {0xE1, bytes("Exif\0\0MM\0\x2A\0\0\0\x08\0\0")};
}

// SOI, the segments, then the start of a scan.
QByteArray header(const std::vector<Segment> &segments)
{
    QByteArray data = QByteArray::fromHex("ffd8");
    for (const Segment &segment : segments) {
        // The length field counts its own two bytes, so a segment can hold at most 65535 - 2 =
        // 65533 bytes of data.
        const qsizetype length = segment.data.size() + 2;
        // The marker goes in as a QByteArray because two bare chars would be added as integers
        // instead of being joined.
        data += char(0xFF) + QByteArray(1, char(segment.marker)) + char(length >> 8) +
                char(length & 0xFF) + segment.data;
    }
    return data + QByteArray::fromHex("ffda000c03010002110311003f00");
}

// 3128 bytes. Cut at 1000, the first part holds the whole 128-byte header and the second nothing
// but filler.
const QByteArray kRgb = profile("RGB ", 3000);
const QByteArray kGrey = profile("GRAY", 3000);

using File = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

File fileOf(const QByteArray &data)
{
    File file(std::tmpfile(), std::fclose);
    EXPECT_EQ(std::fwrite(data.constData(), 1, std::size_t(data.size()), file.get()),
              std::size_t(data.size()));
    // Reading has to start at SOI again, and C requires a repositioning between writing a stream
    // and reading it.
    std::rewind(file.get());
    return file;
}

PictureMetadata read(const QByteArray &data, unsigned kinds = KeepAllMetadata)
{
    // The temporary file lives until the end of this statement, so the raw pointer stays valid
    // during the call.
    return ReadJpegMetadata(fileOf(data).get(), kinds);
}

// Turns the writer's segments into the Segment type that header() takes.
std::vector<Segment> written(const PictureMetadata &metadata)
{
    std::vector<Segment> segments;
    for (const JpegSegment &segment : JpegMetadataSegments(metadata))
        segments.push_back({segment.marker, segment.data});
    return segments;
}

QByteArray bigEndian32(quint32 value)
{
    // Padding to eight digits gives four bytes whatever the value: 3000 is "bb8", becomes
    // "00000bb8" and then 00 00 0B B8.
    return QByteArray::fromHex(QByteArray::number(value, 16).rightJustified(8, '0'));
}

// Layout: 35 bytes of namespace with its zero, the GUID at 35, the full size at 67, this part's
// offset at 71 and the data from 75. Near the end, mid() gives what is left: of the 5023 bytes of
// kExtended, the part at 3000 holds 2023.
Segment extendedPart(const QByteArray &guid, const QByteArray &whole, qsizetype at, qsizetype size)
{
    return {0xE1, bytes("http://ns.adobe.com/xmp/extension/\0") + guid + bigEndian32(whole.size()) +
                      bigEndian32(quint32(at)) + whole.mid(at, size)};
}

const QByteArray kGuid = QByteArray(32, 'A');
const QByteArray kMainXmp = "<x:xmpmeta><xmpNote:HasExtendedXMP>" + kGuid + "</x:xmpmeta>";
const QByteArray kExtended = "<x:xmpmeta>" + QByteArray(5000, 'e') + "</x:xmpmeta>";

// One of each kind, split over several segments where a kind may be, among segments of the old
// encoding and of no known kind.
std::vector<Segment> everyKind()
{
    const QByteArray tiff = bytes("MM\0\x2A\0\0\0\x08\0\0");
    // The order is scrambled on purpose: ICC chunk 2 comes before chunk 1, and the extended part
    // at 3000 before both the main packet and the part at 0. The second Exif block and the part
    // with another GUID must not get into the result.
    return {{0xE0, bytes("JFIF\0\x01\x01\0\0\x01\0\x01\0\0")},
            {0xE1, bytes("Exif\0\0") + tiff},
            chunk(2, 2, kRgb.mid(1000)),
            extendedPart(kGuid, kExtended, 3000, 3000),
            {0xE1, bytes("http://ns.adobe.com/xap/1.0/\0") + kMainXmp},
            extendedPart(QByteArray(32, 'B'), kExtended, 0, 3000),
            extendedPart(kGuid, kExtended, 0, 3000),
            {0xED, bytes("Photoshop 3.0\0") + "8BIM first"},
            {0xEE, bytes("Adobe\0\x64\0\0\0\0\x01")},
            {0xFE, "a comment"},
            chunk(1, 2, kRgb.left(1000)),
            {0xE1, bytes("Exif\0\0") + "a second block"},
            {0xED, bytes("Photoshop 3.0\0") + ", then more"},
            {0xFE, ""},
            {0xE1, bytes("Other\0")}};
}

PictureMetadata everyKindRead()
{
    // Values stand without their segment prefixes. The IPTC parts are joined in file order, and
    // the empty comment still counts as a comment.
    PictureMetadata metadata;
    metadata.exif = bytes("MM\0\x2A\0\0\0\x08\0\0");
    metadata.icc = kRgb;
    metadata.xmp = kMainXmp;
    metadata.extendedXmp = kExtended;
    metadata.extendedXmpGuid = kGuid;
    metadata.iptc = "8BIM first, then more";
    metadata.comments = {"a comment", ""};
    return metadata;
}

TEST(JpegMarkersTest, ReadsEveryKindAndPutsSplitKindsTogether)
{
    EXPECT_EQ(read(header(everyKind())), everyKindRead());
}

TEST(JpegMarkersTest, ASegmentOfLengthBelowTwoIsEmptyAndTheRestIsRead)
{
    // A length includes its own two bytes, so 0 and 1 cannot be true. Reading has to go on right
    // after the length field, where the Exif marker stands.
    for (const char *length : {"0000", "0001"}) {
        const QByteArray data = header({}).left(2) + QByteArray::fromHex("ffe0") +
                                QByteArray::fromHex(length) + header({exif()}).mid(2);
        EXPECT_EQ(read(data).exif, exif().data.mid(6)) << length;
    }
}

TEST(JpegMarkersTest, ReadsOnlyTheKindsAskedForAndTheExifAlways)
{
    // The fields not set here stay empty, so the comparison also fails if a kind that was not
    // asked for is read.
    PictureMetadata expected;
    expected.exif = everyKindRead().exif;
    expected.icc = everyKindRead().icc;
    EXPECT_EQ(read(header(everyKind()), KeepIcc), expected);
}

TEST(JpegMarkersTest, KindsLeftOutDoNotCountAgainstTheCap)
{
    // 300 comments of 60000 bytes make 18,000,000 bytes, more than the reader accepts when
    // comments are asked for.
    std::vector<Segment> segments(300, Segment{0xFE, QByteArray(60000, 'c')});
    const QByteArray data = header(segments);
    EXPECT_THROW(read(data), EngineError);
    EXPECT_EQ(read(data, KeepAllMetadata & ~KeepComments), PictureMetadata{});
}

TEST(JpegMarkersTest, AnExtendedPacketItsPartsCannotFillIsLeftOut)
{
    const Segment main{0xE1, bytes("http://ns.adobe.com/xap/1.0/\0") + kMainXmp};
    Segment claimsMegabytes = extendedPart(kGuid, kExtended, 0, 100);
    // Byte 67 is where the full size stands, so the segment now announces 10,000,000 bytes but
    // brings 100.
    claimsMegabytes.data.replace(67, 4, bigEndian32(10'000'000));
    EXPECT_TRUE(read(header({main, claimsMegabytes})).extendedXmp.isEmpty());
    EXPECT_TRUE(read(header({main, extendedPart(kGuid, kExtended, 0, 3000)})).extendedXmp.isEmpty())
        << "its second part is missing";
}

TEST(JpegMarkersTest, WritesTheKindsInOrderAndReadsThemBackAsTheyWere)
{
    // Sizes are chosen to force splitting: the 200128-byte profile needs four parts of up to 65519
    // bytes, the IPTC data two, and the extended packet three of up to 65533 - 75 = 65458 bytes.
    PictureMetadata metadata = everyKindRead();
    metadata.icc = profile("RGB ", 200000); // four chunks
    metadata.iptc = QByteArray(70000, 'i');
    metadata.extendedXmp = QByteArray(140000, 'x');
    metadata.extendedXmpGuid.clear(); // a decoder's packet: named by its MD5

    const std::vector<Segment> segments = written(metadata);

    std::vector<int> markers;
    for (const Segment &segment : segments) {
        markers.push_back(segment.marker);
        EXPECT_LE(segment.data.size(), 65533);
    }
    // Exif, four ICC chunks, the main XMP packet, three extended parts, two IPTC parts and two
    // comments.
    EXPECT_EQ(markers, (std::vector<int>{0xE1, 0xE2, 0xE2, 0xE2, 0xE2, 0xE1, 0xE1, 0xE1, 0xE1, 0xED,
                                         0xED, 0xFE, 0xFE}));
    // Chunk number and count follow the 12-byte name: 1 of 4 here, 4 of 4 below.
    EXPECT_EQ(segments[1].data.mid(12, 2), QByteArray::fromHex("0104"));
    EXPECT_EQ(segments[4].data.mid(12, 2), QByteArray::fromHex("0404"));
    const QByteArray md5 = "A1A92052E6BAF3940F130D09B79A42A0";
    EXPECT_EQ(segments[6].data.mid(35, 32), md5);
    // The round trip may change nothing but the GUID, which was empty before writing.
    PictureMetadata expected = metadata;
    expected.extendedXmpGuid = md5;
    EXPECT_EQ(read(header(segments)), expected);
}

TEST(JpegMarkersTest, LeavesOutWhatNoSegmentsCanHold)
{
    PictureMetadata metadata;
    // Exif, XMP and ICC are each one byte over their limit: 65533 - 6 for Exif, 65533 - 29 for
    // XMP, and 255 chunks of 65519 bytes for ICC, since the chunk count is a single byte.
    metadata.exif = QByteArray(65528, 'e');
    metadata.xmp = QByteArray(65505, 'x');
    metadata.extendedXmp = "no main packet to name it";
    metadata.icc = QByteArray(255 * 65519 + 1, 'p');
    EXPECT_TRUE(written(metadata).empty());
    metadata.exif.chop(1);
    metadata.xmp.chop(1);
    metadata.icc.chop(1);
    // One byte less and they fit: one Exif segment, 255 ICC chunks, and two for XMP, as the
    // extended packet can go out once its main packet does.
    EXPECT_EQ(written(metadata).size(), 1u + 255u + 2u);
}

// What of a profile the default job carries: the whole profile, or nothing.
PictureMetadata carried(const std::vector<Segment> &segments)
{
    return CarriedMetadata(read(header(segments)), CompressionJob{}, QSize(64, 48));
}

// An empty `kept` means that the profile is dropped.
struct ProfileCase
{
    const char *name;
    std::vector<Segment> segments;
    QByteArray kept;
};

// GoogleTest finds this by argument type and prints the name in place of the object's raw bytes.
void PrintTo(const ProfileCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProfileTest : public testing::TestWithParam<ProfileCase>
{};

TEST_P(ProfileTest, KeepsOnlyAProfileThatAppliesToRgbOutput)
{
    EXPECT_EQ(carried(GetParam().segments).icc, GetParam().kept);
}

// A profile is dropped when its header can be read and names a space other than RGB; one that
// cannot be judged is kept. left(39) cuts the signature at 36 to 39 one byte short, and mid(1000)
// has no header at all. Tests are named by index because the case names contain spaces, which
// GoogleTest does not allow in test names.
INSTANTIATE_TEST_SUITE_P(
    JpegMarkers, ProfileTest,
    testing::Values(
        ProfileCase{"RGB profile", {exif(), chunk(1, 1, profile("RGB "))}, profile("RGB ")},
        ProfileCase{"grey profile", {exif(), chunk(1, 1, profile("GRAY"))}, {}},
        ProfileCase{"CMYK profile", {chunk(1, 1, profile("CMYK")), exif()}, {}},
        ProfileCase{"RGB in two chunks, the second first",
                    {chunk(2, 2, kRgb.mid(1000)), exif(), chunk(1, 2, kRgb.left(1000))},
                    kRgb},
        ProfileCase{"grey in two chunks, the second first",
                    {chunk(2, 2, kGrey.mid(1000)), exif(), chunk(1, 2, kGrey.left(1000))},
                    {}},
        ProfileCase{"numbers that do not add up: in file order",
                    {chunk(2, 3, kRgb.mid(1000)), chunk(1, 3, kRgb.left(1000))},
                    kRgb.mid(1000) + kRgb.left(1000)},
        ProfileCase{"no chunk 1: the header cannot be judged",
                    {chunk(2, 2, kGrey.mid(1000))},
                    kGrey.mid(1000)},
        ProfileCase{
            "a chunk 1 too short for the header", {chunk(1, 1, kGrey.left(39))}, kGrey.left(39)},
        ProfileCase{
            "no profile signature", {chunk(1, 1, QByteArray(3000, 'a'))}, QByteArray(3000, 'a')}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

// Through the whole engine: a greyscale picture becomes a colour one, so its grey profile goes.
TEST(JpegMarkersTest, GreyscalePictureLosesItsGreyProfileAndKeepsItsExif)
{
    TempFolder sandbox;
    JpegOptions grey;
    grey.components = 1;
    grey.markers = {exif(), chunk(1, 1, profile("GRAY"))};
    // The colour picture is the control: its profile must survive, so the grey one's loss is not
    // due to profiles being dropped in general.
    JpegOptions colour;
    colour.markers = {exif(), chunk(1, 1, profile("RGB "))};
    const QString greyPath = sandbox.write(QStringLiteral("grey.jpg"), MakeJpeg(32, 24, grey));
    const QString colourPath =
        sandbox.write(QStringLiteral("colour.jpg"), MakeJpeg(32, 24, colour));

    // The pictures are replaced in place, so the reads below see the results under the same names.
    ASSERT_EQ(CompressImage(greyPath, 640, 480, 80, 1, 1), 1);
    ASSERT_EQ(CompressImage(colourPath, 640, 480, 80, 1, 1), 1);

    std::vector<int> greyMarkers;
    for (const Segment &segment : HeaderSegments(sandbox.read(QStringLiteral("grey.jpg"))))
        greyMarkers.push_back(segment.marker);
    std::vector<QByteArray> colourProfiles;
    for (const Segment &segment : HeaderSegments(sandbox.read(QStringLiteral("colour.jpg")))) {
        if (segment.marker == 0xE2)
            colourProfiles.push_back(segment.data);
    }
    EXPECT_EQ(ReadJpegInfo(sandbox.read(QStringLiteral("grey.jpg"))).components, 3);
    EXPECT_EQ(std::count(greyMarkers.begin(), greyMarkers.end(), 0xE2), 0);
    EXPECT_EQ(std::count(greyMarkers.begin(), greyMarkers.end(), 0xE1), 1);
    EXPECT_EQ(colourProfiles, std::vector<QByteArray>{chunk(1, 1, profile("RGB ")).data});
}

} // namespace
