/*
 * Runs CompressImage on real files and checks the bytes it leaves behind. A test generates a JPEG
 * or bitmap in memory, writes it into a temporary folder, calls compress() with a Job, then reads
 * the file back and compares it, its JPEG segments or the folder listing with what is expected.
 * The listing matters as much as the picture, because it reveals leftover temporary files and
 * backups. CompressionServices is how tests reach inside the call: a MemoryLog collects messages,
 * FailingFileSystem makes one kind of file operation fail, and a callback supplies the text stamp.
 * Parameterised suites pair a small case struct with a table of inputs and expected results.
 */
#include "engine/compressimage.h"

#include "barepipeline.h"
#include "engine/engineerror.h"
#include "engine/filesystem.h"
#include "engine/processlog.h"
#include "testimages.h"
#include "tests/common/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <ostream>

using namespace testimages;

namespace {

// One sandbox folder per test.
class CompressImageTest : public testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.path(name); }
    // `name` may lie in a sub-folder, which is made.
    QString write(const QString &name, const QByteArray &data) const
    {
        return m_dir.write(name, data);
    }
    QByteArray read(const QString &name) const { return m_dir.read(name); }
    QStringList entries() const { return m_dir.entries(); }

    // GoogleTest builds a new fixture object for each test and each parameter of a TEST_P, so
    // exact comparisons of entries() see only what that one run created.
    TempFolder m_dir;
};

// Filled by position in stretch() and in literals such as Job{640, 480, 80, 1, 2}, so the order of
// the fields must not change. With the defaults the picture keeps its own size, and 640x480 has no
// effect.
struct Job
{
    int width = 640;
    int height = 480;
    int quality = 80;
    // With 1, a successful run leaves a single file in the folder. Tests that expect a .bak file
    // go through withBackup(), which sets this to 0.
    int noBackup = 1;
    int keepSize = 1;
};

// Hands back CompressImage's own result, which the tests expect to be 1 for success and 0 for
// failure. Without the last argument the call runs with default services: no stamp, log or file
// system set by the test.
int compress(const QString &file, const Job &job, const CompressionServices &services = {})
{
    return CompressImage(file, job.width, job.height, job.quality, job.noBackup, job.keepSize,
                         services);
}

// The trailing 0 is keepSize, which makes the width and height count. The 1 before it turns the
// backup off, so a test that wants both a stretch and a backup writes withBackup(stretch(...)).
Job stretch(int width, int height)
{
    return {width, height, 80, 1, 0};
}

// Looks only at the two bytes that start a JPEG stream, so a damaged JPEG still passes and empty
// data does not.
bool isJpeg(const QByteArray &data)
{
    return data.startsWith("\xFF\xD8");
}

// The palette maps index i to grey level i, so an index is also its brightness. Indices step by 7
// and wrap at 256: pixel 36 gets 252 and pixel 37 gets 259 - 256 = 3, which gives a varied
// picture.
QByteArray grey8Bmp(int width, int height)
{
    QList<QRgb> palette;
    for (int i = 0; i < 256; ++i)
        palette.append(qRgb(i, i, i));
    // Widening the first factor makes the whole product a std::size_t, so it cannot overflow int.
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<std::uint8_t>(i * 7);
    return EncodeIndexedBmp(indices, width, height, 8, palette);
}

QByteArray photoBmp(int width, int height)
{
    return EncodeBmp24(PhotoPixels(width, height, 3), width, height);
}

// Gives a source that is not progressive and yet has several scans, which lets ScanModeTest tell
// the two properties apart.
JpegOptions scanPerComponent()
{
    JpegOptions options;
    options.scanPerComponent = true;
    return options;
}

JpegOptions progressive()
{
    JpegOptions options;
    options.progressive = true;
    return options;
}

// One component in the source; HeaderTest and GreyscaleComesOutAsGreyInThreeComponents check that
// the output still has three.
JpegOptions grey(bool isProgressive = false)
{
    JpegOptions options;
    options.components = 1;
    options.progressive = isProgressive;
    return options;
}

// --- Routes ---------------------------------------------------------------------------------

struct RouteCase
{
    // Also the path to write: a name with a slash puts the picture in a sub-folder of the sandbox.
    const char *name;
    // Chosen independently of the name, so that a case can put JPEG data under a bitmap's name or
    // the reverse and show which of the two decides the route.
    bool jpegContent;
    int expected;
};

// GoogleTest finds PrintTo by argument-dependent lookup and uses it to describe a failing
// parameter; without it the struct would be printed as raw bytes. It has to stay in the same
// namespace as the struct.
void PrintTo(const RouteCase &c, std::ostream *os)
{
    *os << c.name << (c.jpegContent ? " holding JPEG data" : " holding a bitmap");
}

class RouteTest : public CompressImageTest, public testing::WithParamInterface<RouteCase>
{};

// JPEG data under photo.jpeg or photo.bmp fails because those names lead to the bitmap route, and
// a bitmap called photo.jpg fails on the JPEG route. A name without an extension counts as a
// bitmap.
TEST_P(RouteTest, FollowsTheExtensionOnly)
{
    const RouteCase &c = GetParam();
    const QByteArray original = c.jpegContent ? MakeJpeg(64, 48) : photoBmp(64, 48);
    const QString file = write(QString::fromUtf8(c.name), original);

    ASSERT_EQ(compress(file, Job{}), c.expected);

    const QByteArray after = read(QString::fromUtf8(c.name));
    if (c.expected == 1) {
        EXPECT_TRUE(isJpeg(after));
        // A bitmap would differ anyway, but for a JPEG source this is what shows that the file was
        // rewritten and not merely reported as done.
        EXPECT_NE(after, original);
        EXPECT_EQ(ReadJpegInfo(after).width, 64);
    } else {
        EXPECT_EQ(after, original);
    }
    // The listing is compared with the first part of the path: for album.jpg/photo that is the
    // folder album.jpg, for photo.bmp the file itself. An extra entry next to it fails the test.
    EXPECT_EQ(entries(), QStringList{QString::fromUtf8(c.name).section(u'/', 0, 0)});
}

