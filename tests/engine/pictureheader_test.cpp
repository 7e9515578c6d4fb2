/*
 * Checks that what is learnt from a picture's header ahead of time agrees with what compression
 * does later. Generated files go through ReadPictureHeader and are compared with the expected
 * kind, size, scans and palette. Hand-made headers feed the memory estimate. The stamp tests join
 * the steps: a header is read, a stamp is prepared from it for the job's canvas, and Compress
 * receives it through CompressionServices. There the header must be read before Compress runs,
 * because Compress replaces the file.
 */
#include "engine/compressimage.h"
#include "engine/pictureheader.h"
#include "testimages.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Kind = PictureHeader::Kind;

// Indices wrap at 16 to stay inside the palette of sixteenGreys(): with rows of 24 pixels, the
// second row starts at index 24 % 16 = 8.
std::vector<std::uint8_t> ramp(int count)
{
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        indices[std::size_t(i)] = std::uint8_t(i % 16);
    return indices;
}

QList<QRgb> sixteenGreys()
{
    QList<QRgb> palette;
    // Steps of 17 spread the entries over the full range, as 15 * 17 = 255.
    for (int i = 0; i < 16; ++i)
        palette.append(qRgb(i * 17, i * 17, i * 17));
    return palette;
}

testimages::JpegOptions progressive()
{
    testimages::JpegOptions options;
    options.progressive = true;
    return options;
}

// One file and the header expected from it. For an Unreadable kind, the size, scan and palette
// fields are not compared.
struct HeaderCase
{
    // Also the file's name on disk, so its extension takes part in the test.
    const char *name;
    std::function<QByteArray()> bytes; // null: a folder of that name
    Kind kind;
    int width;
    int height;
    bool multipleScans;
    int paletteSize; // -1: not indexed
};

