/*
 * Runs Compress on generated pictures in a temporary folder and checks what is left on disk when a
 * picture is kept, replaced, copied or only measured. The fixture writes a source with a known
 * mode and known times and hands it to Compress through a FaultyFileSystem; the tests then compare
 * the outcome's fields with the files themselves. Two tables of pictures, one whose results grow
 * and one whose results shrink, feed several parameterized suites. Switches and hooks on the file
 * system are set before the call, and so is the snapshot a test compares with afterwards.
 */
#include "engine/compressimage.h"

#include "faultyfilesystem.h"
#include "testimages.h"
#include "tests/common/tempfolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <tuple>

using namespace testimages;

namespace {

// A picture and a quality at which re-encoding makes it grow or shrink.
struct SizeCase
{
    const char *name;
    const char *file;
    QByteArray (*make)();
    int quality;
    // What the tests expect of this picture at this quality. Nothing computes it, so a change to
    // the pixels, the size or either quality has to keep it true.
    bool grows;
};

void PrintTo(const SizeCase &c, std::ostream *os)
{
    *os << c.name;
}

// Tests also pick entries by position, 0, 1 and 2, so new cases belong at the end. The 2 by 2
// bitmap grows because its pixels take just 16 bytes, two rows of 6 padded to 8, far less than a
// JPEG's headers and tables.
const SizeCase kGrowing[] = {
    {"jpegAtQuality100", "g.jpg",
     [] {
         JpegOptions options;
         options.quality = 20;
         return MakeJpeg(32, 32, options);
     },
     100, true},
    {"tinyBitmap", "g.bmp", [] { return EncodeBmp24(PhotoPixels(2, 2, 3), 2, 2); }, 80, true},
    // More than the encoder hands over at once: the check must hold across its flushes.
    {"jpegBeyondTheEncodersBuffer", "l.jpg",
     [] {
         JpegOptions options;
         options.quality = 50;
         return MakeJpeg(1280, 960, options);
     },
     100, true},
};

const SizeCase kShrinking[] = {
    {"jpegAtQuality10", "s.jpg", [] { return MakeJpeg(64, 48); }, 10, false},
    {"bitmap", "s.bmp", [] { return EncodeBmp24(PhotoPixels(64, 48, 3), 64, 48); }, 80, false},
};

timespec timeOf(long seconds, long nanoseconds)
{
    return {seconds, nanoseconds};
}

// The two differ and both have nanoseconds, so a swap or a copy cut to whole seconds fails
// sameTime. The access time lies before the modification time, which makes even a relatime mount
// update it when a file is read.
const timespec kAccessed = timeOf(1000000000, 123456789);
const timespec kModified = timeOf(1200000000, 987654321);

// Describes a link itself and not its target, so a dangling link can be examined too. A missing
// path fails the test but lets it go on with a zeroed result.
struct stat statOf(const QString &path)
{
    struct stat info = {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info;
}

bool sameTime(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The bytes of a file, read without touching its access time.
QByteArray quietlyRead(const QString &path)
{
    QByteArray bytes;
    // O_NOATIME is granted to the file's owner or a privileged process; for others open fails.
    // That, like any failed open, gives the same empty result as an empty file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOATIME);
    if (fd < 0)
        return bytes;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, got);
    ::close(fd);
    return bytes;
}

// Every entry below the folder, hidden ones too, with its kind, mode, size, times and bytes.
// A folder's access time is left out: listing it is reading it.
QStringList snapshot(const QString &folder)
{
    QStringList lines;
    // QDir::System is what makes Qt list links that point nowhere. Links to folders are not
    // entered, as FollowSymlinks is not given.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const struct stat info = statOf(path);
        const bool regular = S_ISREG(info.st_mode);
        const QByteArray bytes = regular ? quietlyRead(path) : QByteArray();
        // The mode is in octal with its type bits, so a regular file of mode 0640 gives 100640.
        // The content is its first 32 bytes as 64 hex digits, then a hash of the whole. The path
        // comes first because a test filters lines by it.
        lines.append(QStringLiteral("%1 %2 %3 %4.%5 %6.%7 %8")
                         .arg(path)
                         .arg(info.st_mode, 0, 8)
                         .arg(info.st_size)
                         .arg(info.st_mtim.tv_sec)
                         .arg(info.st_mtim.tv_nsec)
                         .arg(regular ? info.st_atim.tv_sec : 0)
                         .arg(regular ? info.st_atim.tv_nsec : 0)
                         .arg(QString::fromLatin1(bytes.toHex().left(64) +
                                                  QByteArray::number(qHash(bytes)))));
    }
    lines.sort();
    return lines;
}

class ModeTest : public testing::Test
{
protected:
    // The order matters: writing would change the times and a read-only mode could block it, so
    // chmod follows the write and the times are set last. chmod also makes the mode exact,
    // whatever the umask.
    QString put(const QString &name, const QByteArray &bytes, mode_t mode = 0640)
    {
        const QString path = m_dir.write(name, bytes);
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        const timespec times[2] = {kAccessed, kModified};
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        return path;
    }

