/*
 * Checks in which order a compressed picture's bytes and names are flushed to disk, and what
 * happens when one of those flushes fails. A FaultyFileSystem records the calls of a run, stepsOf
 * turns the trace into readable steps, and a table holds the steps expected. The trace's length
 * has to be taken after Compress and before FolderFlushes::Flush, since it splits the run's own
 * flushes from the deferred ones. The failing runs make the nth flush give EIO and then look at
 * what is left in the folder. The last test drives FolderFlushes directly, including the flush by
 * its destructor.
 */
#include "engine/compressimage.h"
#include "engine/folderflushes.h"
#include "engine/safeoutput.h"
#include "faultyfilesystem.h"
#include "testimages.h"
#include "tests/common/tempfolder.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// --- The order of flushes, links and renames a picture goes through ---------------------------

const QString kEnd = QStringLiteral("end of run");

// What a crash can tell apart: each flush of a file or of a folder, and each link or rename to a
// final name (temporary names left out); kEnd where the run ended, before FolderFlushes::Flush.
QStringList stepsOf(const std::vector<Traced> &trace, std::size_t end, const QString &root)
{
    // The root becomes ".", a path below it loses the root and a path elsewhere stays whole: with
    // the root /tmp/x, /tmp/x/out/sub gives out/sub.
    const auto relative = [&root](const QByteArray &path) {
        const QString name = QString::fromLocal8Bit(path);
        if (name == root)
            return QStringLiteral(".");
        return name.startsWith(root + '/') ? name.mid(root.size() + 1) : name;
    };
    QStringList steps;
    // Runs one past the last call, so that kEnd is still listed when nothing was recorded after
    // the run, as in inPlaceFlushedAtOnce.
    for (std::size_t at = 0; at <= trace.size(); ++at) {
        if (at == end)
            steps << kEnd;
        if (at == trace.size())
            break;
        const Traced &t = trace[at];
        if (t.call == Call::Fsync) {
            // A flush is traced with its descriptor, so the call that opened it tells a folder
            // from a file. Files are listed without a name, which lets runs with and without
            // unnamed files share the expected steps.
            const Traced *opener = OpenerOf(trace, at, t.fd);
            const bool folder =
                opener && opener->call == Call::Open && (opener->flags & O_DIRECTORY);
            steps << (folder ? "flush folder " + relative(opener->path)
                             : QStringLiteral("flush file"));
        } else if ((t.call == Call::Link || t.call == Call::Rename) && !t.path.endsWith(".tmp")) {
            steps << (t.call == Call::Link ? "link " : "rename ") + relative(t.path);
        }
    }
    return steps;
}

// How a case differs from a JPEG compressed in place without a backup, its folder flushes
// given to FolderFlushes.
enum Variant {
    Plain = 0,
    Bitmap = 1,
    Backup = 2,
    BackupThere = 4, // p.bak exists before the run
    ToAFolder = 8,   // into out/sub/
    AtOnce = 16,     // no FolderFlushes
};

struct OrderCase
{
    const char *name;
    int variant; // Variant flags
    QStringList steps;
};

void PrintTo(const OrderCase &c, std::ostream *os)
{
    *os << c.name;
}

// The backup's name is durable before the rename over the picture.
const QStringList kBackupSteps = {"flush file", "link p.bak", "flush folder .", "flush file",
                                  "rename p",   kEnd,         "flush folder ."};

// In place, the result goes over the picture by a rename, whereas a new name in a folder is made
// by a link. A backup that is there already is not linked again, yet a file and the folder are
// flushed before the result is, so the rename still relies on a durable backup.
const OrderCase kOrderCases[] = {
    {"inPlace", Plain, {"flush file", "rename p", kEnd, "flush folder ."}},
    {"inPlaceFlushedAtOnce", AtOnce, {"flush file", "rename p", "flush folder .", kEnd}},
    {"withBackup", Backup, kBackupSteps},
    {"bitmapWithBackup", Bitmap | Backup, kBackupSteps},
    {"withABackupThere",
     Backup | BackupThere,
     {"flush file", "flush folder .", "flush file", "rename p", kEnd, "flush folder ."}},
    // Each folder made holds its name in its parent.
    {"toAFolder",
     ToAFolder,
     {"flush file", "link out/sub/p", kEnd, "flush folder .", "flush folder out",
      "flush folder out/sub"}},
};

