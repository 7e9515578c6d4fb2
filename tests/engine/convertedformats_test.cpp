/*
 * Puts generated PNG, WebP, TIFF and HEIC pictures into a temporary folder, runs the compressor or
 * the header reader on them, and checks the outcome, the resulting JPEG and what the folder holds
 * afterwards. The parameterised groups keep their cases in tables: a row builds the file's bytes
 * and names the file, and one test body holds the checks its rows share. Where colours are
 * compared, the same picture object goes first through the encoder and then into the comparison.
 * File stems are tied to the bodies, which read shot.jpg, m.jpg or a.jpg back by a fixed name.
 */
#include "engine/compressimage.h"
#include "engine/pictureheader.h"

#include "formatimages.h"
#include "testimages.h"
#include "tests/common/tempfolder.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>

using namespace formatimages;

namespace {

// One row of the colour test. The picture is passed to make by non-const reference and compared
// after encoding, so anything an encoder writes back into it becomes part of the expectation.
struct FormatCase
{
    // Becomes part of the GoogleTest name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char *name;
    const char *file;
    std::function<QByteArray(Rgba &)> make;
    bool alpha = false;
    int tolerance = 6; // mean difference a channel, after 4:2:0 JPEG at quality 95
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.name;
}

PngOptions png(PngKind kind, int depth = 8, bool interlaced = false)
{
    PngOptions options;
    options.kind = kind;
    options.bitDepth = depth;
    options.interlaced = interlaced;
    return options;
}

// A zero for rowsPerStrip or tile leaves that layout unrequested. With 48 rows, rowsPerStrip 5
// means nine full strips and a last one of 3 rows; tile 16 divides 64x48 evenly into 4 by 3 tiles.
TiffOptions tiff(int samples, int bits, int rowsPerStrip = 0, int tile = 0)
{
    TiffOptions options;
    options.samples = samples;
    options.bits = bits;
    options.rowsPerStrip = rowsPerStrip;
    options.tile = tile;
    return options;
}

// The stem must stay "shot", since the test reads shot.jpg. The extensions vary in case (.PNG,
// .WebP, .TIF, .HEIF), so recognising a format must not depend on lower case. Rows with alpha set
// get a transparent pattern and are judged as composited onto white.
const FormatCase kFormats[] = {
    {"pngGrey", "shot.png",
     [](Rgba &p) {
         return EncodePng(p, png(PngKind::Grey));
     }},
    {"pngGreyAlpha16", "shot.PNG",
     [](Rgba &p) { return EncodePng(p, png(PngKind::GreyAlpha, 16)); }, true},
    {"pngPalette", "shot.png",
     [](Rgba &p) {
         return EncodePng(p, png(PngKind::Palette));
     }},
    {"pngPaletteTransparent", "shot.png",
     [](Rgba &p) { return EncodePng(p, png(PngKind::PaletteTransparent)); }, true},
    {"pngRgb16", "shot.png",
     [](Rgba &p) {
         return EncodePng(p, png(PngKind::Rgb, 16));
     }},
    {"pngRgbaInterlaced", "shot.png",
     [](Rgba &p) { return EncodePng(p, png(PngKind::Rgba, 8, true)); }, true},
    {"pngRgba16", "shot.png", [](Rgba &p) { return EncodePng(p, png(PngKind::Rgba, 16)); }, true},
    {"webpLosslessAlpha", "shot.webp", [](Rgba &p) { return EncodeWebP(p); }, true},
    {"webpLossy", "shot.WebP",
     [](Rgba &p) {
         // The picture loses detail twice here, in the lossy WebP and again in the JPEG, hence the
         // wider tolerance of 8.
         WebPOptions options;
         options.lossless = false;
         return EncodeWebP(p, options);
     },
     true, 8},
    {"tiffRgbStrips", "shot.tif",
     [](Rgba &p) {
         return EncodeTiff(p, tiff(3, 8, 5));
     }},
    {"tiffGrey16", "shot.tiff",
     [](Rgba &p) {
         return EncodeTiff(p, tiff(1, 16));
     }},
    {"tiffGreyAlpha", "shot.TIF", [](Rgba &p) { return EncodeTiff(p, tiff(2, 8, 7)); }, true},
    {"tiffRgba16Tiled", "shot.tif", [](Rgba &p) { return EncodeTiff(p, tiff(4, 16, 0, 16)); },
     true},
    {"tiffPalette", "shot.tif",
     [](Rgba &p) {
         TiffOptions options;
         options.palette = true;
         return EncodeTiff(p, options);
     }},
    {"heic", "shot.heic", [](Rgba &p) { return EncodeHeic(p); }, false, 8},
    {"heifAlpha", "shot.HEIF",
     [](Rgba &p) {
         HeifOptions options;
         options.alpha = true;
         return EncodeHeic(p, options);
     },
     true, 8},
};

// Sets nothing but the quality and leaves the other fields at their defaults, under which the
// tests expect the picture's dimensions unchanged. Tests that need another option change their own
// copy.
CompressionJob keepSize()
{
    CompressionJob job;
    job.Quality = 95;
    return job;
}

// Mean absolute difference a channel between the JPEG and the picture composited onto white.
double meanDifference(const QImage &decoded, const Rgba &picture)
{
    // The loops take their bounds from the picture, so the decoded image must be at least as
    // large, and the picture must not be empty or the division below is by zero.
    double total = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const QColor want = picture.onWhite(x, y);
            const QRgb got = decoded.pixel(x, y);
            total += std::abs(qRed(got) - want.red()) + std::abs(qGreen(got) - want.green()) +
                     std::abs(qBlue(got) - want.blue());
        }
    }
    // Three channels a pixel: if only red is off, by 6 everywhere, the sum is 6 * width * height
    // and the result is 2. An error confined to a small area is averaged away in the same manner.
    return total / (3.0 * picture.width * picture.height);
}

