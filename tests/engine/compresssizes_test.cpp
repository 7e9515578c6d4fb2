/*
 * Runs Compress on generated pictures and checks the size, coding and byte count of the JPEG that
 * comes out. The resize cases go through compressAsTheBatch() with a stamp prepared from the
 * header, and their results are read back for dimensions and EXIF orientation. ImageRows,
 * FilteredRows and Buffer build a reference resize outside Compress, which psnr() compares with
 * the real one. The coding cases compress one source twice under two names, and the limit tests
 * look at whether a result is written, kept or refused.
 */
#include "engine/compressimage.h"
#include "engine/exiforientation.h"
#include "engine/jpegcodec.h"
#include "engine/pictureheader.h"
#include "engine/resampler.h"

#include "exifsegment.h"
#include "testimages.h"
#include "tests/common/tempfolder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

using namespace testimages;

namespace {

// The sides are those of the stored rows, before any turning for display. Orientation 0 writes no
// EXIF segment at all, which is a different input from an explicit 1.
QByteArray jpegWithOrientation(int width, int height, int orientation)
{
    JpegOptions options;
    if (orientation > 0)
        options.markers.push_back({0xE1, ExifWithOrientation(orientation)});
    return MakeJpeg(width, height, options);
}

CompressionJob resizeJob(ProportionalSize::Mode mode, int length, bool noEnlarge = false)
{
    CompressionJob job;
    job.NoBackup = true;
    job.Resize.mode = mode;
    job.Resize.length = length;
    job.Resize.noEnlarge = noEnlarge;
    return job;
}

CompressionJob fitJob(int width, int height)
{
    CompressionJob job = resizeJob(ProportionalSize::Mode::Fit, 0);
    job.Resize.box = QSize(width, height);
    return job;
}

// Compressed as the batch does it: with the stamp prepared from the header, so that a header
// that foretells another canvas than the decoder's fails the file.
CompressOutcome compressAsTheBatch(const QString &file, const CompressionJob &job)
{
    const StampForCanvas stamp = PrepareStampForCanvas(TextStamp{}, ReadPictureHeader(file), job);
    CompressionServices services;
    // Only a pointer is handed over; the stamp is a local that lives until Compress has returned.
    services.preparedStamp = &stamp;
    return Compress(file, job, services);
}

struct ResizeCase
{
    const char *name;
    const char *file;
    QByteArray (*make)();
    CompressionJob job;
    QSize stored; // the output's own rows, as the EXIF orientation left them
};

void PrintTo(const ResizeCase &c, std::ostream *os)
{
    *os << c.name;
}

// The instantiation registers these tests as Pictures/ResizeTest, so the plain TEST further down
// under the name ResizeTest forms a suite of its own and does not clash with this fixture.
class ResizeTest : public testing::TestWithParam<ResizeCase>
{};

TEST_P(ResizeTest, SizesThePictureAsShownAndKeepsItsOrientation)
{
    const ResizeCase &c = GetParam();
    TempFolder dir;
    const QByteArray original = c.make();
    const QString file = dir.write(QString::fromLatin1(c.file), original);

    const CompressOutcome outcome = compressAsTheBatch(file, c.job);

    ASSERT_TRUE(outcome.ok()) << FailureText(outcome).toStdString();
    EXPECT_EQ(outcome.sizeOut, c.stored);
    const QByteArray result = dir.read(QString::fromLatin1(c.file));
    const JpegInfo info = ReadJpegInfo(result);
    EXPECT_EQ(QSize(info.width, info.height), c.stored);
    // The orientation still says how to show the rows it sized.
    int orientation = 1;
    // Without an EXIF segment the value stays 1, the upright orientation. Should there be several
    // 0xE1 segments, the last one counts.
    for (const Segment &segment : HeaderSegments(result))
        if (segment.marker == 0xE1)
            orientation = ExifOrientation(segment.data);
    int sourceOrientation = 1;
    for (const Segment &segment : HeaderSegments(original))
        if (segment.marker == 0xE1)
            sourceOrientation = ExifOrientation(segment.data);
    EXPECT_EQ(orientation, sourceOrientation);
}

using Mode = ProportionalSize::Mode;
// Sizes are worked out on the picture as shown and then turned back. Orientation 6 shows 400 x 300
// as 300 x 400; the box of 120 scales by 120 / 400 = 0.3 to 90 x 120, stored as 120 x 90. With 8
// and a width of 150 the factor is 150 / 300, giving 150 x 200 shown and 200 x 150 stored.
// Orientation 3 swaps no sides. The 1 x 64 strip would come out a quarter of a pixel wide, and a
// side is expected to stay at least 1.
INSTANTIATE_TEST_SUITE_P(
    Pictures, ResizeTest,
    testing::Values(
        ResizeCase{"landscapeLongEdge",
                   "l.jpg",
                   [] { return jpegWithOrientation(400, 300, 1); },
                   resizeJob(Mode::LongEdge, 100),
                   {100, 75}},
        ResizeCase{"portraitLongEdge",
                   "p.jpg",
                   [] { return jpegWithOrientation(300, 400, 0); },
                   resizeJob(Mode::LongEdge, 100),
                   {75, 100}},
        // A phone's portrait stored sideways: shown 300 x 400, fitted as such, stored turned.
        ResizeCase{"sidewaysPortraitFit",
                   "s.jpg",
                   [] { return jpegWithOrientation(400, 300, 6); },
                   fitJob(120, 120),
                   {120, 90}},
        ResizeCase{"sidewaysPortraitWidth",
                   "w.jpg",
                   [] { return jpegWithOrientation(400, 300, 8); },
                   resizeJob(Mode::Width, 150),
                   {200, 150}},
        ResizeCase{"upsideDownKeepsSides",
                   "u.jpg",
                   [] { return jpegWithOrientation(400, 300, 3); },
                   resizeJob(Mode::Width, 200),
                   {200, 150}},
        ResizeCase{"onePixelWide",
                   "t.jpg",
                   [] { return jpegWithOrientation(1, 64, 0); },
                   resizeJob(Mode::LongEdge, 16),
                   {1, 16}},
        ResizeCase{"bitmapEnlarged",
                   "b.bmp",
                   [] { return EncodeBmp24(PhotoPixels(30, 20, 3), 30, 20); },
                   resizeJob(Mode::Height, 50),
                   {75, 50}},
        ResizeCase{"indexedBitmapShrunk",
                   "i.bmp",
                   [] {
                       return EncodeIndexedBmp(std::vector<std::uint8_t>(64 * 32, 1), 64, 32, 8,
                                               {qRgb(0, 0, 0), qRgb(10, 200, 30)});
                   },
                   resizeJob(Mode::ShortEdge, 8),
                   {16, 8}},
        ResizeCase{"noEnlargeKeepsTheSize",
                   "n.jpg",
                   [] { return jpegWithOrientation(80, 60, 6); },
                   resizeJob(Mode::LongEdge, 1000, true),
                   {80, 60}}),
    [](const testing::TestParamInfo<ResizeCase> &info) { return std::string(info.param.name); });

class Buffer final : public ByteSink
{
public:
    void Write(const void *data, std::size_t size) override
    {
        bytes.append(static_cast<const char *>(data), qsizetype(size));
    }
    QByteArray bytes;
};

// A source held in memory for the reference resize.
class ImageRows : public RowSource
{
public:
    explicit ImageRows(const QImage &image)
        : m_image(image.convertToFormat(QImage::Format_RGB888))
    {}
    int width() const override { return m_image.width(); }
    int height() const override { return m_image.height(); }
    PixelFormat format() const override { return PixelFormat::Rgb24; }
    const QList<QRgb> &palette() const override { return m_palette; }
    // Each call moves one row down and nothing stops it at the last, so a reader may ask for at
    // most height() rows. The pointer stays valid while this object lives.
    const std::uint8_t *nextRow() override { return m_image.constScanLine(m_row++); }

private:
    QImage m_image;
    QList<QRgb> m_palette;
    int m_row = 0;
};

// Peak signal-to-noise ratio in decibels; a mean squared error of 1 gives about 48. The loops run
// over the sides of the first picture, so the second must be at least as large. Rows are compared
// up to width * 3 because QImage may pad them.
double psnr(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    double squares = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < x.width() * 3; ++i)
            squares += std::pow(x.constScanLine(row)[i] - y.constScanLine(row)[i], 2);
    const double mean = squares / (double(x.width()) * x.height() * 3);
    // The floor keeps equal pictures from dividing by zero; they come out at about 138.
    return 10 * std::log10(255.0 * 255.0 / std::max(mean, 1e-9));
}