// The bool goes to FaultyFileSystem::unnamedFiles; each case runs with both settings and has to
// give the same steps.
class FlushOrderTest : public testing::TestWithParam<std::tuple<bool, OrderCase>>
{};

TEST_P(FlushOrderTest, EachStepIsDurableBeforeTheStepThatReliesOnIt)
{
    const auto &[unnamed, c] = GetParam();
    // A structured binding cannot be captured by name in C++17, hence the new reference.
    const auto has = [&c = c](Variant variant) {
        return (c.variant & variant) != 0;
    };
    TempFolder sandbox;
    const QString name = QStringLiteral("p"); // the route is chosen below
    const QByteArray original =
        has(Bitmap) ? testimages::EncodeBmp24(testimages::PhotoPixels(8, 6, 3), 8, 6)
                    : testimages::MakeJpeg(16, 12);
    const QString picture = sandbox.write(name, original);
    if (has(BackupThere))
        sandbox.write(name + ".bak", original);
    FaultyFileSystem fs;
    fs.unnamedFiles = unnamed;
    FolderFlushes flushes(fs);
    CompressionServices services;
    services.fileSystem = &fs;
    services.jpegRoute = !has(Bitmap);
    if (!has(AtOnce))
        services.folderFlushes = &flushes;
    // Neither out nor out/sub exists yet; the run has to make them, which is why their parents are
    // flushed too.
    if (has(ToAFolder))
        services.outputPath = [&sandbox, &name](const QString &) {
            return sandbox.path(QStringLiteral("out/sub/") + name);
        };
    CompressionJob job;
    job.NoBackup = !has(Backup);

    ASSERT_TRUE(Compress(picture, job, services).ok());
    const std::size_t end = fs.trace.size();
    // Flush returns how many folders could not be flushed. With AtOnce nothing was deferred, so it
    // adds no step.
    EXPECT_EQ(flushes.Flush(), 0);

    const QString root = QFileInfo(sandbox.path()).canonicalFilePath();
    EXPECT_EQ(stepsOf(fs.trace, end, root).join(" | "), c.steps.join(" | "));
}

INSTANTIATE_TEST_SUITE_P(Table, FlushOrderTest,
                         testing::Combine(testing::Bool(), testing::ValuesIn(kOrderCases)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param) ? "unnamed_" : "named_") +
                                    std::get<1>(info.param).name;
                         });

// Another file of the run may be in a folder made for one that failed.
TEST(FolderFlushesTest, AFolderMadeForAFileThatFailedIsFlushedInItsParentAtTheEnd)
{
    TempFolder sandbox;
    FaultyFileSystem fs;
    FolderFlushes flushes(fs);
    {
        // The block ends with the file half written and not put in place. What stays is the two
        // folders made for it: the sandbox holds the name out, and out holds the name sub, so
        // those two are flushed, but not out/sub, which got no name.
        SafeNewFile file(sandbox.path(QStringLiteral("out/sub/p.jpg")), 0644, false, fs);
        file.DeferFolderFlushTo(&flushes);
        file.Write("partial", 7);
    }
    const std::size_t end = fs.trace.size();
    EXPECT_EQ(flushes.Flush(), 0);

    const QString root = QFileInfo(sandbox.path()).canonicalFilePath();
    EXPECT_EQ(stepsOf(fs.trace, end, root).join(" | "),
              QStringList({kEnd, "flush folder .", "flush folder out"}).join(" | "));
}

// --- A flush that fails -----------------------------------------------------------------------