class ConvertedFormatTest : public ::testing::TestWithParam<FormatCase>
{};

TEST_P(ConvertedFormatTest, BecomesJpegBesideItWithItsColoursOnWhite)
{
    const FormatCase &c = GetParam();
    Rgba picture = Pattern(64, 48, c.alpha);
    // Encoding has to come before the comparison below, which uses the picture as the encoder left
    // it.
    const QByteArray source = c.make(picture);
    TempFolder folder;
    const QString path = folder.write(QString::fromLatin1(c.file), source);

    const CompressOutcome outcome = Compress(path, keepSize());

    // Stops the test here on failure, as the checks below need a JPEG to read.
    ASSERT_TRUE(outcome.ok()) << FailureText(outcome).toStdString();
    EXPECT_EQ(outcome.sizeOut, QSize(64, 48));
    EXPECT_FALSE(outcome.firstFrameOnly);
    EXPECT_EQ(folder.read(QString::fromLatin1(c.file)), source) << "the source is its own original";
    const QByteArray jpeg = folder.read(QStringLiteral("shot.jpg"));
    EXPECT_EQ(outcome.bytesAfter, jpeg.size());
    ASSERT_TRUE(testimages::IsCompleteJpeg(jpeg));
    EXPECT_LT(meanDifference(testimages::DecodeJpeg(jpeg), picture), c.tolerance);
    // Exactly the source and the JPEG: a temporary file left behind would make it three.
    EXPECT_EQ(folder.entries().size(), 2) << folder.entries().join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Formats, ConvertedFormatTest, ::testing::ValuesIn(kFormats),
                         [](const auto &info) { return std::string(info.param.name); });

// A picture's metadata in its own format's place, and what the JPEG must carry.
struct MetadataCase
{
    const char *name;
    const char *file;
    // Each maker gets both the EXIF and the profile and leaves its parameter unnamed where it does
    // not store one. The expectations in the row have to match what was really stored.
    std::function<QByteArray(Rgba &, const QByteArray &exif, const QByteArray &icc)> make;
    int orientationOut; // the result's EXIF orientation
    bool keepsMake;     // the rest of the EXIF comes along
    bool hasProfile;    // the fixture could store the profile
};

void PrintTo(const MetadataCase &c, std::ostream *os)
{
    *os << c.name;
}