// Shrinking by 2, 4 or 8 in the decoder and the rest with the filter stays close to the filter
// on the full decode, for every reduction the decoder offers.
TEST(ResizeTest, ShrinkingInTheDecoderStaysCloseToTheFullResize)
{
    // 640 divided by these is about 2.1, 4.3, 8.5 and 17.3, so a reduction by 2, 4 or 8 fits in
    // with some work left for the filter.
    for (const int longEdge : {300, 150, 75, 37}) {
        TempFolder dir;
        JpegOptions options;
        options.quality = 95;
        const QByteArray original = MakeJpeg(640, 480, options);
        const QString file = dir.write(QStringLiteral("d.jpg"), original);
        CompressionJob job = resizeJob(Mode::LongEdge, longEdge);
        job.Quality = 100;
        ASSERT_TRUE(Compress(file, job).ok());
        const QImage result = DecodeJpeg(dir.read(QStringLiteral("d.jpg")));

        // The reference goes through the same encoder: its 4:2:0 chroma is no part of the test.
        ImageRows full(DecodeJpeg(original));
        // Takes its size from the result, so the two pictures match however Compress rounded: a
        // long edge of 37 puts the other at 27.75.
        FilteredRows reference(full, result.width(), result.height());
        Buffer encoded;
        JpegEncoder encoder;
        encoder.start(encoded, {result.width(), result.height(), 100, false, false}, {});
        for (int y = 0; y < result.height(); ++y)
            encoder.writeRow(reference.nextRow());
        encoder.finish();
        // 38 dB allows a mean squared error of about 10, roughly three levels of 255 per colour
        // byte.
        EXPECT_GT(psnr(result, DecodeJpeg(encoded.bytes)), 38) << longEdge;
    }
}