// The extension is that of the file's name: a dot in a folder's name plays no part.
INSTANTIATE_TEST_SUITE_P(
    CompressImage, RouteTest,
    testing::Values(RouteCase{"photo.JPG", true, 1}, RouteCase{"photo.jpg", true, 1},
                    RouteCase{"photo.jPg", true, 1}, RouteCase{"photo.bmp.jpg", true, 1},
                    RouteCase{"photo.jpeg", true, 0}, RouteCase{"photo.bmp", true, 0},
                    RouteCase{"photo.ｊｐｇ", true, 0}, RouteCase{"photo.BMP", false, 1},
                    RouteCase{"photo.jpg.bmp", false, 1}, RouteCase{"photo", false, 1},
                    RouteCase{"photo.jpg", false, 0}, RouteCase{"album.jpg/photo", false, 1},
                    RouteCase{"album.jpg/photo", true, 0},
                    RouteCase{"album.bmp/photo.jpg", true, 1}));

// --- Canvas size and sampling ---------------------------------------------------------------

struct SizeCase
{
    const char *name;
    bool bitmap;
    int sourceWidth;
    int sourceHeight;
    Job job;
    int expectedWidth;
    int expectedHeight;
};

void PrintTo(const SizeCase &c, std::ostream *os)
{
    *os << c.name;
}

class SizeTest : public CompressImageTest, public testing::WithParamInterface<SizeCase>
{};

// Mean absolute difference between the output and the source point-sampled onto the canvas.
double samplingError(const QImage &source, const QImage &output)
{
    // Sums the differences of all three channels over the output's pixels. An output of size 0x0
    // would give 0 / 0, which is not a number, and a less-than check on that fails as it should.
    double sum = 0;
    for (int y = 0; y < output.height(); ++y) {
        // Rounds down to the source row that a canvas row starts in. Shrinking 768 rows to 480
        // takes row 479 * 768 / 480 = 766 for the last one. The product is formed in long long so
        // that large pictures do not overflow.
        const int sy =
            static_cast<int>(static_cast<long long>(y) * source.height() / output.height());
        for (int x = 0; x < output.width(); ++x) {
            const int sx =
                static_cast<int>(static_cast<long long>(x) * source.width() / output.width());
            const QRgb a = source.pixel(sx, sy);
            const QRgb b = output.pixel(x, y);
            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                   std::abs(qBlue(a) - qBlue(b));
        }
    }
    // Divides by three channels per pixel, so the result is in brightness steps from 0 to 255.
    return sum / (3.0 * output.width() * output.height());
}

TEST_P(SizeTest, CanvasIsTheJobsOrThePicturesOwnAndThePictureIsPointSampledOntoIt)
{
    const SizeCase &c = GetParam();
    const std::vector<std::uint8_t> pixels = PhotoPixels(c.sourceWidth, c.sourceHeight, 3);
    const QByteArray original = c.bitmap ? EncodeBmp24(pixels, c.sourceWidth, c.sourceHeight)
                                         : EncodeJpeg(pixels, c.sourceWidth, c.sourceHeight);
    // The extension has to match the content, since the route follows the name alone.
    const QString name = c.bitmap ? QStringLiteral("p.bmp") : QStringLiteral("p.jpg");
    const QString file = write(name, original);

    ASSERT_EQ(compress(file, c.job), 1);

    const QByteArray after = read(name);
    const JpegInfo info = ReadJpegInfo(after);
    EXPECT_EQ(info.width, c.expectedWidth);
    EXPECT_EQ(info.height, c.expectedHeight);
    // A bitmap is lossless, so the raw pixels are the reference; for a JPEG it is the decoded
    // original, which keeps the loss of the first encoding out of the comparison. The QImage only
    // points into `pixels`, which must outlive it. The stride is explicit because rows are packed:
    // 333 pixels take 999 bytes, where QImage would otherwise assume 1000.
    const QImage source = c.bitmap ? QImage(pixels.data(), c.sourceWidth, c.sourceHeight,
                                            c.sourceWidth * 3, QImage::Format_RGB888)
                                   : DecodeJpeg(original);
    // Leaves room for the loss of encoding at quality 80, which rules out an exact comparison.
    EXPECT_LT(samplingError(source, DecodeJpeg(after)), 8.0);
}

// A keepSize of 1 keeps the picture's size, and 2 stretches just as 0 does. When the size is kept
// the job's width and height are not even checked: 0 and -5 pass here but fail in FailureTest,
// where they are used.
INSTANTIATE_TEST_SUITE_P(
    CompressImage, SizeTest,
    testing::Values(
        SizeCase{"keep size 1024x768", false, 1024, 768, Job{}, 1024, 768},
        SizeCase{"stretch 1024x768 to 640x480", false, 1024, 768, stretch(640, 480), 640, 480},
        SizeCase{"stretch 100x300 to 640x480", false, 100, 300, stretch(640, 480), 640, 480},
        SizeCase{"keep size 2 stretches", false, 100, 300, Job{640, 480, 80, 1, 2}, 640, 480},
        SizeCase{"keep size ignores the job size", false, 120, 90, Job{0, -5, 80, 1, 1}, 120, 90},
        SizeCase{"bitmap keep size", true, 333, 77, Job{}, 333, 77},
        SizeCase{"bitmap stretch", true, 100, 300, stretch(640, 480), 640, 480}));

// Two-colour bitmaps shrink black on white: a thin line survives where point sampling drops it.
TEST_F(CompressImageTest, TwoColourBitmapKeepsThinBlackLinesWhenShrinking)
{
    const int width = 64;
    const int height = 16;
    // Index 1 is white and 0 is black in both palettes, so the two files show the same picture and
    // differ only in bit depth.
    std::vector<std::uint8_t> indices(width * height, 1);
    for (int y = 0; y < height; ++y)
        indices[y * width + 3] = 0; // a black line in column 3 only
    const QList<QRgb> palette{qRgb(0, 0, 0), qRgb(255, 255, 255)};
    const QString twoColour =
        write("two.bmp", EncodeIndexedBmp(indices, width, height, 1, palette));
    const QString eightBit =
        write("eight.bmp", EncodeIndexedBmp(indices, width, height, 8, palette));

    ASSERT_EQ(compress(twoColour, stretch(8, 16)), 1);
    ASSERT_EQ(compress(eightBit, stretch(8, 16)), 1);

    // Canvas column 0 covers source columns 0..7; point sampling takes column 0 alone.
    EXPECT_LT(qGray(DecodeJpeg(read("two.bmp")).pixel(0, 8)), 60);
    // Going from 64 columns to 8, point sampling reads columns 0, 8, 16 and so on, never column 3,
    // so the line vanishes. The wide gap between the limits 60 and 200 leaves room for JPEG loss.
    EXPECT_GT(qGray(DecodeJpeg(read("eight.bmp")).pixel(0, 8)), 200);
}