// The EXIF handed to the makers asks for orientation 6, so a 6 in a row means carried over and a 1
// means reset. The stem "m" is fixed by the test, which reads m.jpg.
const MetadataCase kMetadata[] = {
    {"png", "m.png",
     [](Rgba &p, const QByteArray &exif, const QByteArray &icc) {
         PngOptions options;
         options.exif = exif;
         options.icc = icc;
         return EncodePng(p, options);
     },
     6, true, true},
    {"webp", "m.webp",
     [](Rgba &p, const QByteArray &exif, const QByteArray &icc) {
         WebPOptions options;
         options.exif = exif;
         options.icc = icc;
         return EncodeWebP(p, options);
     },
     6, true, true},
    // A TIFF's orientation is a tag of its own: it comes alone.
    {"tiff", "m.tif",
     [](Rgba &p, const QByteArray &, const QByteArray &icc) {
         // The EXIF argument is ignored and the 6 is set as the TIFF's own tag, so there is no
         // other EXIF entry to carry along and keepsMake is false.
         TiffOptions options;
         options.orientation = 6;
         options.icc = icc;
         return EncodeTiff(p, options);
     },
     6, false, true},
    // libheif turns the pixels upright, so the EXIF must no longer ask for a turn.
    {"heicRotatedByExif", "m.heic",
     [](Rgba &p, const QByteArray &exif, const QByteArray &) {
         // The profile argument is ignored, so hasProfile is false and the test skips the profile
         // comparison for this row.
         HeifOptions options;
         options.exif = exif;
         return EncodeHeic(p, options);
     },
     1, true, false},
};

// Takes the first segment with this marker whose data begins with the signature, and returns what
// follows the signature. The signature is needed because different kinds of data share one APP
// marker. No match gives an empty array, the same as a segment that holds the signature alone.
QByteArray segmentAfter(const std::vector<testimages::Segment> &segments, int marker,
                        const QByteArray &signature)
{
    for (const testimages::Segment &segment : segments)
        if (segment.marker == marker && segment.data.startsWith(signature))
            return segment.data.mid(signature.size());
    return {};
}

class ConvertedMetadataTest : public ::testing::TestWithParam<MetadataCase>
{};

TEST_P(ConvertedMetadataTest, ExifAndProfileGoIntoTheJpeg)
{
    const MetadataCase &c = GetParam();
    Rgba picture = Pattern(32, 16, false);
    const QByteArray icc = IccProfile("RGB ", 300);
    TempFolder folder;
    const QString path =
        folder.write(QString::fromLatin1(c.file), c.make(picture, ExifWithOrientation(6), icc));

    const CompressOutcome outcome = Compress(path, keepSize());

    ASSERT_TRUE(outcome.ok()) << FailureText(outcome).toStdString();
    const auto segments = testimages::HeaderSegments(folder.read(QStringLiteral("m.jpg")));
    // The explicit length keeps the zero bytes, which belong to the signature; without it the
    // array would end after "Exif".
    const QByteArray exif = segmentAfter(segments, 0xE1, QByteArray("Exif\0\0", 6));
    EXPECT_EQ(OrientationOf(exif), c.orientationOut);
    // The text belongs to the fixture's EXIF apart from the orientation, so finding it shows that
    // the rest of the block came along.
    EXPECT_EQ(exif.contains("Corvane"), c.keepsMake);
    const QByteArray chunk = segmentAfter(segments, 0xE2, QByteArray("ICC_PROFILE\0", 12));
    if (c.hasProfile) {
        // Two bytes, the chunk's number and the count of chunks, stand between the signature and
        // the profile. Only the first chunk is looked at, so the test profile has to fit into one
        // segment.
        EXPECT_EQ(chunk.mid(2), icc);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ConvertedMetadataTest, ::testing::ValuesIn(kMetadata),
                         [](const auto &info) { return std::string(info.param.name); });

// A plain TEST that runs once without a parameter. The parameterised tests of the same name are
// registered under the prefix "Formats/", so the two do not clash.
TEST(ConvertedMetadataTest, GreyProfileIsDropped)
{
    Rgba picture = Pattern(16, 16, false);
    TiffOptions options;
    // The profile describes grey data, while the test expects the JPEG to carry no ICC segment at
    // all.
    options.samples = 1;
    options.icc = IccProfile("GRAY");
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("g.tif"), EncodeTiff(picture, options));
    ASSERT_TRUE(Compress(path, keepSize()).ok());
    const auto segments = testimages::HeaderSegments(folder.read(QStringLiteral("g.jpg")));
    EXPECT_TRUE(segmentAfter(segments, 0xE2, QByteArray("ICC_PROFILE\0", 12)).isEmpty());
}