// --- Coding and limits -------------------------------------------------------------------------

struct CodingCase
{
    const char *name;
    bool progressiveSource;
    bool optimize;
    bool progressive;
};

void PrintTo(const CodingCase &c, std::ostream *os)
{
    *os << c.name;
}

class CodingTest : public testing::TestWithParam<CodingCase>
{};

// Only the entropy coding changes: the same pixels in fewer bytes.
TEST_P(CodingTest, GivesTheDefaultOutputsPixels)
{
    const CodingCase &c = GetParam();
    TempFolder dir;
    JpegOptions options;
    options.progressive = c.progressiveSource;
    // Neither side is a multiple of 8, so blocks at the right and bottom edges are only partly
    // filled by the picture.
    const QByteArray original = MakeJpeg(203, 97, options);
    const QString plainFile = dir.write(QStringLiteral("plain.jpg"), original);
    const QString codedFile = dir.write(QStringLiteral("coded.jpg"), original);
    CompressionJob job;
    job.NoBackup = true;
    ASSERT_TRUE(Compress(plainFile, job).ok());
    job.Optimize = c.optimize;
    job.Progressive = c.progressive;
    ASSERT_TRUE(Compress(codedFile, job).ok());

    const QByteArray plain = dir.read(QStringLiteral("plain.jpg"));
    const QByteArray coded = dir.read(QStringLiteral("coded.jpg"));
    // Exact equality can be asked for because Huffman tables and progressive scans lose nothing:
    // the same quantized coefficients are decoded.
    EXPECT_EQ(DecodeJpeg(coded), DecodeJpeg(plain));
    EXPECT_EQ(ReadJpegInfo(coded).progressive, c.progressive || c.progressiveSource);
    // A progressive source is expected to give a progressive result even with the switch off, so
    // its plain output need not be a baseline file that is easy to beat, and no saving is
    // demanded.
    if (!c.progressiveSource) {
        EXPECT_LT(coded.size(), plain.size());
    }
    const std::map<int, QByteArray> standard = StandardHuffmanTables();
    const auto tables = HuffmanTables(coded);
    // One table that differs from the standard set is enough. all_of over no tables is true, so a
    // result in which none were found fails the test too.
    const bool standardTables =
        std::all_of(tables.begin(), tables.end(), [&standard](const auto &table) {
            return standard.at(table.first) == table.second;
        });
    EXPECT_FALSE(standardTables);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, CodingTest,
    testing::Values(CodingCase{"optimize", false, true, false},
                    CodingCase{"progressive", false, false, true},
                    CodingCase{"both", false, true, true},
                    CodingCase{"optimizeProgressiveSource", true, true, false}),
    [](const testing::TestParamInfo<CodingCase> &info) { return std::string(info.param.name); });

class LimitTest : public testing::Test
{
protected:
    QString put(const QString &name, const QByteArray &bytes) { return m_dir.write(name, bytes); }

    TempFolder m_dir;
};