    // Without an output path the service stays unset and Compress works in place. With one, the
    // callback answers the same path whatever source it is asked about, which suffices for a
    // single file.
    CompressOutcome compress(const QString &file, const CompressionJob &job,
                             const QString &output = {})
    {
        CompressionServices services;
        services.fileSystem = &m_fs;
        if (!output.isEmpty())
            services.outputPath = [output](const QString &) {
                return output;
            };
        return Compress(file, job, services);
    }

    TempFolder m_dir;
    FaultyFileSystem m_fs;
};

// --- Only smaller ----------------------------------------------------------------------------

class OnlySmallerTest : public ModeTest,
                        public testing::WithParamInterface<std::tuple<bool, SizeCase>>
{};

// Where files cannot be unnamed, the temporary file of a result that grows shows, and must go.
TEST_P(OnlySmallerTest, AResultThatIsNotSmallerLeavesThePictureAsItWas)
{
    const auto &[unnamed, c] = GetParam();
    m_fs.unnamedFiles = unnamed;
    const QByteArray original = c.make();
    const QString file = put(QString::fromLatin1(c.file), original);
    CompressionJob job;
    job.Quality = c.quality;
    job.OnlySmaller = true;

    const CompressOutcome outcome = compress(file, job);

    ASSERT_TRUE(outcome.ok()) << FailureText(outcome).toStdString();
    const QString name = QString::fromLatin1(c.file);
    // A kept picture reports its old size twice, and the old modification time shows that it was
    // not rewritten with equal bytes. The list of entries rules out a backup as well as a leftover
    // temporary file.
    if (c.grows) {
        EXPECT_TRUE(outcome.kept);
        EXPECT_EQ(outcome.bytesAfter, outcome.bytesBefore);
        EXPECT_EQ(m_dir.read(name), original);
        EXPECT_TRUE(sameTime(statOf(file).st_mtim, kModified));
        EXPECT_EQ(m_dir.entries(), QStringList{name});
    } else {
        EXPECT_FALSE(outcome.kept);
        EXPECT_LT(outcome.bytesAfter, outcome.bytesBefore);
        EXPECT_EQ(outcome.bytesAfter, statOf(file).st_size);
        EXPECT_EQ(m_dir.read(name + ".bak"), original);
        EXPECT_EQ(m_dir.entries(), (QStringList{name, name + ".bak"}));
    }
}

// GoogleTest wants names of letters, digits and underscores that do not repeat within an
// instantiation, hence the prefix for the flag, as in unnamed_tinyBitmap and named_tinyBitmap.
std::string sizeCaseName(const testing::TestParamInfo<std::tuple<bool, SizeCase>> &info)
{
    return std::string(std::get<0>(info.param) ? "unnamed_" : "named_") +
           std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Growing, OnlySmallerTest,
                         testing::Combine(testing::Bool(), testing::ValuesIn(kGrowing)),
                         sizeCaseName);
INSTANTIATE_TEST_SUITE_P(Shrinking, OnlySmallerTest,
                         testing::Combine(testing::Bool(), testing::ValuesIn(kShrinking)),
                         sizeCaseName);

TEST(GrowingCases, OneIsLargerThanTheEncodersOutputBuffer)
{
    // Guards the premise of the large case. Its result at quality 100 is larger than this source,
    // so a source above 65536 bytes puts the result above that as well.
    EXPECT_GT(kGrowing[2].make().size(), 64 * 1024);
}

// The check holds back nothing else: without it the same picture is rewritten, larger.
TEST_F(ModeTest, WithoutOnlySmallerAGrowingResultReplacesThePicture)
{
    const QByteArray original = kGrowing[0].make();
    const QString file = put(QStringLiteral("g.jpg"), original);
    CompressionJob job;
    job.Quality = kGrowing[0].quality;

    const CompressOutcome outcome = compress(file, job);

    ASSERT_TRUE(outcome.ok());
    EXPECT_FALSE(outcome.kept);
    EXPECT_GT(outcome.bytesAfter, qint64(original.size()));
    EXPECT_EQ(m_dir.read(QStringLiteral("g.jpg.bak")), original);
}

// --- An output path --------------------------------------------------------------------------

class OutputTest : public ModeTest, public testing::WithParamInterface<SizeCase>
{};

// A read-only source too: nothing of it is replaced.
TEST_P(OutputTest, TheResultGoesToANewFileAndTheSourceStaysAsItWas)
{
    const QString name = QString::fromLatin1(GetParam().file);
    const QString file = put(name, GetParam().make(), 0444);
    const QStringList before = snapshot(m_dir.path());
    const QString output = m_dir.path(QStringLiteral("out/deeper/") + name);
    CompressionJob job; // backup on
    job.Quality = GetParam().quality;

    const CompressOutcome outcome = compress(file, job, output);

    ASSERT_TRUE(outcome.ok()) << FailureText(outcome).toStdString();
    QStringList after = snapshot(m_dir.path());
    // The snapshot does not list the folder itself, whose modification time changes when out is
    // created, so dropping the lines for out is enough. What remains includes the source's access
    // time, so a read that touched it would show.
    after.removeIf([this](const QString &line) { return line.startsWith(m_dir.path("out")); });
    EXPECT_EQ(after, before);
    const QByteArray written = m_dir.read(QStringLiteral("out/deeper/") + name);
    EXPECT_TRUE(written.startsWith("\xFF\xD8\xFF"));
    EXPECT_EQ(outcome.bytesAfter, written.size());
    EXPECT_EQ(statOf(output).st_mode & 07777, 0444u);
    EXPECT_EQ(m_dir.entries(QStringLiteral("out/deeper")), QStringList{name});
}

INSTANTIATE_TEST_SUITE_P(Table, OutputTest, testing::ValuesIn(kShrinking),
                         [](const auto &info) { return std::string(info.param.name); });

// What is already at the output path.
struct ExistingCase
{
    const char *name;
    // Returns void because the ASSERT_ macros return from the function they stand in. A failed one
    // leaves the lambda and marks the test failed, but the test's own body goes on.
    void (*make)(const QString &path);
};

void PrintTo(const ExistingCase &c, std::ostream *os)
{
    *os << c.name;
}

// The dangling link is the case a plain existence check misses: following it finds nothing, yet
// the name is taken, and writing through it would create the file nowhere.
const ExistingCase kExisting[] = {
    {"file",
     [](const QString &p) {
         QFile f(p);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write("someone's file");
     }},
    {"folder",
     [](const QString &p) {
         ASSERT_TRUE(QDir().mkdir(p));
     }},
    {"danglingLink",
     [](const QString &p) {
         ASSERT_EQ(::symlink("nowhere", QFile::encodeName(p).constData()), 0);
     }},
};

class ExistingOutputTest : public ModeTest, public testing::WithParamInterface<ExistingCase>
{};

TEST_P(ExistingOutputTest, IsNeverOverwritten)
{
    const QString file = put(QStringLiteral("s.jpg"), MakeJpeg(32, 32));
    const QString output = m_dir.path(QStringLiteral("out.jpg"));
    GetParam().make(output);
    // Taken after the obstacle is made, so it covers both the source and whatever occupies the
    // output path; a temporary file left behind would show as an extra line.
    const QStringList before = snapshot(m_dir.path());

    const CompressOutcome outcome = compress(file, CompressionJob{}, output);

    EXPECT_EQ(outcome.reason, FailureReason::OutputExists);
    EXPECT_EQ(snapshot(m_dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Table, ExistingOutputTest, testing::ValuesIn(kExisting),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ModeTest, OverwriteReplacesAFileAtTheOutputPath)
{
    const QString file = put(QStringLiteral("s.jpg"), MakeJpeg(32, 32));
    const QString output = put(QStringLiteral("out.jpg"), "someone's file", 0600);
    CompressionJob job;
    job.Overwrite = true;

    const CompressOutcome outcome = compress(file, job, output);

    ASSERT_TRUE(outcome.ok()) << FailureText(outcome).toStdString();
    EXPECT_TRUE(m_dir.read(QStringLiteral("out.jpg")).startsWith("\xFF\xD8\xFF"));
    EXPECT_EQ(m_dir.entries(), (QStringList{QStringLiteral("out.jpg"), QStringLiteral("s.jpg")}));
}

// Another program creates the output file while the picture is being written: its file stays.
// A result kept as not smaller is copied there, and meets the other file the same way.
TEST_P(OnlySmallerTest, OutputThatAppearsMeanwhileIsNotOverwritten)
{
    const auto &[unnamed, c] = GetParam();
    m_fs.unnamedFiles = unnamed;
    const QString name = QString::fromLatin1(c.file);
    const QString file = put(name, c.make());
    const QString output = m_dir.path(QStringLiteral("out/") + name);
    // Writes the rival file from inside the call, which started with a free output path, so a
    // check made only at the start would miss it. The name is copied because the hook runs later.
    m_fs.beforeLink = [this, name] {
        m_dir.write(QStringLiteral("out/") + name, "theirs");
    };
    CompressionJob job;
    job.Quality = c.quality;
    job.OnlySmaller = true;

    EXPECT_EQ(compress(file, job, output).reason, FailureReason::OutputExists);

    EXPECT_EQ(m_dir.read(QStringLiteral("out/") + name), "theirs");
    EXPECT_EQ(m_dir.entries(QStringLiteral("out")), QStringList{name});
}

TEST_F(ModeTest, APictureKeptByOnlySmallerIsCopiedToTheOutputPathAsItIs)
{
    const QByteArray original = kGrowing[1].make();
    const QString file = put(QStringLiteral("g.bmp"), original);
    const QString output = m_dir.path(QStringLiteral("out/g.bmp"));
    CompressionJob job;
    // The case's own quality is not applied here: the job keeps the default one, and the four
    // pixels are expected to grow at that too.
    job.OnlySmaller = true;
    job.PreserveTimes = true;

    const CompressOutcome outcome = compress(file, job, output);

    ASSERT_TRUE(outcome.ok()) << FailureText(outcome).toStdString();
    EXPECT_TRUE(outcome.kept);
    EXPECT_EQ(m_dir.read(QStringLiteral("out/g.bmp")), original);
    EXPECT_TRUE(sameTime(statOf(output).st_mtim, kModified));
    EXPECT_EQ(m_dir.read(QStringLiteral("g.bmp")), original);
}

// --- Dry run ---------------------------------------------------------------------------------

class DryRunTest : public ModeTest, public testing::WithParamInterface<std::tuple<bool, SizeCase>>
{};

// The size a dry run reports is the size the real run writes.
TEST_P(DryRunTest, WritesNothingAnywhereAndReportsTheSize)
{
    const auto &[onlySmaller, c] = GetParam();
    const QString name = QString::fromLatin1(c.file);
    const QString file = put(name, c.make());
    put(QStringLiteral(".hidden"), "hidden");
    const QStringList before = snapshot(m_dir.path());
    CompressionJob job;
    job.Quality = c.quality;
    job.OnlySmaller = onlySmaller;
    job.DryRun = true;

    const CompressOutcome dry = compress(file, job);

    ASSERT_TRUE(dry.ok()) << FailureText(dry).toStdString();
    EXPECT_EQ(snapshot(m_dir.path()), before);
    // These have to be asked before the real run below, which makes writes of its own.
    EXPECT_EQ(m_fs.calls(Call::Mkstemps), 0);
    EXPECT_EQ(m_fs.calls(Call::Write), 0);
    // Growth alone does not keep a picture: without OnlySmaller the dry run reports the larger
    // size and kept stays false.
    EXPECT_EQ(dry.kept, onlySmaller && c.grows);

    job.DryRun = false;
    const CompressOutcome real = compress(file, job);
    ASSERT_TRUE(real.ok());
    EXPECT_EQ(dry.bytesAfter, real.bytesAfter);
    EXPECT_EQ(dry.bytesAfter, statOf(file).st_size);
    EXPECT_EQ(dry.bytesBefore, real.bytesBefore);
}

std::string dryCaseName(const testing::TestParamInfo<std::tuple<bool, SizeCase>> &info)
{
    return std::string(std::get<0>(info.param) ? "onlySmaller_" : "always_") +
           std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Growing, DryRunTest,
                         testing::Combine(testing::Bool(), testing::ValuesIn(kGrowing)),
                         dryCaseName);
INSTANTIATE_TEST_SUITE_P(Shrinking, DryRunTest,
                         testing::Combine(testing::Bool(), testing::ValuesIn(kShrinking)),
                         dryCaseName);

// --- Times -----------------------------------------------------------------------------------

class TimesTest : public ModeTest, public testing::WithParamInterface<std::tuple<bool, SizeCase>>
{};

TEST_P(TimesTest, TheReplacedPictureKeepsItsTimesOnlyWhenAskedAndTheBackupAlways)
{
    const auto &[preserve, c] = GetParam();
    const QString file = put(QString::fromLatin1(c.file), c.make());
    CompressionJob job;
    job.Quality = c.quality;
    job.PreserveTimes = preserve;

    ASSERT_TRUE(compress(file, job).ok());

    const struct stat picture = statOf(file);
    // Compared with the flag, so both directions are tested: when the times are not asked for, the
    // old ones must be gone. statOf does not open the file, so the test itself leaves the access
    // time alone.
    EXPECT_EQ(sameTime(picture.st_mtim, kModified), preserve);
    EXPECT_EQ(sameTime(picture.st_atim, kAccessed), preserve);
    const struct stat backup = statOf(file + QStringLiteral(".bak"));
    EXPECT_TRUE(sameTime(backup.st_mtim, kModified));
    EXPECT_TRUE(sameTime(backup.st_atim, kAccessed));
}

INSTANTIATE_TEST_SUITE_P(Table, TimesTest,
                         testing::Combine(testing::Bool(), testing::ValuesIn(kShrinking)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param) ? "preserve_" : "now_") +
                                    std::get<1>(info.param).name;
                         });

} // namespace