// Several frames or pages: the first is compressed, and the outcome says so.
struct FramesCase
{
    const char *name;
    const char *file;
    std::function<QByteArray(Rgba &first)> make;
};

void PrintTo(const FramesCase &c, std::ostream *os)
{
    *os << c.name;
}

const FramesCase kFrames[] = {
    {"animatedWebP", "a.webp",
     [](Rgba &first) {
         // The second frame is the negative of the first, a red of 10 becoming 245, so that taking
         // the wrong frame shows in the colour comparison.
         Rgba second = first;
         for (std::uint8_t &byte : second.pixels)
             byte = 255 - byte;
         // Inverting also turned the opaque alpha of 255 into 0. This must come after the
         // inversion, or the second frame would be fully transparent.
         for (std::size_t i = 3; i < second.pixels.size(); i += 4)
             second.pixels[i] = 255;
         return EncodeAnimatedWebP(first, second);
     }},
    {"animatedPng", "a.png",
     [](Rgba &first) {
         PngOptions options;
         options.animationChunk = true;
         return EncodePng(first, options);
     }},
    {"tiffPages", "a.tiff",
     [](Rgba &first) {
         TiffOptions options;
         options.pages = 2;
         return EncodeTiff(first, options);
     }},
};

class ConvertedFramesTest : public ::testing::TestWithParam<FramesCase>
{};

TEST_P(ConvertedFramesTest, FirstFrameIsCompressedAndSaidSo)
{
    const FramesCase &c = GetParam();
    Rgba first = Pattern(40, 24, false);
    const QByteArray bytes = c.make(first);
    TempFolder folder;
    const QString path = folder.write(QString::fromLatin1(c.file), bytes);

    const CompressOutcome outcome = Compress(path, keepSize());

    ASSERT_TRUE(outcome.ok()) << FailureText(outcome).toStdString();
    // The flag is checked together with the colours below: one shows that the caller is told, the
    // other that it was the first frame that was compressed.
    EXPECT_TRUE(outcome.firstFrameOnly);
    const QImage decoded = testimages::DecodeJpeg(folder.read(QStringLiteral("a.jpg")));
    EXPECT_LT(meanDifference(decoded, first), 6);
}

INSTANTIATE_TEST_SUITE_P(Formats, ConvertedFramesTest, ::testing::ValuesIn(kFrames),
                         [](const auto &info) { return std::string(info.param.name); });

// Where the result goes, and what is never overwritten.
TEST(ConvertedOutputTest, ExistingJpegBesideIsKeptUnlessOverwriteIsAsked)
{
    Rgba picture = Pattern(16, 16, false);
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("shot.png"), EncodePng(picture));
    // Deliberately not a JPEG, so the complete JPEG found after the second run can only be the new
    // result.
    folder.write(QStringLiteral("shot.jpg"), "someone's photo");

    const CompressOutcome refused = Compress(path, keepSize());
    EXPECT_EQ(refused.reason, FailureReason::OutputExists);
    EXPECT_EQ(folder.read(QStringLiteral("shot.jpg")), "someone's photo");

    CompressionJob overwrite = keepSize();
    overwrite.Overwrite = true;
    ASSERT_TRUE(Compress(path, overwrite).ok());
    EXPECT_TRUE(testimages::IsCompleteJpeg(folder.read(QStringLiteral("shot.jpg"))));
    EXPECT_EQ(folder.entries(),
              QStringList({QStringLiteral("shot.jpg"), QStringLiteral("shot.png")}));
}