struct FlushFault
{
    const char *name;
    int nth; // of the run's flushes: the backup, its folder, the result, the folder at the end
    // Whether the picture fails. The fourth flush comes after Compress has returned, so it shows
    // only in the count from Flush.
    bool fails;
};

void PrintTo(const FlushFault &f, std::ostream *os)
{
    *os << f.name;
}

class FailedFlushTest : public testing::TestWithParam<FlushFault>
{};

TEST_P(FailedFlushTest, FailsThePictureAndLeavesItAsItWas)
{
    TempFolder sandbox;
    const QByteArray original = testimages::MakeJpeg(16, 12);
    const QString picture = sandbox.write(QStringLiteral("p.jpg"), original);
    FaultyFileSystem fs({{Call::Fsync, GetParam().nth, EIO}});
    FolderFlushes flushes(fs);
    CompressionServices services;
    services.fileSystem = &fs;
    services.folderFlushes = &flushes;

    const CompressOutcome outcome = Compress(picture, CompressionJob{}, services);
    // Runs in the failing cases too and returns 0 there, because the one fault was used up within
    // Compress.
    const int unflushed = flushes.Flush();

    EXPECT_EQ(outcome.ok(), !GetParam().fails);
    EXPECT_EQ(unflushed, GetParam().fails ? 0 : 1);
    if (GetParam().fails) {
        EXPECT_EQ(sandbox.read(QStringLiteral("p.jpg")), original);
        EXPECT_TRUE(outcome.detail.contains(QString::fromLocal8Bit(std::strerror(EIO))))
            << outcome.detail.toStdString();
    } else {
        EXPECT_NE(sandbox.read(QStringLiteral("p.jpg")), original);
    }
    // A backup is whole or absent; one whose name could not be made durable is taken away.
    const QStringList left = sandbox.entries();
    if (left.contains(QStringLiteral("p.jpg.bak"))) {
        // With the first or second flush failing the backup must be gone; from the third on it was
        // already durable.
        EXPECT_GE(GetParam().nth, 3);
        EXPECT_EQ(sandbox.read(QStringLiteral("p.jpg.bak")), original);
    }
    EXPECT_TRUE(left == QStringList{"p.jpg"} || left == (QStringList{"p.jpg", "p.jpg.bak"}))
        << left.join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, FailedFlushTest,
                         testing::Values(FlushFault{"backup", 1, true},
                                         FlushFault{"backupsFolder", 2, true},
                                         FlushFault{"result", 3, true},
                                         FlushFault{"folderAtTheEnd", 4, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- FolderFlushes ----------------------------------------------------------------------------

TEST(FolderFlushesTest, DeferredFoldersAreFlushedOnceEachByFlushOrAtTheEnd)
{
    TempFolder sandbox;
    sandbox.make({"a/", "b/", "c/"});
    const auto folder = [&sandbox](const char *name) {
        return QFile::encodeName(sandbox.path(QString::fromLatin1(name)));
    };
    FaultyFileSystem fs;
    {
        FolderFlushes flushes(fs);
        flushes.Defer(folder("a"));
        flushes.Defer(folder("b"));
        flushes.Defer(folder("a"));
        EXPECT_EQ(fs.calls(Call::Fsync), 0);
        EXPECT_EQ(flushes.Flush(), 0);
        EXPECT_EQ(fs.calls(Call::Fsync), 2);
        // A flushed folder is forgotten, so a second Flush has nothing to do.
        EXPECT_EQ(flushes.Flush(), 0);
        EXPECT_EQ(fs.calls(Call::Fsync), 2);
        flushes.Defer(folder("c"));
        // Cannot be flushed as it does not exist. The destructor has no way to report that, and
        // the count below rises by one, for c alone.
        flushes.Defer(folder("missing"));
    }
    EXPECT_EQ(fs.calls(Call::Fsync), 3);
    FolderFlushes flushes(fs);
    flushes.Defer(folder("missing"));
    EXPECT_EQ(flushes.Flush(), 1);
}

} // namespace
