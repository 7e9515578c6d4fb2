#include "engine/jpegmarkers.h"

#include "engine/compressimage.h"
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
    return QByteArray(literal, N - 1);
}

// The 128-byte header of an ICC profile for `colourSpace`, then some of its tags' bytes.
QByteArray profile(const char (&colourSpace)[5], qsizetype tagBytes = 200)
{
    QByteArray header(128, '\0');
    header.replace(16, 4, colourSpace);
    header.replace(20, 4, "XYZ ");
    header.replace(36, 4, "acsp");
    return header + QByteArray(tagBytes, '\x5a');
}

Segment chunk(int number, int count, const QByteArray &part)
{
    return {0xE2, bytes("ICC_PROFILE\0") + char(number) + char(count) + part};
}

Segment exif()
{
    return {0xE1, bytes("Exif\0\0MM\0\x2A\0\0\0\x08\0\0")};
}

// SOI, the segments, then the start of a scan.
QByteArray header(const std::vector<Segment> &segments)
{
    QByteArray data = QByteArray::fromHex("ffd8");
    for (const Segment &segment : segments) {
        const qsizetype length = segment.data.size() + 2;
        data += char(0xFF) + QByteArray(1, char(segment.marker)) + char(length >> 8) +
                char(length & 0xFF) + segment.data;
    }
    return data + QByteArray::fromHex("ffda000c03010002110311003f00");
}

std::vector<int> markersRead(const QByteArray &data)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::tmpfile(), std::fclose);
    EXPECT_EQ(std::fwrite(data.constData(), 1, std::size_t(data.size()), file.get()),
              std::size_t(data.size()));
    std::rewind(file.get());
    std::vector<int> markers;
    for (const JpegSegment &segment : ReadMetadataSegments(file.get()))
        markers.push_back(segment.marker);
    return markers;
}

struct ProfileCase
{
    const char *name;
    std::vector<Segment> segments;
    std::vector<int> kept;
};

void PrintTo(const ProfileCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProfileTest : public testing::TestWithParam<ProfileCase>
{};

TEST_P(ProfileTest, KeepsOnlyAProfileThatAppliesToRgbOutput)
{
    EXPECT_EQ(markersRead(header(GetParam().segments)), GetParam().kept);
}

const QByteArray kRgb = profile("RGB ", 3000);
const QByteArray kGrey = profile("GRAY", 3000);

INSTANTIATE_TEST_SUITE_P(
    JpegMarkers, ProfileTest,
    testing::Values(
        ProfileCase{"RGB profile", {exif(), chunk(1, 1, profile("RGB "))}, {0xE1, 0xE2}},
        ProfileCase{"grey profile", {exif(), chunk(1, 1, profile("GRAY"))}, {0xE1}},
        ProfileCase{"CMYK profile", {chunk(1, 1, profile("CMYK")), exif()}, {0xE1}},
        ProfileCase{"RGB in two chunks, the second first",
                    {chunk(2, 2, kRgb.mid(1000)), exif(), chunk(1, 2, kRgb.left(1000))},
                    {0xE2, 0xE1, 0xE2}},
        ProfileCase{"grey in two chunks, the second first",
                    {chunk(2, 2, kGrey.mid(1000)), exif(), chunk(1, 2, kGrey.left(1000))},
                    {0xE1}},
        ProfileCase{
            "no chunk 1: the header cannot be judged", {chunk(2, 2, kGrey.mid(1000))}, {0xE2}},
        ProfileCase{"a chunk 1 too short for the header", {chunk(1, 1, kGrey.left(39))}, {0xE2}},
        ProfileCase{"no profile signature", {chunk(1, 1, QByteArray(3000, 'a'))}, {0xE2}}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

// Through the whole engine: a greyscale picture becomes a colour one, so its grey profile goes.
TEST(JpegMarkersTest, GreyscalePictureLosesItsGreyProfileAndKeepsItsExif)
{
    TempFolder sandbox;
    JpegOptions grey;
    grey.components = 1;
    grey.markers = {exif(), chunk(1, 1, profile("GRAY"))};
    JpegOptions colour;
    colour.markers = {exif(), chunk(1, 1, profile("RGB "))};
    const QString greyPath = sandbox.write(QStringLiteral("grey.jpg"), MakeJpeg(32, 24, grey));
    const QString colourPath =
        sandbox.write(QStringLiteral("colour.jpg"), MakeJpeg(32, 24, colour));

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
