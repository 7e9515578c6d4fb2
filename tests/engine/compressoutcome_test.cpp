/*
 * Runs Compress on files written into a temporary folder and checks the outcome it returns: sizes,
 * dimensions and warnings on success, the failure reason otherwise. The parameterised cases share
 * one body, which also checks that a failed run left the file's bytes as they were. Failures that
 * need a folder, a file mode or a substituted file system are set up by hand in a separate test.
 * main creates the Qt application before any test runs.
 */
#include "engine/compressimage.h"

#include "testimages.h"
#include "tests/common/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <functional>
#include <ostream>

using namespace testimages;

namespace {

class OutcomeTest : public testing::Test
{
protected:
    QString write(const QString &name, const QByteArray &data) const
    {
        return m_dir.write(name, data);
    }

    TempFolder m_dir;
};

// Takes the job by value and returns the altered copy, so a caller can pass a job with other
// settings or none at all.
CompressionJob noBackup(CompressionJob job = {})
{
    job.NoBackup = true;
    return job;
}

// KeepSize must be off for Width and Height to count. Both are taken as given: 40 x 30 with (20,
// 10) is expected to come out as 20 x 10, not fitted to the 4:3 shape.
CompressionJob stretched(int width, int height)
{
    CompressionJob job = noBackup();
    job.KeepSize = false;
    job.Width = width;
    job.Height = height;
    return job;
}

TEST_F(OutcomeTest, SuccessCarriesSizesAndDimensions)
{
    const QByteArray original = MakeJpeg(96, 64);
    const QString jpeg = write(QStringLiteral("a.jpg"), original);
    const QString bitmap =
        write(QStringLiteral("b.bmp"), EncodeBmp24(PhotoPixels(40, 30, 3), 40, 30));
    // Read before Compress runs, because the bitmap is replaced in place and its old size can't be
    // had from disk afterwards.
    const qint64 bitmapBytes = QFileInfo(bitmap).size();

    const CompressOutcome kept = Compress(jpeg, noBackup());
    const CompressOutcome shrunk = Compress(bitmap, stretched(20, 10));

    EXPECT_TRUE(kept.ok());
    EXPECT_EQ(kept.bytesBefore, original.size());
    EXPECT_EQ(kept.bytesAfter, QFileInfo(jpeg).size());
    EXPECT_EQ(kept.sizeIn, QSize(96, 64));
    EXPECT_EQ(kept.sizeOut, QSize(96, 64));
    EXPECT_EQ(kept.warnings, 0);
    EXPECT_TRUE(shrunk.ok());
    EXPECT_EQ(shrunk.bytesBefore, bitmapBytes);
    EXPECT_EQ(shrunk.bytesAfter, QFileInfo(bitmap).size());
    EXPECT_EQ(shrunk.sizeIn, QSize(40, 30));
    EXPECT_EQ(shrunk.sizeOut, QSize(20, 10));
}

TEST_F(OutcomeTest, TruncatedJpegSucceedsWithItsWarningsCounted)
{
    const QByteArray whole = MakeJpeg(64, 64);
    // Multiplying before dividing matters in integer arithmetic: 900 bytes give 600, whereas 2 / 3
    // on its own would be 0 and leave an empty file.
    const QString file = write(QStringLiteral("cut.jpg"), whole.left(whole.size() * 2 / 3));
    const CompressOutcome outcome = Compress(file, noBackup());
    EXPECT_TRUE(outcome.ok());
    EXPECT_GT(outcome.warnings, 0);
}

struct ReasonCase
{
    const char *name;
    const char *file;
    std::function<QByteArray()> content; // empty: nothing is written
    CompressionJob job;
    FailureReason reason;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReasonCase. Failed cases are then reported by name.
void PrintTo(const ReasonCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReasonTest : public OutcomeTest, public testing::WithParamInterface<ReasonCase>
{};

TEST_P(ReasonTest, FailureNamesItsReasonAndLeavesTheFile)
{
    const ReasonCase &c = GetParam();
    const QString file = m_dir.path(QString::fromLatin1(c.file));
    QByteArray original;
    // Tests whether a function is set, not whether it yields bytes: the empty JPEG case has one
    // that returns nothing, so a zero-length file is written, while the missing file case writes
    // none.
    if (c.content)
        write(QString::fromLatin1(c.file), original = c.content());

    const CompressOutcome outcome = Compress(file, c.job);

    EXPECT_EQ(outcome.reason, c.reason) << outcome.detail.toStdString();
    EXPECT_FALSE(outcome.ok());
    EXPECT_FALSE(ReasonText(outcome.reason).isEmpty());
    // A failed run reports -1, which can't be mistaken for the size of a real file, even an empty
    // one.
    EXPECT_EQ(outcome.bytesAfter, -1);
    if (c.content) {
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), original);
    }
}

QByteArray cmykJpeg()
{
    JpegOptions options;
    options.components = 4;
    return MakeJpeg(16, 16, options);
}

// Just the header claims the large size; the pixel data stays that of a 4 x 4 picture, so the test
// needs little memory. The claim is 400,000,000 pixels.
QByteArray hugeBitmap()
{
    QByteArray bmp = EncodeBmp24(PhotoPixels(4, 4, 3), 4, 4);
    const qint32 side = 20000; // 20000 x 20000 is beyond the pixel limit
    // In a BMP file the width is at byte 18 and the height at byte 22, four bytes each. memcpy is
    // used because neither offset is a multiple of four.
    std::memcpy(bmp.data() + 18, &side, 4);
    std::memcpy(bmp.data() + 22, &side, 4);
    return bmp;
}

// The 32 x 32 pixels take 3072 bytes, far more than the header, so cutting at half keeps the
// header whole and loses pixel rows.
QByteArray truncatedBitmap()
{
    const QByteArray whole = EncodeBmp24(PhotoPixels(32, 32, 3), 32, 32);
    return whole.left(whole.size() / 2);
}

// The extension picks the format that is expected and the content must match it, hence the two
// misnamed files. The last case has a valid JPEG, so its failure comes from the job alone.
INSTANTIATE_TEST_SUITE_P(
    Compress, ReasonTest,
    testing::Values(
        ReasonCase{"missing file", "gone.jpg", {}, noBackup(), FailureReason::MissingFile},
        ReasonCase{"empty JPEG", "e.jpg", [] { return QByteArray(); }, noBackup(),
                   FailureReason::NotAJpeg},
        ReasonCase{"bitmap named .jpg", "b.jpg",
                   [] { return EncodeBmp24(PhotoPixels(8, 8, 3), 8, 8); }, noBackup(),
                   FailureReason::NotAJpeg},
        ReasonCase{"JPEG named .bmp", "j.bmp", [] { return MakeJpeg(8, 8); }, noBackup(),
                   FailureReason::NotABitmap},
        ReasonCase{"CMYK JPEG", "c.jpg", cmykJpeg, noBackup(),
                   FailureReason::UnsupportedColourSpace},
        ReasonCase{"bitmap beyond the pixel limit", "h.bmp", hugeBitmap, noBackup(),
                   FailureReason::TooLarge},
        ReasonCase{"JPEG header beyond the pixel limit", "h.jpg",
                   [] { return PatchFrameSize(MakeJpeg(16, 16), 65000, 65000); }, noBackup(),
                   FailureReason::TooLarge},
        ReasonCase{"truncated bitmap", "t.bmp", truncatedBitmap, noBackup(),
                   FailureReason::DamagedData},
        ReasonCase{"zero target width", "z.jpg", [] { return MakeJpeg(8, 8); }, stretched(0, 10),
                   FailureReason::CanvasOutOfRange}));

// Refuses to make any file whose name mentions ".bak": the backup's temporary file.
class NoBackupFiles : public FileSystem
{
public:
    int mkstemps(QByteArray &pathTemplate, int suffixLength) override
    {
        // Follows the system call convention of -1 with errno set. Other templates go through to
        // the real call, so the failure is confined to the backup.
        if (pathTemplate.contains(".bak")) {
            errno = EACCES;
            return -1;
        }
        return FileSystem::mkstemps(pathTemplate, suffixLength);
    }
};

TEST_F(OutcomeTest, FolderReadOnlyFileAndFailedBackupHaveTheirOwnReasons)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("d.jpg")));
    const QString readOnly = write(QStringLiteral("r.jpg"), MakeJpeg(8, 8));
    // Has to follow the write, which needs the file writable.
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
    const QString plain = write(QStringLiteral("p.jpg"), MakeJpeg(8, 8));
    NoBackupFiles fs;
    CompressionServices services;
    services.fileSystem = &fs;

    EXPECT_EQ(Compress(m_dir.path(QStringLiteral("d.jpg")), noBackup()).reason,
              FailureReason::NotRegularFile);
    EXPECT_EQ(Compress(readOnly, noBackup()).reason, FailureReason::ReadOnly);
    // The one call here without noBackup(), since a job that skips the backup would never reach
    // the refused file.
    EXPECT_EQ(Compress(plain, CompressionJob{}, services).reason, FailureReason::BackupFailed);
}

} // namespace

int main(int argc, char **argv)
{
    // Built first so that Qt takes its own arguments out of argv before GoogleTest parses the
    // rest; it lives until the tests have finished.
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