// --- Encoder settings -----------------------------------------------------------------------

struct ScanCase
{
    const char *name;
    bool bitmap;
    // Used for JPEG sources only; a bitmap case carries default options that nothing reads.
    JpegOptions source;
    bool expectProgressive;
};

void PrintTo(const ScanCase &c, std::ostream *os)
{
    *os << c.name;
}

class ScanModeTest : public CompressImageTest, public testing::WithParamInterface<ScanCase>
{};

bool hasMarker(const std::vector<Segment> &segments, int marker)
{
    return std::any_of(segments.begin(), segments.end(),
                       [marker](const Segment &s) { return s.marker == marker; });
}

TEST_P(ScanModeTest, ProgressiveExactlyForMultiScanSourcesWithOptimisedTables)
{
    const ScanCase &c = GetParam();
    const QString name = c.bitmap ? QStringLiteral("p.bmp") : QStringLiteral("p.jpg");
    const QString file = write(name, c.bitmap ? photoBmp(200, 150) : MakeJpeg(200, 150, c.source));

    ASSERT_EQ(compress(file, Job{}), 1);

    const QByteArray after = read(name);
    const std::vector<Segment> segments = AllSegments(after);
    // 0xC2 is the frame header of a progressive JPEG and 0xC0 that of a baseline one. Checking
    // both, with opposite expectations, also catches a file that has neither.
    EXPECT_EQ(hasMarker(segments, 0xC2), c.expectProgressive);
    EXPECT_EQ(hasMarker(segments, 0xC0), !c.expectProgressive);
    const std::map<int, QByteArray> standard = StandardHuffmanTables();
    const std::vector<std::pair<int, QByteArray>> tables = HuffmanTables(after);
    // A table counts as standard only if its id is known and its bytes match. The count() comes
    // first because at() throws for an unknown id.
    const bool allStandard = std::all_of(tables.begin(), tables.end(), [&](const auto &table) {
        return standard.count(table.first) && standard.at(table.first) == table.second;
    });
    // Baseline output must use the standard tables throughout, while progressive output needs at
    // least one table of its own.
    EXPECT_EQ(allStandard, !c.expectProgressive);
    if (!c.expectProgressive) {
        // A DC and an AC table each for brightness and colour. The count is needed because all_of
        // is true for an empty list, so a file without tables would pass the check above.
        EXPECT_EQ(tables.size(), 4u);
    }
}

// What counts is the number of scans, not the source's frame type: a baseline file with one scan
// per component also comes out progressive, while a baseline grey file, with its single component,
// stays baseline.
INSTANTIATE_TEST_SUITE_P(
    CompressImage, ScanModeTest,
    testing::Values(ScanCase{"baseline source", false, JpegOptions{}, false},
                    ScanCase{"progressive source", false, progressive(), true},
                    ScanCase{"progressive grey source", false, grey(true), true},
                    ScanCase{"baseline grey source", false, grey(), false},
                    ScanCase{"baseline source, a scan a colour", false, scanPerComponent(), true},
                    ScanCase{"bitmap", true, JpegOptions{}, false}));

struct ReferenceCase
{
    const char *name;
    bool progressive;
    bool keepSize;
    bool truncated = false; // block smoothing fills in the coefficients the file lacks
};