TEST(ConvertedOutputTest, OutputPathDryRunAndNotSmallerWriteNothingBeside)
{
    Rgba picture = Pattern(48, 32, false);
    TempFolder folder;
    const QByteArray source = EncodePng(picture);
    const QString path = folder.write(QStringLiteral("in/shot.png"), source);

    CompressionServices services;
    // The lambda holds the folder by reference, so the folder must outlive the services.
    services.outputPath = [&folder](const QString &) {
        return folder.path(QStringLiteral("out/shot.jpg"));
    };
    ASSERT_TRUE(Compress(path, keepSize(), services).ok());
    EXPECT_TRUE(testimages::IsCompleteJpeg(folder.read(QStringLiteral("out/shot.jpg"))));

    // Run without the services, so the result's place would be in/shot.jpg; the listing at the end
    // would show it if a dry run wrote anything.
    CompressionJob dryRun = keepSize();
    dryRun.DryRun = true;
    const CompressOutcome counted = Compress(path, dryRun);
    ASSERT_TRUE(counted.ok());
    EXPECT_GT(counted.bytesAfter, 0);

    // A PNG smaller than any JPEG of it: the result would not be smaller.
    Rgba flat = Pattern(1, 1, false);
    const QString tiny = folder.write(QStringLiteral("in/tiny.png"), EncodePng(flat));
    CompressionJob onlySmaller = keepSize();
    onlySmaller.OnlySmaller = true;
    // Keeping the source counts as success: ok() holds and the kept flag tells it apart from a
    // written result.
    const CompressOutcome kept = Compress(tiny, onlySmaller);
    ASSERT_TRUE(kept.ok());
    EXPECT_TRUE(kept.kept);

    // One listing checks all three runs: neither the redirected result, the dry run nor the kept
    // picture may leave a JPEG or a temporary file beside the sources.
    EXPECT_EQ(folder.entries(QStringLiteral("in")),
              QStringList({QStringLiteral("shot.png"), QStringLiteral("tiny.png")}));
    EXPECT_EQ(folder.read(QStringLiteral("in/shot.png")), source);
}

// Hostile and broken files fail with a reason before any output, the source untouched.
struct BadCase
{
    // The makers are plain function pointers, so a lambda in this table cannot capture anything.
    const char *name;
    const char *file;
    QByteArray (*make)();
    FailureReason reason;
};

void PrintTo(const BadCase &c, std::ostream *os)
{
    *os << c.name;
}

QByteArray smallPng()
{
    Rgba picture = Pattern(64, 48, false);
    return EncodePng(picture);
}

// Halves the length, rounding down, so 101 bytes become 50 and empty input stays empty.
QByteArray cutShort(const QByteArray &bytes)
{
    return bytes.left(bytes.size() / 2);
}

// Overwrites up to 40 bytes from the given position with a fixed pattern, the same on every run.
// The bytes come by value, so the caller's array is unchanged, and a position past the end changes
// nothing. From 60, bytes 60 to 99 are replaced, the first with the low byte of 0x5A ^ 420, which
// is 0xFE.
QByteArray scrambled(QByteArray bytes, qsizetype from)
{
    for (qsizetype i = from; i < std::min(bytes.size(), from + 40); ++i)
        bytes[i] = char(0x5A ^ (i * 7));
    return bytes;
}

// The size cases cover both area and side: 50000 squared is 2.5 billion pixels, while 70000 by 1
// is few pixels but one long side. TiffClaimingSize with 64 by 48 claims an ordinary size, so that
// row must fail on its data instead. A good JPEG named .png is expected to count as damaged.
const BadCase kBad[] = {
    {"pngBomb50000Square", "b.png", [] { return PatchPngSize(smallPng(), 50000, 50000); },
     FailureReason::TooLarge},
    {"pngSideOver65500", "b.png", [] { return PatchPngSize(smallPng(), 70000, 1); },
     FailureReason::TooLarge},
    {"pngCutShort", "b.png", [] { return cutShort(smallPng()); }, FailureReason::DamagedData},
    {"pngCorruptData", "b.png", [] { return scrambled(smallPng(), 60); },
     FailureReason::DamagedData},
    {"jpegNamedPng", "b.png", [] { return testimages::MakeJpeg(16, 16); },
     FailureReason::DamagedData},
    {"tiffBomb50000Square", "b.tif", [] { return TiffClaimingSize(50000, 50000); },
     FailureReason::TooLarge},
    {"tiffStripsLie", "b.tif", [] { return TiffClaimingSize(64, 48); }, FailureReason::DamagedData},
    {"tiffCorruptStrip", "b.tif",
     [] {
         Rgba picture = Pattern(64, 48, false);
         // Starting at 16 leaves the 8-byte TIFF header intact, so the file still begins as a
         // TIFF.
         return scrambled(EncodeTiff(picture), 16);
     },
     FailureReason::DamagedData},
    {"webpCutShort", "b.webp",
     [] {
         Rgba picture = Pattern(64, 48, true);
         return cutShort(EncodeWebP(picture));
     },
     FailureReason::DamagedData},
    {"webpEmpty", "b.webp", [] { return QByteArray(); }, FailureReason::DamagedData},
    {"heicCutShort", "b.heic",
     [] {
         Rgba picture = Pattern(64, 48, false);
         return cutShort(EncodeHeic(picture));
     },
     FailureReason::DamagedData},
};