// A second run over what the first made gains next to nothing: nothing is rewritten.
TEST_F(LimitTest, MinGainLeavesASecondRunsPicturesAlone)
{
    JpegOptions options;
    options.quality = 97;
    const QString file = put(QStringLiteral("a.jpg"), MakeJpeg(320, 240, options));
    CompressionJob job;
    job.OnlySmaller = true;
    job.MinGain = 2;
    const CompressOutcome first = Compress(file, job);
    ASSERT_TRUE(first.ok());
    EXPECT_FALSE(first.kept);
    const QByteArray once = m_dir.read(QStringLiteral("a.jpg"));
    ASSERT_EQ(once.size(), first.bytesAfter);
    // The first run's backup goes away so that the final list of entries can show that the second
    // run made none.
    ASSERT_TRUE(QFile::remove(file + QStringLiteral(".bak")));

    const CompressOutcome second = Compress(file, job);

    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(second.kept);
    EXPECT_EQ(second.minGain, 2);
    EXPECT_EQ(m_dir.read(QStringLiteral("a.jpg")), once);
    EXPECT_EQ(m_dir.entries(), QStringList{QStringLiteral("a.jpg")});
}

// The gain asked for decides: the same result is written or kept by the per cent it saves.
TEST_F(LimitTest, MinGainIsMeasuredAgainstThePicturesSize)
{
    JpegOptions options;
    options.quality = 97;
    const QByteArray original = MakeJpeg(320, 240, options);
    CompressionJob job;
    job.NoBackup = true;
    job.DryRun = true;
    const CompressOutcome plain = Compress(put(QStringLiteral("p.jpg"), original), job);
    ASSERT_TRUE(plain.ok());
    // The saving in per cent of the old size: 1000 bytes cut to 750 would be 25.
    const double gain = 100.0 * double(plain.bytesBefore - plain.bytesAfter) / plain.bytesBefore;
    job.OnlySmaller = true;
    // Two thresholds a hundredth of a point either side of the measured gain: with a gain of 25,
    // 24.99 is met and 25.01 is not. Exact equality is left out, as rounding could tip it either
    // way.
    for (const double asked : {gain - 0.01, gain + 0.01}) {
        job.MinGain = asked;
        const CompressOutcome outcome = Compress(put(QStringLiteral("p.jpg"), original), job);
        ASSERT_TRUE(outcome.ok());
        EXPECT_EQ(outcome.kept, asked > gain) << asked;
    }
}

TEST_F(LimitTest, TheResultFitsTheLimit)
{
    const QByteArray original = MakeJpeg(400, 300);
    const QString file = put(QStringLiteral("m.jpg"), original);
    CompressionJob job;
    job.NoBackup = true;
    job.MaxBytes = original.size() / 3;

    const CompressOutcome outcome = Compress(file, job);

    ASSERT_TRUE(outcome.ok()) << FailureText(outcome).toStdString();
    const QByteArray result = m_dir.read(QStringLiteral("m.jpg"));
    EXPECT_LE(result.size(), job.MaxBytes);
    EXPECT_EQ(result.size(), outcome.bytesAfter);
    // A file cut off at the limit would pass the size checks, so the result must also be whole.
    EXPECT_TRUE(IsCompleteJpeg(result));
}

// With the limit's own reason, whether written in place, in a dry run or into a bitmap's name.
TEST_F(LimitTest, APictureThatCannotFitIsLeftAsItWas)
{
    for (const bool dryRun : {false, true}) {
        for (const QString &name : {QStringLiteral("c.jpg"), QStringLiteral("c.bmp")}) {
            const QByteArray original = name.endsWith(QStringLiteral(".jpg"))
                                            ? MakeJpeg(400, 300)
                                            : EncodeBmp24(PhotoPixels(400, 300, 3), 400, 300);
            const QString file = put(name, original);
            CompressionJob job;
            job.DryRun = dryRun;
            // The test counts on 400 bytes being too few for 400 x 300 = 120000 pixels.
            job.MaxBytes = 400;

            const CompressOutcome outcome = Compress(file, job);

            EXPECT_EQ(outcome.reason, FailureReason::CannotFit) << name.toStdString();
            EXPECT_EQ(m_dir.read(name), original);
            EXPECT_EQ(m_dir.entries(), QStringList{name});
            // The next name is tried in the same folder, where this file would show up in
            // entries().
            ASSERT_TRUE(QFile::remove(file));
        }
    }
}

} // namespace