// Keeps failure messages to the file name; GoogleTest would otherwise dump the bytes of the
// std::function too.
void PrintTo(const HeaderCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeaderOfFile : public testing::TestWithParam<HeaderCase>
{};

TEST_P(HeaderOfFile, TellsWhatTheReadersWillFind)
{
    QTemporaryDir dir;
    const HeaderCase &c = GetParam();
    const QString path = QDir(dir.path()).filePath(QString::fromUtf8(c.name));
    if (c.bytes) {
        // The QFile goes out of scope with this block, which flushes and closes it before the
        // header is read.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes());
    } else {
        ASSERT_TRUE(QDir().mkdir(path));
    }

    const PictureHeader header = ReadPictureHeader(path);

    EXPECT_EQ(header.kind, c.kind);
    // Nothing else is promised about a header that could not be read.
    if (c.kind == Kind::Unreadable)
        return;
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    EXPECT_EQ(header.multipleScans, c.multipleScans);
    EXPECT_EQ(header.indexed, c.paletteSize >= 0);
    // -1 stands for no palette, so it is raised to the size 0 that such a header has.
    EXPECT_EQ(header.palette.size(), std::max(c.paletteSize, 0));
}

// The extension counts regardless of case: "progressive.JPG" takes the JPEG route, while ".jpeg"
// does not. Bytes inserted at offset 2 come right after SOI, and their count of 4 is given because
// they contain zeros that would end a C string early.
INSTANTIATE_TEST_SUITE_P(
    Files, HeaderOfFile,
    testing::Values(
        HeaderCase{"baseline.jpg", [] { return testimages::MakeJpeg(64, 48); }, Kind::Jpeg, 64, 48,
                   false, -1},
        HeaderCase{"progressive.JPG", [] { return testimages::MakeJpeg(40, 30, progressive()); },
                   Kind::Jpeg, 40, 30, true, -1},
        HeaderCase{"grey.jpg",
                   [] {
                       testimages::JpegOptions grey;
                       grey.components = 1;
                       return testimages::MakeJpeg(33, 17, grey);
                   },
                   Kind::Jpeg, 33, 17, false, -1},
        // Hundreds of segments before the frame, and stray bytes the decoder skips too.
        HeaderCase{"segments.jpg",
                   [] {
                       QByteArray jpeg =
                           testimages::InsertEmptyApp1(testimages::MakeJpeg(8, 8), 300);
                       // An empty segment takes 4 bytes and SOI 2, so if the empty ones directly
                       // follow SOI, offset 6 lies between the first two and the stray bytes break
                       // no segment.
                       return jpeg.insert(6, "\x12\x34", 2);
                   },
                   Kind::Jpeg, 8, 8, false, -1},
        // Segment lengths below 2, which the decoder takes as empty for the segments it skips.
        HeaderCase{"app0-length-1.jpg",
                   [] { return testimages::MakeJpeg(24, 16).insert(2, "\xFF\xE0\x00\x01", 4); },
                   Kind::Jpeg, 24, 16, false, -1},
        HeaderCase{"comment-length-0.jpg",
                   [] { return testimages::MakeJpeg(24, 16).insert(2, "\xFF\xFE\x00\x00", 4); },
                   Kind::Jpeg, 24, 16, false, -1},
        // ... but refuses for tables.
        HeaderCase{"table-length-1.jpg",
                   [] { return testimages::MakeJpeg(24, 16).insert(2, "\xFF\xDB\x00\x01", 4); },
                   Kind::Unreadable, 0, 0, false, -1},
        HeaderCase{
            "indexed.bmp",
            [] { return testimages::EncodeIndexedBmp(ramp(24 * 10), 24, 10, 8, sixteenGreys()); },
            Kind::Bitmap, 24, 10, false, 16},
        HeaderCase{
            "colour.bmp",
            [] { return testimages::EncodeBmp24(std::vector<std::uint8_t>(5 * 7 * 3), 5, 7); },
            Kind::Bitmap, 5, 7, false, -1},
        // The route follows the name: JPEG data named .jpeg are read as a bitmap.
        HeaderCase{"photo.jpeg", [] { return testimages::MakeJpeg(8, 8); }, Kind::Unreadable, 0, 0,
                   false, -1},
        HeaderCase{"empty.jpg", [] { return QByteArray(); }, Kind::Unreadable, 0, 0, false, -1},
        HeaderCase{"truncated.jpg", [] { return testimages::MakeJpeg(8, 8).left(40); },
                   Kind::Unreadable, 0, 0, false, -1},
        HeaderCase{"folder.jpg", nullptr, Kind::Unreadable, 0, 0, false, -1}));

// The file size is the same for each header made here, so differences between estimates come from
// the dimensions and the scans alone.
PictureHeader jpegHeader(int width, int height, bool multipleScans)
{
    PictureHeader header;
    header.kind = Kind::Jpeg;
    header.width = width;
    header.height = height;
    header.fileBytes = 1000;
    header.multipleScans = multipleScans;
    // Counted in sixteenths: 48 / 16 = 3 bytes a pixel. 4:2:0 has 1.5 samples a pixel, and a
    // coefficient takes 2 bytes.
    header.blockBytesPerPixel16 = 48; // 4:2:0
    return header;
}

// Multi-scan input keeps 3 bytes of coefficients a pixel (4:2:0) and makes progressive output,
// which keeps 3 more a canvas pixel; a run-length bitmap is held whole.
TEST(EstimatedMemory, GrowsWithWhatTheCodecsBuffer)
{
    const CompressionJob own;
    CompressionJob stretched;
    stretched.KeepSize = false; // 640 x 480
    const qint64 pixels = 4000 * 3000;
    const qint64 sequential = EstimatedCompressionMemory(jpegHeader(4000, 3000, false), own);
    const qint64 progressive = EstimatedCompressionMemory(jpegHeader(4000, 3000, true), own);
    const qint64 progressiveSmall =
        EstimatedCompressionMemory(jpegHeader(4000, 3000, true), stretched);

    // Less than 3,000,000 bytes for 12,000,000 pixels, far from enough to hold the picture.
    EXPECT_LT(sequential, pixels / 4) << "rows are streamed";
    // With its own size kept, the canvas has as many pixels as the input, so 3 + 3 bytes a pixel
    // come to 72,000,000.
    EXPECT_GE(progressive - sequential, 6 * pixels);
    EXPECT_GE(progressiveSmall - sequential, 3 * pixels);
    // The output part now follows the 640 x 480 canvas: at most 4 * 307,200 = 1,228,800 bytes on
    // top of the 36,000,000 for the input.
    EXPECT_LT(progressiveSmall - sequential, 3 * pixels + 4 * 640 * 480);

    PictureHeader bitmap;
    bitmap.kind = Kind::Bitmap;
    bitmap.width = 3000;
    bitmap.height = 2000;
    const qint64 stored = EstimatedCompressionMemory(bitmap, own);
    bitmap.runLength = true;
    // Only runLength differs between the two estimates, and it has to add at least one byte a
    // pixel, 6,000,000 here.
    EXPECT_GE(EstimatedCompressionMemory(bitmap, own) - stored, 3000 * 2000);
    // For a default header the canvas makes no difference.
    EXPECT_EQ(EstimatedCompressionMemory({}, own), EstimatedCompressionMemory({}, stretched));
}

// The services keep a pointer to the caller's stamp, so it has to outlive the Compress call; a
// temporary passed here would leave the pointer dangling in a later statement.
CompressionServices withStamp(const StampForCanvas &prepared)
{
    CompressionServices services;
    services.preparedStamp = &prepared;
    return services;
}

class PreparedStamp : public testing::Test
{
protected:
    // Opening for writing truncates, so writing a name again replaces the picture. EXPECT is used
    // since ASSERT cannot stand in a function that returns a value. The file is closed on return,
    // before the engine opens it.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(m_dir.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

// A picture, the canvas choice and the stamp size; the same case goes through both ways of
// supplying the stamp.
struct StampCase
{
    const char *name;
    QByteArray (*bytes)();
    bool keepSize;
    double size; // 12.5 cannot be converted: the file fails at its stamp step
};

void PrintTo(const StampCase &c, std::ostream *os)
{
    *os << c.name << (c.keepSize ? " own size" : " stretched") << " size " << c.size;
}

// WithParamInterface rather than TestWithParam, because the fixture already derives from
// testing::Test and must not get a second copy of it.
class StampPreparedAhead : public PreparedStamp, public testing::WithParamInterface<StampCase>
{};

// Prepared from the header on another thread's behalf, the stamp gives the file the engine
// would have written had it fetched the stamp itself, and fails where it would have failed.
TEST_P(StampPreparedAhead, GivesTheSameFileAsAStampFetchedByTheEngine)
{
    const StampCase &c = GetParam();
    const QString name = QString::fromUtf8(c.name);
    // Compress replaces its input, so each way gets its own copy of the same bytes. The prefixes
    // keep the extension, which decides how the file is read.
    const QString own = write("own-" + name, c.bytes());
    const QString ahead = write("ahead-" + name, c.bytes());
    TextStamp stamp;
    stamp.text = QStringLiteral("Corvane 田");
    stamp.x = 3;
    stamp.y = 2;
    stamp.size = c.size;
    stamp.colour = qRgb(20, 200, 90);
    CompressionJob job;
    job.KeepSize = c.keepSize;
    // This 50 x 20 canvas applies to the stretched cases, where KeepSize is false.
    job.Width = 50;
    job.Height = 20;

    CompressionServices fetching;
    // The stamp is captured by reference and stays in scope until both runs are over.
    fetching.currentTextStamp = [&stamp] {
        return stamp;
    };
    const CompressOutcome fetched = Compress(own, job, fetching);
    // Takes the same job as the run below, as the canvas the stamp is made for depends on its size
    // settings.
    const StampForCanvas prepared = PrepareStampForCanvas(stamp, ReadPictureHeader(ahead), job);
    const CompressOutcome given = Compress(ahead, job, withStamp(prepared));

    EXPECT_EQ(given.reason, fetched.reason);
    // 12.5 has an exact binary form, so comparing doubles for equality is reliable here.
    EXPECT_EQ(given.ok(), c.size != 12.5);
    EXPECT_EQ(read(ahead), read(own));
    // The two ways must also agree on whether a backup is left behind, including after a failure.
    EXPECT_EQ(QFile::exists(ahead + ".bak"), QFile::exists(own + ".bak"));
}

QByteArray progressiveJpeg()
{
    return testimages::MakeJpeg(64, 48, progressive());
}
QByteArray indexedBitmap()
{
    return testimages::EncodeIndexedBmp(ramp(40 * 30), 40, 30, 8, sixteenGreys());
}

// Both kinds of picture with both canvases, then one size that fails, to compare the failures as
// well.
INSTANTIATE_TEST_SUITE_P(Pictures, StampPreparedAhead,
                         testing::Values(StampCase{"p.jpg", progressiveJpeg, true, 14},
                                         StampCase{"p.jpg", progressiveJpeg, false, 14},
                                         StampCase{"i.bmp", indexedBitmap, true, 14},
                                         StampCase{"i.bmp", indexedBitmap, false, 14},
                                         StampCase{"i.bmp", indexedBitmap, true, 12.5}));

TEST_F(PreparedStamp, APictureThatChangedSinceItsHeaderWasReadFailsUntouched)
{
    const QString path = write("p.jpg", testimages::MakeJpeg(64, 48));
    TextStamp stamp;
    stamp.text = QStringLiteral("x");
    const StampForCanvas prepared = PrepareStampForCanvas(stamp, ReadPictureHeader(path), {});
    // Width and height are swapped, so the pixel count stays 3072 and a comparison of areas alone
    // would not notice the change.
    const QByteArray other = testimages::MakeJpeg(48, 64);
    write("p.jpg", other);

    const CompressOutcome outcome = Compress(path, {}, withStamp(prepared));

    EXPECT_EQ(outcome.reason, FailureReason::StampFailed);
    // The replacement picture must still be there byte for byte after the refusal.
    EXPECT_EQ(read(path), other);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt's font classes need a QGuiApplication, so it is created before the tests run and lives
    // until they end. That is why the program has its own main.
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