class ConvertedRefusalTest : public ::testing::TestWithParam<BadCase>
{};

TEST_P(ConvertedRefusalTest, FailsWithItsReasonAndWritesNothing)
{
    const BadCase &c = GetParam();
    const QByteArray bytes = c.make();
    TempFolder folder;
    const QString path = folder.write(QString::fromLatin1(c.file), bytes);

    const CompressOutcome outcome = Compress(path, keepSize());

    // EXPECT rather than ASSERT, so that a wrong reason does not hide whether the folder and the
    // source were left alone.
    EXPECT_EQ(outcome.reason, c.reason) << FailureText(outcome).toStdString();
    EXPECT_FALSE(outcome.detail.isEmpty());
    EXPECT_EQ(folder.entries(), QStringList(QString::fromLatin1(c.file)));
    EXPECT_EQ(folder.read(QString::fromLatin1(c.file)), bytes);
}

INSTANTIATE_TEST_SUITE_P(Formats, ConvertedRefusalTest, ::testing::ValuesIn(kBad),
                         [](const auto &info) { return std::string(info.param.name); });

// The header tells the size and what the decoder holds, so that the budget sees it coming.
TEST(ConvertedHeaderTest, SizeAndHeldBytesComeFromTheHeader)
{
    TempFolder folder;
    Rgba picture = Pattern(300, 200, true);
    const QString interlaced =
        folder.write(QStringLiteral("i.png"), EncodePng(picture, png(PngKind::Rgba, 8, true)));
    const QString bomb =
        folder.write(QStringLiteral("b.png"), PatchPngSize(smallPng(), 50000, 50000));
    const QString heic = folder.write(QStringLiteral("h.heic"), EncodeHeic(picture));
    const CompressionJob job = keepSize();

    const PictureHeader header = ReadPictureHeader(interlaced);
    EXPECT_EQ(header.kind, PictureHeader::Kind::Converted);
    EXPECT_EQ(QSize(header.width, header.height), QSize(300, 200));
    // The same picture without interlacing, so the difference between the two estimates comes from
    // interlacing alone. It must be at least a whole picture at 4 bytes a pixel, 300 * 200 * 4 =
    // 240000 bytes.
    const PictureHeader streamed = ReadPictureHeader(
        folder.write(QStringLiteral("s.png"), EncodePng(picture, png(PngKind::Rgba))));
    EXPECT_GE(EstimatedCompressionMemory(header, job) - EstimatedCompressionMemory(streamed, job),
              300 * 200 * 4);

    const PictureHeader heif = ReadPictureHeader(heic);
    EXPECT_EQ(QSize(heif.width, heif.height), QSize(300, 200));
    EXPECT_GE(EstimatedCompressionMemory(heif, job), 300 * 200 * 4);

    // The claimed size is still reported in full, yet the estimate must stay below 8 MiB, although
    // 50000 by 50000 at 4 bytes a pixel would be 10 billion bytes.
    const PictureHeader refused = ReadPictureHeader(bomb);
    EXPECT_EQ(QSize(refused.width, refused.height), QSize(50000, 50000));
    EXPECT_LT(EstimatedCompressionMemory(refused, job), 8 * 1024 * 1024);
}

} // namespace