void PrintTo(const ReferenceCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReferenceTest : public CompressImageTest, public testing::WithParamInterface<ReferenceCase>
{};

// The plain libjpeg pipeline with the decoder and encoder settings of record gives the very same
// bytes, so no setting is lost or added: float IDCT, fancy upsampling and block smoothing in;
// libjpeg's defaults, the quality, the float FDCT and, for a multi-scan source, its simple
// progression out.
TEST_P(ReferenceTest, OutputEqualsThePlainLibjpegPipelinesByteForByte)
{
    const ReferenceCase &c = GetParam();
    JpegOptions options;
    options.progressive = c.progressive;
    QByteArray original = MakeJpeg(150, 100, options);
    // Keeps the first 40 percent of the bytes. Multiplying before dividing avoids losing the
    // fraction, as 4 / 10 alone would be 0 in integers.
    if (c.truncated)
        original.truncate(original.size() * 4 / 10);
    // CompressImage overwrites the file it is given, so the reference pipeline needs an untouched
    // copy to read.
    const QString source = write("source.jpg", original);
    const QString file = write("r.jpg", original);

    ASSERT_EQ(compress(file, Job{64, 48, 80, 1, c.keepSize ? 1 : 0}), 1);

    // Size, quality and keepSize must equal those of the Job above, or the two outputs differ for
    // reasons that have nothing to do with the settings under test.
    ASSERT_TRUE(BareRecompress(source.toStdString(), path("bare.jpg").toStdString(), 64, 48, 80,
                               c.keepSize));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files in full, as EXPECT_EQ
    // would.
    EXPECT_TRUE(read("r.jpg") == read("bare.jpg"));
}

INSTANTIATE_TEST_SUITE_P(CompressImage, ReferenceTest,
                         testing::Values(ReferenceCase{"baseline, own size", false, true},
                                         ReferenceCase{"baseline, stretched", false, false},
                                         ReferenceCase{"progressive, own size", true, true},
                                         ReferenceCase{"progressive, stretched", true, false},
                                         ReferenceCase{"progressive, cut short", true, true,
                                                       true}));

// Pairs the job's quality with the one libjpeg effectively uses. The value is first reduced modulo
// 256, then limited to 1..100: 300 becomes 44, -156 becomes 100, 256 becomes 0 and so 1, and 255
// is cut to 100.
struct QualityCase
{
    int quality;
    int libjpegQuality;
};

void PrintTo(const QualityCase &c, std::ostream *os)
{
    *os << "Quality " << c.quality << " encodes at " << c.libjpegQuality;
}

class QualityTest : public CompressImageTest, public testing::WithParamInterface<QualityCase>
{};

TEST_P(QualityTest, QuantisationTablesAreLibjpegsForTheQualityModulo256)
{
    const QString file = write("q.jpg", MakeJpeg(64, 64));
    Job job;
    job.quality = GetParam().quality;

    ASSERT_EQ(compress(file, job), 1);

    // Quantisation tables depend on the quality alone, not on the picture, so they show the
    // quality used without comparing pixels.
    EXPECT_EQ(ReadJpegInfo(read("q.jpg")).quantTables,
              ReferenceQuantTables(GetParam().libjpegQuality));
}

INSTANTIATE_TEST_SUITE_P(CompressImage, QualityTest,
                         testing::Values(QualityCase{0, 1}, QualityCase{80, 80},
                                         QualityCase{256, 1}, QualityCase{300, 44},
                                         QualityCase{255, 100}, QualityCase{-156, 100}));

struct HeaderCase
{
    const char *name;
    // A plain function pointer, to which the lambdas in the table convert because they capture
    // nothing. The picture is made when the test runs, not when the cases are registered.
    QByteArray (*make)();
};

void PrintTo(const HeaderCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeaderTest : public CompressImageTest, public testing::WithParamInterface<HeaderCase>
{};

TEST_P(HeaderTest, ThreeComponents420WithAJfif101HeaderAndNoRestarts)
{
    const QByteArray original = GetParam().make();
    // Derives the name from the content, so that each case lands on the route that can read it.
    const QString name = isJpeg(original) ? QStringLiteral("h.jpg") : QStringLiteral("h.bmp");
    const QString file = write(name, original);

    ASSERT_EQ(compress(file, stretch(100, 60)), 1);

    const JpegInfo info = ReadJpegInfo(read(name));
    EXPECT_EQ(info.components, 3);
    // Brightness is sampled at twice the colour rate in both directions, which is 4:2:0. The extra
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(info.hSampling, (std::array<int, 3>{2, 1, 1}));
    EXPECT_EQ(info.vSampling, (std::array<int, 3>{2, 1, 1}));
    EXPECT_TRUE(info.sawJfif);
    EXPECT_EQ(info.jfifMajor, 1);
    EXPECT_EQ(info.jfifMinor, 1);
    // Unit 0 means that the two densities give only a pixel aspect ratio, here 1:1, and no
    // resolution.
    EXPECT_EQ(info.densityUnit, 0);
    EXPECT_EQ(info.xDensity, 1);
    EXPECT_EQ(info.yDensity, 1);
    EXPECT_EQ(info.restartInterval, 0u);
}

INSTANTIATE_TEST_SUITE_P(CompressImage, HeaderTest,
                         testing::Values(HeaderCase{"colour JPEG",
                                                    [] {
                                                        return MakeJpeg(80, 50);
                                                    }},
                                         HeaderCase{"grey JPEG",
                                                    [] {
                                                        return MakeJpeg(80, 50, grey());
                                                    }},
                                         HeaderCase{"8-bit bitmap", [] {
                                                        return grey8Bmp(80, 50);
                                                    }}));

TEST_F(CompressImageTest, GreyscaleComesOutAsGreyInThreeComponents)
{
    const QString file = write("g.jpg", MakeJpeg(120, 80, grey()));

    ASSERT_EQ(compress(file, Job{}), 1);

    const QImage output = DecodeJpeg(read("g.jpg"));
    int worst = 0;
    for (int y = 0; y < output.height(); ++y) {
        for (int x = 0; x < output.width(); ++x) {
            const QRgb p = output.pixel(x, y);
            // Tracks the largest gap between green and either other channel over the whole
            // picture. Exact grey has a gap of 0; the limit of 2 allows for rounding in the colour
            // conversion.
            worst =
                std::max({worst, std::abs(qRed(p) - qGreen(p)), std::abs(qBlue(p) - qGreen(p))});
        }
    }
    EXPECT_LE(worst, 2);
}

// --- Failures -------------------------------------------------------------------------------

struct FailureCase
{
    const char *description;
    const char *name;
    QByteArray (*make)();
    Job job;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.description;
}

class FailureTest : public CompressImageTest, public testing::WithParamInterface<FailureCase>
{};

// Most cases ask for a backup, so the one-entry listing also proves that none is made before the
// failure. The log must stay empty: these failures are reported through the return value alone.
TEST_P(FailureTest, FailsAndLeavesTheFileAsItWasWithNothingBeside)
{
    const FailureCase &c = GetParam();
    const QByteArray original = c.make();
    const QString file = write(QString::fromUtf8(c.name), original);
    MemoryLog log;
    CompressionServices services;
    services.log = &log;

    EXPECT_EQ(compress(file, c.job, services), 0);

    EXPECT_EQ(read(QString::fromUtf8(c.name)), original);
    EXPECT_EQ(entries(), QStringList{QString::fromUtf8(c.name)});
    EXPECT_TRUE(log.lines().isEmpty());
}

// Takes the job by value, so the caller's stays as it was; withBackup({}) is the default job with
// a backup.
Job withBackup(Job job)
{
    job.noBackup = 0;
    return job;
}

QByteArray cmyk()
{
    JpegOptions options;
    options.components = 4;
    return MakeJpeg(32, 32, options);
}

QByteArray ycck()
{
    JpegOptions options;
    options.components = 4;
    options.ycck = true;
    return MakeJpeg(32, 32, options);
}

// The bitmap cases with a bad size run without a backup, since that route makes it before sizing
// and it would show up in the listing. The 64x64 bitmap holds 12288 bytes of pixels, so 3000 bytes
// end inside them. A 70000x70000 canvas has 4,900,000,000 pixels, more than 32 bits can count, and
// claim.jpg only claims its huge size in the header.
INSTANTIATE_TEST_SUITE_P(
    CompressImage, FailureTest,
    testing::Values(
        FailureCase{"CMYK JPEG", "c.jpg", cmyk, withBackup({})},
        FailureCase{"YCCK JPEG", "c.jpg", ycck, withBackup({})},
        FailureCase{"empty JPEG", "e.jpg", [] { return QByteArray(); }, withBackup({})},
        FailureCase{"empty bitmap", "e.bmp", [] { return QByteArray(); }, withBackup({})},
        FailureCase{"text named .jpg", "t.jpg", [] { return QByteArray("hello"); }, withBackup({})},
        FailureCase{"bitmap cut short", "b.bmp", [] { return photoBmp(64, 64).left(3000); }, Job{}},
        FailureCase{"width 0", "w.jpg", [] { return MakeJpeg(32, 32); },
                    withBackup(stretch(0, 480))},
        FailureCase{"height -5", "h.jpg", [] { return MakeJpeg(32, 32); },
                    withBackup(stretch(640, -5))},
        FailureCase{"bitmap width 0", "w.bmp", [] { return photoBmp(8, 8); }, stretch(0, 480)},
        FailureCase{"bitmap height -5", "h.bmp", [] { return photoBmp(8, 8); }, stretch(640, -5)},
        FailureCase{"canvas beyond the pixel limit", "big.jpg", [] { return MakeJpeg(32, 32); },
                    stretch(70000, 70000)},
        FailureCase{"header beyond the pixel limit", "claim.jpg",
                    [] { return PatchFrameSize(MakeJpeg(32, 32), 65535, 65535); }, withBackup({})},
        FailureCase{"thousands of scans", "scans.jpg",
                    [] { return RepeatLastScan(MakeJpeg(32, 32, progressive()), 2000); },
                    withBackup({})}));

TEST_F(CompressImageTest, BitmapBackupMadeBeforeSizingStaysAfterASizingFailure)
{
    const QByteArray original = photoBmp(8, 8);
    const QString file = write("s.bmp", original);

    EXPECT_EQ(compress(file, withBackup(stretch(0, 480))), 0);

    EXPECT_EQ(read("s.bmp"), original);
    // The bitmap is decoded and backed up before the width of 0 is refused, and the failure does
    // not remove the copy. The JPEG route differs: its bad-size cases in FailureTest leave no
    // .bak.
    EXPECT_EQ(read("s.bmp.bak"), original);
    EXPECT_EQ(entries(), (QStringList{"s.bmp", "s.bmp.bak"}));
}

TEST_F(CompressImageTest, MissingFileLogsOneLineWithThePathAsGiven)
{
    MemoryLog log;
    CompressionServices services;
    services.log = &log;
    const QString file = path("gone.jpg");

    EXPECT_EQ(compress(file, Job{}, services), 0);

    // The whole log is compared, so a second message would fail the test as well. The message
    // starts with the path exactly as it was passed in.
    EXPECT_EQ(log.lines(), QStringList{file + " 文件已经不存在"});
    EXPECT_TRUE(entries().isEmpty());
}

struct TruncationCase
{
    const char *name;
    JpegOptions source;
};

void PrintTo(const TruncationCase &c, std::ostream *os)
{
    *os << c.name;
}

class TruncationTest : public CompressImageTest, public testing::WithParamInterface<TruncationCase>
{};

TEST_P(TruncationTest, TruncatedJpegStillDecodes)
{
    const QByteArray whole = MakeJpeg(160, 120, GetParam().source);
    // Keeps 60 percent of the bytes, enough for the headers and part of the picture data. The
    // missing rest is tolerated, unlike a bitmap cut short, which FailureTest expects to fail.
    const QString file = write("cut.jpg", whole.left(whole.size() * 6 / 10));

    ASSERT_EQ(compress(file, Job{}), 1);

    const JpegInfo info = ReadJpegInfo(read("cut.jpg"));
    // The size is the one in the frame header, not the part of the picture that was actually
    // present.
    EXPECT_EQ(info.width, 160);
    EXPECT_EQ(info.height, 120);
}

INSTANTIATE_TEST_SUITE_P(CompressImage, TruncationTest,
                         testing::Values(TruncationCase{"baseline", JpegOptions{}},
                                         TruncationCase{"progressive", progressive()}));

// --- Backup ---------------------------------------------------------------------------------

TEST_F(CompressImageTest, BackupHoldsTheVeryFirstVersion)
{
    const QByteArray original = MakeJpeg(64, 48);
    const QString file = write("b.jpg", original);
    Job job = withBackup({});

    ASSERT_EQ(compress(file, job), 1);
    const QByteArray first = read("b.jpg");
    // A different quality makes the second output differ from the first, so the checks below can
    // tell whether the second run wrote anything.
    job.quality = 20;
    ASSERT_EQ(compress(file, job), 1);

    // On the second run the input is already compressed. If the backup were refreshed, it would
    // hold that output and the original would be lost.
    EXPECT_EQ(read("b.jpg.bak"), original);
    EXPECT_NE(read("b.jpg"), first);
    EXPECT_EQ(entries(), (QStringList{"b.jpg", "b.jpg.bak"}));
}

TEST_F(CompressImageTest, ExistingBackupIsLeftUntouched)
{
    const QString file = write("b.bmp", photoBmp(16, 16));
    // The content is not a picture, which shows that an existing .bak is neither replaced nor a
    // reason to fail.
    write("b.bmp.bak", "older");

    ASSERT_EQ(compress(file, withBackup({})), 1);

    EXPECT_EQ(read("b.bmp.bak"), "older");
    EXPECT_TRUE(isJpeg(read("b.bmp")));
}

// Fails the calls named by `failing` with errno `error`.
class FailingFileSystem : public FileSystem
{
public:
    // BackupLink covers whatever puts a file at a name ending in .bak, and Rename whatever puts
    // one at any other name. The grouping is by target, not by system call.
    enum Call { Mkstemps, Write, Fsync, Rename, BackupLink };

    FailingFileSystem(Call failing, int error)
        : m_failing(failing)
        , m_error(error)
    {}

    int mkstemps(QByteArray &pathTemplate, int suffixLength) override
    {
        // Calls that are not set to fail go to the real file system, so the steps before and after
        // the failure really happen on disk.
        return fail(Mkstemps) ? -1 : real().mkstemps(pathTemplate, suffixLength);
    }
    ssize_t write(int fd, const void *data, std::size_t size) override
    {
        return fail(Write) ? -1 : real().write(fd, data, size);
    }
    int fsync(int fd) override { return fail(Fsync) ? -1 : real().fsync(fd); }
    int rename(const QByteArray &from, const QByteArray &to) override
    {
        // The target's name tells the two uses apart. link() below sorts its calls the same way,
        // so a case does not depend on which of the two calls does the job.
        return fail(to.endsWith(".bak") ? BackupLink : Rename) ? -1 : real().rename(from, to);
    }
    int link(const QByteArray &from, const QByteArray &to) override
    {
        return fail(to.endsWith(".bak") ? BackupLink : Rename) ? -1 : real().link(from, to);
    }

private:
    // Sets errno and reports true when `call` is the kind chosen to fail; the caller then returns
    // -1, as the system call would. It fails such a call every time, not just once, so a retry
    // would not get through.
    bool fail(Call call) const
    {
        if (call != m_failing)
            return false;
        errno = m_error;
        return true;
    }

    Call m_failing;
    int m_error;
};

struct SeamCase
{
    const char *name;
    FailingFileSystem::Call call;
    int error;
    bool bitmap;
};

void PrintTo(const SeamCase &c, std::ostream *os)
{
    *os << c.name << (c.bitmap ? " (bitmap)" : " (JPEG)");
}

class ReplaceFailureTest : public CompressImageTest, public testing::WithParamInterface<SeamCase>
{};

TEST_P(ReplaceFailureTest, LeavesTheOriginalByteIdenticalAndNoStrayFile)
{
    const SeamCase &c = GetParam();
    const QString name = c.bitmap ? QStringLiteral("r.bmp") : QStringLiteral("r.jpg");
    const QByteArray original = c.bitmap ? photoBmp(64, 48) : MakeJpeg(64, 48);
    const QString file = write(name, original);
    FailingFileSystem fs(c.call, c.error);
    CompressionServices services;
    services.fileSystem = &fs;

    // The backup has to be on, or the BackupLink cases would never reach the call that is meant to
    // fail.
    EXPECT_EQ(compress(file, withBackup({}), services), 0);

    EXPECT_EQ(read(name), original);
    QStringList expected{name};
    if (c.call == FailingFileSystem::Rename)
        expected.append(name + ".bak"); // made before the replacement is moved into place
    // A temporary file left behind by a failed write, flush or rename would appear here as an
    // additional name.
    EXPECT_EQ(entries(), expected);
}

// A backup that cannot be made stops the whole job: the original stays and no replacement is
// written over it, so there is never a changed file without the backup that was asked for.
INSTANTIATE_TEST_SUITE_P(
    CompressImage, ReplaceFailureTest,
    testing::Values(SeamCase{"folder not writable", FailingFileSystem::Mkstemps, EACCES, false},
                    SeamCase{"disk full", FailingFileSystem::Write, ENOSPC, false},
                    SeamCase{"disk full", FailingFileSystem::Write, ENOSPC, true},
                    SeamCase{"flush fails", FailingFileSystem::Fsync, EIO, false},
                    SeamCase{"rename fails", FailingFileSystem::Rename, EIO, false},
                    SeamCase{"rename fails", FailingFileSystem::Rename, EIO, true},
                    SeamCase{"backup cannot be made", FailingFileSystem::BackupLink, EIO, false},
                    SeamCase{"backup cannot be made", FailingFileSystem::BackupLink, EIO, true}));

TEST_F(CompressImageTest, UnwritableFolderFailsAndLeavesTheFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root";
    const QByteArray original = MakeJpeg(32, 32);
    const QString file = write("u.jpg", original);
    // Without write permission on the folder no new file can be created in it, though the picture
    // itself can still be read.
    ASSERT_EQ(chmod(QFile::encodeName(m_dir.path()).constData(), 0555), 0);

    EXPECT_EQ(compress(file, Job{}), 0);

    // Restores the permission so that the folder's contents can be deleted afterwards. The check
    // before it is an EXPECT for that reason: an ASSERT would leave the test early and skip this
    // line.
    chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    EXPECT_EQ(read("u.jpg"), original);
    EXPECT_EQ(entries(), QStringList{"u.jpg"});
}

// --- Metadata and hostile input --------------------------------------------------------------

// A string literal's bytes, embedded zeros included.
template<std::size_t N>
QByteArray bytes(const char (&literal)[N])
{
    // N includes the terminating zero the compiler adds, so N - 1 drops just that one. The
    // explicit length is needed because QByteArray would otherwise stop at the first embedded
    // zero, cutting "Exif\0\0..." down to four bytes.
    return QByteArray(literal, N - 1);
}

// A big-endian TIFF header with one entry: orientation 6, "rotate 90 degrees".
Segment exif()
{
    return {0xE1, bytes("Exif\0\0MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0")};
}

// An ICC profile may be spread over several APP2 segments. Each starts with a 12-byte identifier,
// then one byte for its number, counted from 1, and one for the total.
Segment icc(int chunk, int chunks, const QByteArray &body)
{
    QByteArray data = bytes("ICC_PROFILE\0");
    data.append(static_cast<char>(chunk));
    data.append(static_cast<char>(chunks));
    return {0xE2, data + body};
}

Segment xmp()
{
    return {0xE1, bytes("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>")};
}

TEST_F(CompressImageTest, MetadataSegmentsFollowTheJfifHeaderInOrder)
{
    JpegOptions options;
    const Segment other{0xE1, bytes("Other\0data")};
    // The order is deliberately mixed, with an unknown segment in it and the two profile chunks
    // apart, so the output order checked below cannot come from plain copying.
    options.markers = {xmp(), other, icc(1, 2, QByteArray(3000, 'a')), exif(),
                       icc(2, 2, QByteArray(700, 'b'))};
    const QString file = write("m.jpg", MakeJpeg(64, 48, options));

    ASSERT_EQ(compress(file, stretch(32, 24)), 1);

    const std::vector<Segment> header = HeaderSegments(read("m.jpg"));
    // Must be an ASSERT: the lines below index up to header[3], which a shorter list does not
    // have.
    ASSERT_GE(header.size(), 4u);
    EXPECT_EQ(header[0].marker, 0xE0);
    EXPECT_TRUE(header[0].data.startsWith(bytes("JFIF\0")));
    EXPECT_EQ(header[1].marker, 0xE1);
    EXPECT_EQ(header[1].data, exif().data);
    EXPECT_EQ(header[2].marker, 0xE2);
    // The chunks of 3000 and 700 bytes become one of 3700, numbered 1 of 1, well below the 65535
    // bytes a segment's length field can express.
    EXPECT_EQ(header[2].data, icc(1, 1, QByteArray(3000, 'a') + QByteArray(700, 'b')).data)
        << "the profile's chunks, joined, fit in one";
    EXPECT_EQ(header[3].marker, 0xE1);
    EXPECT_EQ(header[3].data, xmp().data);
    const auto app1 = std::count_if(header.begin(), header.end(),
                                    [](const Segment &s) { return s.marker == 0xE1; });
    // The two are the Exif and XMP segments already checked above; a third would be the one
    // labelled "Other".
    EXPECT_EQ(app1, 2) << "an APP1 segment of no known kind is not carried over";
}

TEST_F(CompressImageTest, HundredThousandEmptyApp1SegmentsAreWalkedThrough)
{
    JpegOptions options;
    options.markers = {exif()};
    // The one real Exif segment has to be found in spite of the 100000 empty segments that share
    // its marker.
    const QString file = write("many.jpg", InsertEmptyApp1(MakeJpeg(32, 32, options), 100000));

    ASSERT_EQ(compress(file, Job{}), 1);

    const std::vector<Segment> header = HeaderSegments(read("many.jpg"));
    // If there is no second segment, empty data stands in for it, so the comparison fails instead
    // of reading past the end.
    ASSERT_EQ(header.size() > 1 ? header[1].data : QByteArray(), exif().data);
}

struct ScanLimitCase
{
    int extraScans;
    int expected;
};

void PrintTo(const ScanLimitCase &c, std::ostream *os)
{
    *os << "10 + " << c.extraScans << " scans";
}

class ScanLimitTest : public CompressImageTest, public testing::WithParamInterface<ScanLimitCase>
{};

// libjpeg's simple progression writes 10 scans for a colour picture; repeating the last one only
// draws warnings from the decoder, so the limit alone decides.
TEST_P(ScanLimitTest, RefusesMoreThan500Scans)
{
    const QString file =
        write("s.jpg", RepeatLastScan(MakeJpeg(16, 16, progressive()), GetParam().extraScans));

    EXPECT_EQ(compress(file, Job{}), GetParam().expected);
}

// The two cases sit on either side of the limit: 10 + 490 = 500 scans are accepted and 10 + 491 =
// 501 are refused.
INSTANTIATE_TEST_SUITE_P(CompressImage, ScanLimitTest,
                         testing::Values(ScanLimitCase{490, 1}, ScanLimitCase{491, 0}));

TEST_F(CompressImageTest, FiftyMegapixelPhotoIsNotRefused)
{
    // 8192 * 6144 is 50,331,648 pixels. It marks a size that the pixel limit tested in FailureTest
    // has to let through.
    const QString file = write("50mp.jpg", MakeFlatJpeg(8192, 6144, 10));

    ASSERT_EQ(compress(file, stretch(64, 48)), 1);

    EXPECT_EQ(ReadJpegInfo(read("50mp.jpg")).width, 64);
}

// --- Text stamp -----------------------------------------------------------------------------

TextStamp squareStamp(QColor colour, double x, double y, const QString &text = QStringLiteral("■"))
{
    // The default text is a filled square, which gives a solid area whose colour and position can
    // be measured. The size is a whole number because a fractional one makes the job fail, as
    // StampStepTest shows.
    TextStamp stamp;
    stamp.text = text;
    stamp.x = x;
    stamp.y = y;
    stamp.size = 48;
    stamp.colour = colour.rgb();
    return stamp;
}

CompressionServices stampServices(const TextStamp &stamp)
{
    CompressionServices services;
    // The callback holds its own copy of the stamp, so the services stay usable after the argument
    // is gone.
    services.currentTextStamp = [stamp] {
        return stamp;
    };
    return services;
}

// Asks for red to lead both other channels by more than 80. Greys have equal channels and never
// qualify, while the margin ignores the faint colour that JPEG smears around an edge.
bool isRed(QRgb p)
{
    return qRed(p) > qGreen(p) + 80 && qRed(p) > qBlue(p) + 80;
}

struct StampCase
{
    const char *name;
    QByteArray (*make)();
    Job job;
};

void PrintTo(const StampCase &c, std::ostream *os)
{
    *os << c.name;
}

class StampTest : public CompressImageTest, public testing::WithParamInterface<StampCase>
{};

// Every channel is 150, so any red in the output must come from the stamp.
QByteArray flatGrey(int width, int height)
{
    return EncodeJpeg(std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, 150),
                      width, height);
}

TEST_P(StampTest, StampColourAppearsAtItsPositionAndNowhereElse)
{
    const StampCase &c = GetParam();
    const QByteArray original = c.make();
    const QString name = isJpeg(original) ? QStringLiteral("s.jpg") : QStringLiteral("s.bmp");
    const QString file = write(name, original);
    const int x = 150;
    const int y = 100;

    ASSERT_EQ(compress(file, c.job, stampServices(squareStamp(Qt::red, x, y))), 1);

    const QImage output = DecodeJpeg(read(name));
    // All cases end up on a 400x300 canvas. The stretched one starts at 100x50, where x = 150 lies
    // outside the source, so it shows that the stamp's position refers to the canvas.
    ASSERT_EQ(output.size(), QSize(400, 300));
    int red = 0;
    QRect redArea;
    for (int py = 0; py < output.height(); ++py) {
        for (int px = 0; px < output.width(); ++px) {
            if (isRed(output.pixel(px, py))) {
                ++red;
                redArea |= QRect(px, py, 1, 1);
            }
        }
    }
    // Requires a real area of red. Without it a missing stamp would show up only through the check
    // on an empty rectangle.
    EXPECT_GT(red, 300);
    // The stamp may reach 3 pixels left of and above its position, to allow for blurred edges: the
    // box starts at (147, 97) and is 90 wide and 100 high.
    EXPECT_TRUE(QRect(x - 3, y - 3, 90, 100).contains(redArea))
        << redArea.x() << ',' << redArea.y() << ' ' << redArea.width() << 'x' << redArea.height();
}

INSTANTIATE_TEST_SUITE_P(
    CompressImage, StampTest,
    testing::Values(StampCase{"JPEG, own size", [] { return flatGrey(400, 300); }, Job{}},
                    StampCase{"JPEG, stretched", [] { return flatGrey(100, 50); },
                              stretch(400, 300)},
                    StampCase{"grey JPEG", [] { return MakeJpeg(400, 300, grey()); }, Job{}},
                    StampCase{"24-bit bitmap",
                              [] {
                                  return EncodeBmp24(std::vector<std::uint8_t>(400 * 300 * 3, 150),
                                                     400, 300);
                              },
                              Job{}}));

TEST_F(CompressImageTest, StampOnAnEightBitBitmapTakesThePalettesNearestColour)
{
    // The palette has no pure red. The nearest entry to (255, 0, 0) is (170, 40, 40), with a
    // squared distance of 85² + 40² + 40² = 10425 against 65025 for black and 130050 for white and
    // blue.
    const QList<QRgb> palette{qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(170, 40, 40),
                              qRgb(0, 0, 255)};
    const std::vector<std::uint8_t> white(400 * 300, 0);
    const QString file = write("p.bmp", EncodeIndexedBmp(white, 400, 300, 8, palette));
    Job job;
    // The highest quality keeps encoding loss small enough for the tolerance of 12 below.
    job.quality = 100;

    ASSERT_EQ(compress(file, job, stampServices(squareStamp(Qt::red, 150, 100))), 1);

    const QImage output = DecodeJpeg(read("p.bmp"));
    QRect area;
    for (int py = 0; py < output.height(); ++py) {
        for (int px = 0; px < output.width(); ++px) {
            // Separates stamp from background by brightness: (170, 40, 40) has a grey value of 84
            // and white has 255.
            if (qGray(output.pixel(px, py)) < 150)
                area |= QRect(px, py, 1, 1);
        }
    }
    ASSERT_FALSE(area.isEmpty());
    // The middle of the square is far from its edges, where encoding mixes the stamp's colour with
    // the white around it.
    const QRgb centre = output.pixel(area.center());
    EXPECT_NEAR(qRed(centre), 170, 12);
    EXPECT_NEAR(qGreen(centre), 40, 12);
    EXPECT_NEAR(qBlue(centre), 40, 12);
}

TEST_F(CompressImageTest, BlankStampTextChangesNothing)
{
    const QByteArray original = MakeJpeg(120, 90);
    const QString plain = write("plain.jpg", original);
    const QString blank = write("blank.jpg", original);

    ASSERT_EQ(compress(plain, Job{}), 1);
    ASSERT_EQ(compress(blank, Job{}, stampServices(squareStamp(Qt::red, 10, 10, " \t "))), 1);

    // Compared with a run that has no stamp callback at all, so spaces and a tab must count as no
    // text and leave the encoded bytes unaffected.
    EXPECT_EQ(read("blank.jpg"), read("plain.jpg"));
}

struct StampStepCase
{
    const char *name;
    const char *file;
    QByteArray (*make)();
    Job job;
    double stampSize;
    int expected;
    int fetches;        // how often the stamp settings were asked for
    bool backupRemains; // a backup made before the failing step stays
};

void PrintTo(const StampStepCase &c, std::ostream *os)
{
    *os << c.name;
}

class StampStepTest : public CompressImageTest, public testing::WithParamInterface<StampStepCase>
{};

// The settings are fetched once, when the file reaches the stamp step: the bitmap route has made
// its backup by then, the JPEG route makes it only after encoding.
TEST_P(StampStepTest, StampIsFetchedOnceAtItsStepAndItsFailureLeavesWhatThatStepFinds)
{
    const StampStepCase &c = GetParam();
    const QByteArray original = c.make();
    const QString file = write(c.file, original);
    TextStamp stamp = squareStamp(Qt::red, 10, 10, "x");
    stamp.size = c.stampSize;
    int fetches = 0;
    CompressionServices services;
    // Captures by reference so that the count outlives the call; `stamp` and `fetches` are locals
    // that last until the end of the test.
    services.currentTextStamp = [&] {
        ++fetches;
        return stamp;
    };

    EXPECT_EQ(compress(file, c.job, services), c.expected);

    EXPECT_EQ(fetches, c.fetches);
    QStringList expected{c.file};
    if (c.backupRemains)
        expected.append(QString::fromUtf8(c.file) + ".bak");
    EXPECT_EQ(entries(), expected);
    if (c.expected == 0) {
        EXPECT_EQ(read(c.file), original);
    }
}

QByteArray smallJpeg()
{
    return MakeJpeg(64, 48);
}

QByteArray smallBmp()
{
    return photoBmp(64, 48);
}

// Together the rows fix the order of steps. A bitmap is decoded, backed up, sized and then
// stamped: width 0 leaves a backup but no fetch, size 20.5 leaves both. A JPEG that fails at its
// stamp has been fetched for but has no backup yet. Data that does not decode gets neither.
INSTANTIATE_TEST_SUITE_P(
    CompressImage, StampStepTest,
    testing::Values(
        StampStepCase{"JPEG, stamped", "f.jpg", smallJpeg, withBackup({}), 20, 1, 1, true},
        StampStepCase{"bitmap, stamped", "f.bmp", smallBmp, withBackup({}), 20, 1, 1, true},
        StampStepCase{"JPEG, size 20.5", "f.jpg", smallJpeg, withBackup({}), 20.5, 0, 1, false},
        StampStepCase{"bitmap, size 20.5", "f.bmp", smallBmp, withBackup({}), 20.5, 0, 1, true},
        StampStepCase{"JPEG that does not decode", "f.jpg", [] { return QByteArray("hello"); },
                      withBackup({}), 20, 0, 0, false},
        StampStepCase{"bitmap that does not decode", "f.bmp", [] { return QByteArray("hello"); },
                      withBackup({}), 20, 0, 0, false},
        StampStepCase{"bitmap, width 0", "f.bmp", smallBmp, withBackup(stretch(0, 480)), 20, 0, 0,
                      true}));

#ifdef Q_OS_UNIX
// Opening a named pipe would wait for a writer: what is not a regular file fails at once.
TEST_F(CompressImageTest, NamedPipeFailsWithoutWaiting)
{
    // Runs both names because the JPEG and bitmap routes each open the file themselves or through
    // a shared check, and neither may block.
    for (const char *name : {"pipe.jpg", "pipe.bmp"}) {
        ASSERT_EQ(mkfifo(QFile::encodeName(path(name)).constData(), 0600), 0);
        EXPECT_EQ(compress(path(name), withBackup({})), 0) << name;
    }
    // The listing is sorted by name, so pipe.bmp comes first although it was made second. No .bak
    // appears even though a backup was asked for.
    EXPECT_EQ(entries(), (QStringList{"pipe.bmp", "pipe.jpg"}));
}
#endif

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Drawing the stamp's text needs Qt's fonts, which require a QGuiApplication that lives as
    // long as the tests run. GoogleTest goes first so that it removes its own options from argv
    // before Qt reads them.
    QGuiApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
