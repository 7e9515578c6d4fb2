/*
 * Exercises SafeReplacement, MakeBackup and Compress on real files in a fresh folder, then checks
 * what is left there: the picture, its backup and stray temporary files. FaultyFileSystem sits
 * between the engine and the system; it records calls in `trace`, fails chosen ones, and runs
 * hooks at which a test changes files or kills the process. The last part records a successful run
 * and repeats it with each call failing in turn, then with the disk full at each byte count.
 * Faults are addressed by kind and number of the call, so the expectations depend on the engine's
 * order of calls.
 */
#include "common/filename.h"
#include "engine/compressimage.h"
#include "engine/engineerror.h"
#include "engine/safefile.h"
#include "faultyfilesystem.h"
#include "testimages.h"
#include "tests/common/childprocess.h"
#include "tests/common/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <tuple>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

namespace {

// The i / 251 term keeps large blocks from being alike. With i * 7 alone the bytes would repeat
// every 256, and a lost or doubled 64 KiB chunk could go unseen; with it, bytes 0 and 65536 are 0
// and 5.
QByteArray patternBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

const QByteArray kOriginal = patternBytes(5000);
// Differs from kOriginal in length and in kind: text of 200 KiB, cut from a longer base64 string,
// against 5000 binary bytes.
const QByteArray kReplacement = patternBytes(200 * 1024).toBase64().left(200 * 1024);

// Uses lstat, so a symbolic link is described itself and not what it points to. A failed call is
// recorded and leaves the structure all zero.
struct stat statOf(const QString &path)
{
    struct stat info = {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info;
}

// A fresh folder per test holding one picture, "a.jpg", mode 0640.
class SafeFileTest : public testing::Test
{
protected:
    void SetUp() override { writeFile(picture(), kOriginal, 0640); }

    QString path(const QString &name) const { return m_sandbox.path(name); }
    QString picture() const { return path(QStringLiteral("a.jpg")); }
    QString backup() const { return path(QStringLiteral("a.jpg.bak")); }

    // The ASSERTs in here only leave this helper; the calling test goes on with the failure
    // recorded.
    static void writeFile(const QString &file, const QByteArray &content, mode_t mode)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(content), content.size());
        out.close();
        // The mode is set explicitly because the one a file is created with is narrowed by the
        // umask.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode), 0);
    }
    // A file that cannot be opened records a failure and reads as empty.
    static QByteArray readFile(const QString &file)
    {
        QFile in(file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
        return in.readAll();
    }
    static QStringList entries(const QString &folder) { return EntriesOf(folder); }
    QStringList entries() const { return m_sandbox.entries(); }

    // Writes kReplacement in chunks the size the encoder hands over, then commits.
    static void replace(const QString &target, FileSystem &fs)
    {
        SafeReplacement replacement(target, fs);
        // The 200 KiB go over in three full chunks and a last one of 8 KiB, which lets a fault
        // strike in the middle of the content.
        const int chunk = 64 * 1024;
        for (int at = 0; at < kReplacement.size(); at += chunk)
            replacement.Write(kReplacement.constData() + at,
                              std::size_t(std::min(chunk, int(kReplacement.size()) - at)));
        // Not reached when a Write throws. The replacement is then destroyed without a commit,
        // which has to leave the original alone.
        replacement.Commit();
    }

    TempFolder m_sandbox;
};

QByteArray linkText(const QString &link)
{
    char text[4096];
    // readlink adds no terminating zero, so the length it returns has to be passed on.
    const ssize_t size = ::readlink(QFile::encodeName(link).constData(), text, sizeof(text));
    return size < 0 ? QByteArray() : QByteArray(text, int(size));
}

const QStringList kPictureOnly{QStringLiteral("a.jpg")};

// What a backup failed with; nothing when it was made (or was there).
std::optional<EngineError> backupError(const QString &source, const QString &backup,
                                       FileSystem &fs = FileSystem::real())
{
    // Turns the exception into a value, so that a test can look at both reason and message.
    // Exceptions of other types pass through and fail the test.
    try {
        MakeBackup(source, backup, fs);
        return std::nullopt;
    } catch (const EngineError &error) {
        return error;
    }
}

// Returns None both for a backup just made and for one that was there already; tests that care
// look at the files.
FailureReason backupFailure(const QString &source, const QString &backup,
                            FileSystem &fs = FileSystem::real())
{
    const std::optional<EngineError> error = backupError(source, backup, fs);
    return error ? error->reason() : FailureReason::None;
}

// Whether the file system's unnamed files are used, or turned off as where there are none.
enum class Naming { Unnamed, Named };

std::string namingName(Naming naming)
{
    return naming == Naming::Unnamed ? "unnamed" : "named";
}

void PrintTo(Naming naming, std::ostream *os)
{
    *os << namingName(naming);
}

FaultyFileSystem withNaming(Naming naming, std::vector<Fault> faults = {})
{
    FaultyFileSystem fs(std::move(faults));
    fs.unnamedFiles = naming == Naming::Unnamed;
    return fs;
}

// ".NAME.corvane-PID-XXXXXX.tmp"; any process id when `pid` is 0.
bool isTemporaryOf(const QString &entry, const QString &name, pid_t pid = 0)
{
    // A process id never begins with 0, so "0123" in a name is not taken for one.
    const QString process = pid == 0 ? QStringLiteral("[1-9][0-9]*") : QString::number(pid);
    // The name is escaped because the dot in "a.jpg" would otherwise match any character. Both
    // arguments go in at once, so a "%2" inside the name is not replaced.
    const QRegularExpression shape(QStringLiteral("^\\.%1\\.corvane-%2-[A-Za-z0-9]{6}\\.tmp$")
                                       .arg(QRegularExpression::escape(name), process));
    return shape.match(entry).hasMatch();
}

// Runs each of its tests twice, as the two ways of making a temporary file take different calls to
// reach the same result.
class NamingTest : public SafeFileTest, public testing::WithParamInterface<Naming>
{};

// --- Replacing -------------------------------------------------------------------------------

class CommitTest : public SafeFileTest, public testing::WithParamInterface<mode_t>
{};

TEST_P(CommitTest, ReplacesTheContentAndKeepsThePermissionBits)
{
    ASSERT_EQ(::chmod(QFile::encodeName(picture()).constData(), GetParam()), 0);
    replace(picture(), FileSystem::real());

    EXPECT_EQ(readFile(picture()), kReplacement);
    // The mask 07777 keeps the set-user-ID, set-group-ID and sticky bits besides the nine
    // permission bits, and drops the file type.
    EXPECT_EQ(statOf(picture()).st_mode & 07777, GetParam());
    EXPECT_EQ(entries(), kPictureOnly);
}

// 04750: a change of owner after the mode would clear the set-user-ID bit.
INSTANTIATE_TEST_SUITE_P(Modes, CommitTest, testing::Values(0640, 0600, 0644, 0755, 04750),
                         [](const auto &info) { return "mode" + std::to_string(info.param); });

TEST_F(SafeFileTest, LeavesAUsersOwnFileOfTheOldTemporaryNameAlone)
{
    // Ends in a second ".jpg" and has none of the marks of a present temporary name, so it can
    // only be the user's.
    const QString own = path(QStringLiteral("a.jpg.jpg"));
    writeFile(own, "the user's own picture", 0644);
    replace(picture(), FileSystem::real());

    EXPECT_EQ(readFile(picture()), kReplacement);
    EXPECT_EQ(readFile(own), "the user's own picture");
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("a.jpg.jpg")}));
}

TEST_F(SafeFileTest, WritesEverythingThroughShortAndInterruptedWrites)
{
    FaultyFileSystem fs;
    // With at most 1000 bytes taken per call, the 200 KiB need over 200 writes. Each has to go on
    // where the last one stopped, and an interrupted one has to be repeated, or the contents
    // differ.
    fs.maxWrite = 1000;
    fs.interruptEveryOtherWrite = true;
    replace(picture(), fs);

    EXPECT_EQ(readFile(picture()), kReplacement);
    EXPECT_EQ(entries(), kPictureOnly);
}

// A crash right after a rename must find the new content on disk: each file's data and
// attributes are flushed before it gets its final name, the picture's and the backup's alike.
TEST_P(NamingTest, EveryFileIsFlushedBeforeItIsPutInPlace)
{
    // Compress has to decode the picture, which the fixture's pattern bytes would not allow.
    writeFile(picture(), testimages::MakeJpeg(48, 32), 0640);
    FaultyFileSystem fs = withNaming(GetParam());
    CompressionServices services;
    services.fileSystem = &fs;
    ASSERT_TRUE(Compress(picture(), CompressionJob{}, services).ok());

    // A named temporary file is known by its name, an unnamed one by its descriptor.
    std::set<int> unflushed;
    // Maps a temporary file's name to its descriptor, because a rename is traced by name while
    // writes and flushes are traced by descriptor.
    std::map<QByteArray, int> named;
    int putInPlace = 0;
    const auto nameOf = [](const QByteArray &path) {
        return path.mid(path.lastIndexOf('/') + 1);
    };
    // Replays the run in order. `unflushed` holds the descriptors changed since their last fsync,
    // and a file must not be in it at the moment it gets its final name.
    for (const Traced &t : fs.trace) {
        if (t.call == Call::Mkstemps && !t.from.isEmpty())
            named[nameOf(t.from)] = t.fd;
        if (t.call == Call::Link && t.fd >= 0 && t.path.endsWith(".tmp"))
            named[nameOf(t.path)] = t.fd; // an unnamed file given its temporary name
        // Changes of mode, owner and times count like written data: made after the fsync, they
        // would not be sure to survive a crash.
        if (t.call == Call::Write || t.call == Call::Fchmod || t.call == Call::Fchown ||
            t.call == Call::Futimens)
            unflushed.insert(t.fd);
        else if (t.call == Call::Fsync)
            unflushed.erase(t.fd);
        // Giving an unnamed file its temporary name is not yet putting it in place, so only links
        // and renames to final names go on from here.
        if ((t.call != Call::Rename && t.call != Call::Link) || t.path.endsWith(".tmp"))
            continue;
        const auto made = named.find(nameOf(t.from));
        // An unnamed file is linked by its descriptor; a named one is found through the name it
        // was made with. -1 means that nothing the run created is known by that name, and fails
        // the next check.
        const int fd = t.fd >= 0 ? t.fd : made == named.end() ? -1 : made->second;
        EXPECT_GE(fd, 0) << "put in place from nowhere: " << t.path.toStdString();
        EXPECT_FALSE(unflushed.count(fd)) << "put in place unflushed: " << t.path.toStdString();
        ++putInPlace;
    }
    EXPECT_EQ(putInPlace, 2) << "the backup and the picture";
}

// Unnamed, the temporary file shows nowhere; named, it is hidden beside the picture.
TEST_P(NamingTest, TemporaryFileIsHiddenOrUnnamedAndGoneWithoutCommit)
{
    FaultyFileSystem fs = withNaming(GetParam());
    {
        SafeReplacement replacement(picture(), fs);
        replacement.Write("partial", 7);
        const QStringList during = entries();
        if (GetParam() == Naming::Unnamed) {
            EXPECT_EQ(during, kPictureOnly);
        } else {
            ASSERT_EQ(during.size(), 2);
            // The temporary name begins with a dot and so is listed before "a.jpg".
            const QString temporary = during.at(0);
            EXPECT_TRUE(isTemporaryOf(temporary, QStringLiteral("a.jpg")))
                << temporary.toStdString();
            // The bytes are in the file right after Write, before any commit.
            EXPECT_EQ(readFile(path(temporary)), "partial");
        }
    }
    EXPECT_EQ(readFile(picture()), kOriginal);
    EXPECT_EQ(entries(), kPictureOnly);
}

INSTANTIATE_TEST_SUITE_P(Both, NamingTest, testing::Values(Naming::Unnamed, Naming::Named),
                         [](const auto &info) { return namingName(info.param); });

TEST_F(SafeFileTest, ReplacesTheTargetOfASymbolicLink)
{
    ASSERT_TRUE(QDir(m_sandbox.path()).mkpath(QStringLiteral("pictures/real")));
    ASSERT_TRUE(QDir(m_sandbox.path()).mkpath(QStringLiteral("links")));
    const QString real = path(QStringLiteral("pictures/real/b.jpg"));
    const QString link = path(QStringLiteral("links/b.jpg"));
    writeFile(real, kOriginal, 0604);
    // A relative target shows that it is resolved from the link's own folder. The link's text is
    // compared afterwards, so replacing the link by a new one would be noticed as well.
    const QByteArray relative = "../pictures/real/b.jpg";
    ASSERT_EQ(::symlink(relative.constData(), QFile::encodeName(link).constData()), 0);

    FaultyFileSystem fs;
    replace(link, fs);

    EXPECT_TRUE(S_ISLNK(statOf(link).st_mode));
    EXPECT_EQ(linkText(link), relative);
    EXPECT_EQ(readFile(real), kReplacement);
    EXPECT_EQ(statOf(real).st_mode & 07777, 0604u);
    // The temporary file has to be made beside the real picture and not beside the link, because a
    // rename cannot cross file systems and the two folders might be on different ones.
    ASSERT_EQ(fs.created.size(), 1u);
    EXPECT_TRUE(
        fs.created[0].startsWith(QFile::encodeName(path(QStringLiteral("pictures/real/.b.jpg.")))))
        << fs.created[0].constData();
    EXPECT_EQ(entries(path(QStringLiteral("links"))), QStringList{QStringLiteral("b.jpg")});
    EXPECT_EQ(entries(path(QStringLiteral("pictures/real"))), QStringList{QStringLiteral("b.jpg")});
}

TEST_F(SafeFileTest, ReplacesAPictureWhoseNameFillsAFolderEntry)
{
    // 83 three-byte characters and ".jpg": 253 bytes, too long for a temporary name made of it.
    const QString name = QString(83, QChar(0x56FE)) + QStringLiteral(".jpg");
    // The sum 83 * 3 + 4 = 253 holds only where names are encoded as UTF-8, so it is checked
    // first. Linux file systems commonly allow 255 bytes, which leaves no room for the additions
    // of a temporary name.
    ASSERT_EQ(QFile::encodeName(name).size(), 253);
    writeFile(path(name), kOriginal, 0640);
    // The fixture's own picture goes, so that the folder listing below has the long name alone.
    ASSERT_TRUE(QFile::remove(picture()));

    replace(path(name), FileSystem::real());

    EXPECT_EQ(readFile(path(name)), kReplacement);
    EXPECT_EQ(entries(), QStringList{name});
}

TEST_F(SafeFileTest, KeepsOwnerAndGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another owner";
    // The two ids need not belong to existing accounts. They differ, so owner and group cannot be
    // mixed up unnoticed.
    ASSERT_EQ(::chown(QFile::encodeName(picture()).constData(), 4321, 8765), 0);
    replace(picture(), FileSystem::real());

    EXPECT_EQ(statOf(picture()).st_uid, 4321u);
    EXPECT_EQ(statOf(picture()).st_gid, 8765u);
}

TEST_F(SafeFileTest, RefusesAFolderItCannotWriteTo)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes to any folder";
    // Without write permission no entry can be made in the folder. The mode is put back before the
    // checks, as the sandbox could not be emptied otherwise; EXPECT_THROW does not leave the test
    // and so lets that line run.
    ASSERT_EQ(::chmod(QFile::encodeName(m_sandbox.path()).constData(), 0555), 0);
    EXPECT_THROW(replace(picture(), FileSystem::real()), EngineError);
    ::chmod(QFile::encodeName(m_sandbox.path()).constData(), 0755);

    EXPECT_EQ(readFile(picture()), kOriginal);
    EXPECT_EQ(entries(), kPictureOnly);
}

struct TargetCase
{
    const char *name;
    std::function<void(const QString &)> make; // makes `name` in the sandbox
};

void PrintTo(const TargetCase &c, std::ostream *os)
{
    *os << c.name;
}

class RefusedTargetTest : public SafeFileTest, public testing::WithParamInterface<TargetCase>
{};

TEST_P(RefusedTargetTest, ThrowsAtConstructionAndCreatesNothing)
{
    // The same name is used for each case; the case decides what, if anything, stands there.
    const QString target = path(QStringLiteral("target.jpg"));
    GetParam().make(target);
    // Listed after the case has made its entry, so the comparison also fits "missing", where
    // nothing is made.
    const QStringList before = entries();

    // The refusal has to come from the constructor, before a caller spends any work on content
    // that could not be put in place.
    EXPECT_THROW(SafeReplacement replacement(target), EngineError);
    EXPECT_EQ(entries(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedTargetTest,
    testing::Values(TargetCase{"missing",
                               [](const QString &) {
                               }},
                    TargetCase{"folder",
                               [](const QString &p) {
                                   QDir().mkdir(p);
                               }},
                    TargetCase{"danglingLink",
                               [](const QString &p) {
                                   ::symlink("nowhere.jpg", QFile::encodeName(p).constData());
                               }},
                    TargetCase{"readOnly",
                               [](const QString &p) {
                                   QFile file(p);
                                   file.open(QIODevice::WriteOnly);
                                   file.write("picture");
                                   // A rename needs write permission for the folder only, so a
                                   // read-only file would be replaced without complaint unless its
                                   // own mode is looked at.
                                   file.setPermissions(QFile::ReadOwner | QFile::ReadGroup);
                               }},
                    TargetCase{"fifo",
                               [](const QString &p) {
                                   ::mkfifo(QFile::encodeName(p).constData(), 0644);
                               }}),
    [](const auto &info) { return std::string(info.param.name); });

class ReplaceFaultTest : public SafeFileTest,
                         public testing::WithParamInterface<std::tuple<Naming, Fault>>
{};

TEST_P(ReplaceFaultTest, LeavesTheOriginalAsItWasAndNoStrayFile)
{
    const auto [naming, fault] = GetParam();
    // Equal content alone would not tell an untouched file from one rewritten with the same bytes.
    // The same inode shows that no other file was put in its place.
    const ino_t inode = statOf(picture()).st_ino;
    FaultyFileSystem fs = withNaming(naming, {fault});
    try {
        replace(picture(), fs);
        FAIL() << "no error";
    } catch (const EngineError &e) {
        // The message has to give the system's own words for the injected error and, below, the
        // path concerned.
        EXPECT_TRUE(e.message().contains(QString::fromLocal8Bit(std::strerror(fault.error))))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(m_sandbox.path())) << e.message().toStdString();
    }
    EXPECT_EQ(readFile(picture()), kOriginal);
    EXPECT_EQ(statOf(picture()).st_ino, inode);
    EXPECT_EQ(statOf(picture()).st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), kPictureOnly);
}

// The number in a Fault says which call of that kind fails, counted from 1: {Write, 3} lets two
// writes through and fails the third. The whole table runs with unnamed and with named temporary
// files.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplaceFaultTest,
    testing::Combine(testing::Values(Naming::Unnamed, Naming::Named),
                     testing::Values(Fault{Call::Realpath, 1, EACCES}, Fault{Call::Lstat, 1, EIO},
                                     Fault{Call::Mkstemps, 1, EACCES},
                                     Fault{Call::Mkstemps, 1, EMFILE},
                                     Fault{Call::Write, 1, ENOSPC}, Fault{Call::Write, 3, ENOSPC},
                                     Fault{Call::Write, 2, EIO}, Fault{Call::Fchown, 1, EIO},
                                     Fault{Call::Fchmod, 1, EPERM}, Fault{Call::Fsync, 1, EIO},
                                     Fault{Call::Close, 2, EIO}, Fault{Call::Lstat, 2, EIO},
                                     Fault{Call::Fchown, 1, EPERM}, Fault{Call::Rename, 1, EACCES},
                                     Fault{Call::Rename, 1, EBUSY}, Fault{Call::Open, 1, EACCES},
                                     Fault{Call::Fstat, 1, EIO}, Fault{Call::Lstat, 3, EIO})));

// Making the unnamed file, and naming it just before the rename.
INSTANTIATE_TEST_SUITE_P(Unnamed, ReplaceFaultTest,
                         testing::Combine(testing::Values(Naming::Unnamed),
                                          testing::Values(Fault{Call::OpenUnnamed, 1, EACCES},
                                                          Fault{Call::OpenUnnamed, 1, ENOSPC},
                                                          Fault{Call::Link, 1, EIO},
                                                          Fault{Call::Link, 1, ENOSPC})));

// A named set of faults to inject, for the tables below.
struct FaultCase
{
    const char *name;
    // Several faults may strike in one run, as when a first method fails and the one tried next
    // fails too.
    std::vector<Fault> faults;
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

class ToleratedFaultTest : public SafeFileTest, public testing::WithParamInterface<FaultCase>
{};

// The opposite of the table above: these calls fail, and the picture must be replaced all the
// same, with its mode kept and nothing left over.
TEST_P(ToleratedFaultTest, StillReplaces)
{
    FaultyFileSystem fs(GetParam().faults);
    replace(picture(), fs);

    EXPECT_EQ(readFile(picture()), kReplacement);
    EXPECT_EQ(statOf(picture()).st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), kPictureOnly);
}

// The second fsync is the folder's, after the file's own, when the new picture is already in
// place. "freshNamesTaken" makes the first two temporary names clash, so a third has to be tried.
INSTANTIATE_TEST_SUITE_P(Table, ToleratedFaultTest,
                         testing::Values(FaultCase{"folderNotFlushed", {{Call::Fsync, 2, EINVAL}}},
                                         FaultCase{"folderNotListed", {{Call::ReadFolder, 1, EIO}}},
                                         FaultCase{
                                             "freshNamesTaken",
                                             {{Call::Link, 1, EEXIST}, {Call::Link, 2, EEXIST}}}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Backups ---------------------------------------------------------------------------------

TEST_F(SafeFileTest, BackupIsMadeOnceAndNeverOverwritten)
{
    EXPECT_NO_THROW(MakeBackup(picture(), backup()));
    EXPECT_EQ(readFile(backup()), kOriginal);
    EXPECT_EQ(statOf(backup()).st_mode & 07777, 0640u);

    // Stands for the picture after a first compression. A second backup of it would overwrite the
    // only copy of the true original, so an existing backup counts as success and is kept.
    writeFile(picture(), "second version", 0640);
    EXPECT_NO_THROW(MakeBackup(picture(), backup()));
    EXPECT_EQ(readFile(backup()), kOriginal);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("a.jpg.bak")}));
}

TEST_F(SafeFileTest, BackupOfALargeFileIsComplete)
{
    // The odd 17 bytes leave a short rest after the last full block, whatever round buffer size is
    // used for copying.
    const QByteArray large = patternBytes(300 * 1024 + 17);
    writeFile(picture(), large, 0600);
    FaultyFileSystem fs;
    fs.maxWrite = 5000;
    fs.interruptEveryOtherWrite = true;

    EXPECT_NO_THROW(MakeBackup(picture(), backup(), fs));
    EXPECT_EQ(readFile(backup()), large);
}

// Only a regular file is a backup; anything else of the name is none, and the backup fails.
TEST_F(SafeFileTest, ExistingBackupEntriesAreLeftUntouched)
{
    const QString older = path(QStringLiteral("older.jpg"));
    const QString dangling = path(QStringLiteral("dangling.jpg"));
    const QString folder = path(QStringLiteral("folder.jpg"));
    const QString toFolder = path(QStringLiteral("tofolder.jpg"));
    const QString toPicture = path(QStringLiteral("topicture.jpg"));
    const QString fifo = path(QStringLiteral("fifo.jpg"));
    // An existing regular file is the one entry of these six that MakeBackup may accept.
    writeFile(older + ".bak", "older backup", 0600);
    ASSERT_EQ(::symlink("gone.jpg", QFile::encodeName(dangling + ".bak").constData()), 0);
    ASSERT_TRUE(QDir().mkdir(folder + ".bak"));
    ASSERT_EQ(::symlink("folder.jpg.bak", QFile::encodeName(toFolder + ".bak").constData()), 0);
    // Following this link would find a regular file, namely the picture itself. Taken for a
    // backup, it would let the picture be replaced with no copy of it anywhere.
    ASSERT_EQ(::symlink("a.jpg", QFile::encodeName(toPicture + ".bak").constData()), 0);
    // Opening a named pipe for reading can wait for a writer for ever, so its type has to be found
    // out without a plain open.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo + ".bak").constData(), 0600), 0);
    const QStringList before = entries();

    EXPECT_NO_THROW(MakeBackup(picture(), older + ".bak"));
    EXPECT_EQ(backupFailure(picture(), dangling + ".bak"), FailureReason::BackupFailed);
    EXPECT_EQ(backupFailure(picture(), folder + ".bak"), FailureReason::BackupFailed);
    EXPECT_EQ(backupFailure(picture(), toFolder + ".bak"), FailureReason::BackupFailed);
    EXPECT_EQ(backupFailure(picture(), toPicture + ".bak"), FailureReason::BackupFailed);
    EXPECT_EQ(backupFailure(picture(), fifo + ".bak"), FailureReason::BackupFailed);

    EXPECT_EQ(readFile(older + ".bak"), "older backup");
    // The links still have their own text, so nothing was written through them or put in their
    // place.
    EXPECT_EQ(linkText(dangling + ".bak"), "gone.jpg");
    EXPECT_TRUE(S_ISLNK(statOf(dangling + ".bak").st_mode));
    EXPECT_TRUE(entries(folder + ".bak").isEmpty());
    EXPECT_EQ(linkText(toPicture + ".bak"), "a.jpg");
    EXPECT_TRUE(S_ISFIFO(statOf(fifo + ".bak").st_mode));
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(readFile(picture()), kOriginal);
}

TEST_F(SafeFileTest, BackupOfAMissingSourceFails)
{
    EXPECT_EQ(backupFailure(path(QStringLiteral("missing.jpg")), backup()),
              FailureReason::BackupFailed);
    // No empty or partial backup may be left, as a later run would take it for a finished one.
    EXPECT_EQ(entries(), kPictureOnly);
}

class BackupFaultTest : public SafeFileTest,
                        public testing::WithParamInterface<std::tuple<Naming, FaultCase>>
{};

TEST_P(BackupFaultTest, FailsAndLeavesNoBackupAndNoTemporaryFile)
{
    // Large enough for the copy to need more than one read and one write, which the "laterRead"
    // and "diskFull" cases strike.
    writeFile(picture(), patternBytes(150 * 1024), 0640);
    FaultyFileSystem fs = withNaming(std::get<0>(GetParam()), std::get<1>(GetParam()).faults);

    const std::optional<EngineError> error = backupError(picture(), backup(), fs);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason(), FailureReason::BackupFailed);
    // The last fault of a case is the one that ends the attempt. In "fallbackRename" the refused
    // link only leads to the rename, and the rename's EIO is what must be reported.
    const QString why =
        QString::fromLocal8Bit(std::strerror(std::get<1>(GetParam()).faults.back().error));
    EXPECT_TRUE(error->message().contains(why)) << error->message().toStdString();
    EXPECT_EQ(readFile(picture()), patternBytes(150 * 1024));
    EXPECT_EQ(entries(), kPictureOnly);
}

std::string backupCaseName(const testing::TestParamInfo<std::tuple<Naming, FaultCase>> &info)
{
    return namingName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}

// The faults go through the making of a backup: looking at the names, creating the copy, reading
// the source, writing, setting mode and times, flushing and linking. Whichever step fails, the
// folder must hold the picture alone.
INSTANTIATE_TEST_SUITE_P(
    Table, BackupFaultTest,
    testing::Combine(testing::Values(Naming::Unnamed, Naming::Named),
                     testing::Values(FaultCase{"lstatRefused", {{Call::Lstat, 1, EACCES}}},
                                     FaultCase{"noTemporary", {{Call::Mkstemps, 1, EROFS}}},
                                     FaultCase{"sourceNotOpened", {{Call::Open, 1, EACCES}}},
                                     FaultCase{"fstat", {{Call::Fstat, 1, EIO}}},
                                     FaultCase{"firstRead", {{Call::Pread, 1, EIO}}},
                                     FaultCase{"laterRead", {{Call::Pread, 2, EIO}}},
                                     FaultCase{"diskFull", {{Call::Write, 2, ENOSPC}}},
                                     FaultCase{"fchmod", {{Call::Fchmod, 1, EIO}}},
                                     FaultCase{"times", {{Call::Futimens, 1, EIO}}},
                                     FaultCase{"fsync", {{Call::Fsync, 1, EIO}}},
                                     FaultCase{"sourceNotFound", {{Call::Realpath, 1, EIO}}},
                                     FaultCase{"sourceRecheck", {{Call::Lstat, 2, EIO}}},
                                     FaultCase{"linkRefused", {{Call::Link, 1, EACCES}}},
                                     FaultCase{"linkIo", {{Call::Link, 1, EIO}}})),
    backupCaseName);

// Only a named copy is closed before it is put in place, and only a named one can be renamed.
INSTANTIATE_TEST_SUITE_P(
    Named, BackupFaultTest,
    testing::Combine(testing::Values(Naming::Named),
                     testing::Values(FaultCase{"closeCopy", {{Call::Close, 1, EIO}}},
                                     FaultCase{"fallbackRename",
                                               {{Call::Link, 1, EPERM}, {Call::Rename, 1, EIO}}},
                                     FaultCase{"fallbackRecheck",
                                               {{Call::Link, 1, EPERM}, {Call::Lstat, 3, EIO}}})),
    backupCaseName);

// An unnamed copy that cannot be linked cannot be renamed either.
INSTANTIATE_TEST_SUITE_P(
    Unnamed, BackupFaultTest,
    testing::Combine(testing::Values(Naming::Unnamed),
                     testing::Values(FaultCase{"noUnnamedFile", {{Call::OpenUnnamed, 1, EACCES}}},
                                     FaultCase{"noHardLinks", {{Call::Link, 1, EPERM}}})),
    backupCaseName);

// The outcome says why, and names the backup as people read it: a Latin-1 byte shown as U+FFFD.
TEST_F(SafeFileTest, AFailedBackupOfAPictureCarriesTheSystemsReasonAndAReadableName)
{
    // A lone E9 byte is not valid UTF-8, so the path is put together as bytes and the file is made
    // with the system's own open, without a conversion that could alter the name.
    const QByteArray bytes = QFile::encodeName(path(QStringLiteral("r"))) + "\xE9.jpg";
    // The decoded name has to lead back to the same bytes, or Compress would not find the file and
    // would fail for another reason than the one checked.
    const QString name = DecodeFileName(bytes);
    const QByteArray jpeg = testimages::MakeJpeg(16, 16);
    const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, jpeg.constData(), std::size_t(jpeg.size())), jpeg.size());
    ::close(fd);
    // The picture has no backup yet, and the link that names it is the first to fail.
    FaultyFileSystem fs({{Call::Link, 1, EIO}});
    CompressionServices services;
    services.fileSystem = &fs;

    const CompressOutcome outcome = Compress(name, CompressionJob{}, services);

    EXPECT_EQ(outcome.reason, FailureReason::BackupFailed);
    // What people read differs from the name used for opening files, so the expected text goes
    // through the display form.
    const QString shownBackup = DisplayFileName(name + QStringLiteral(".bak"));
    EXPECT_TRUE(outcome.detail.contains(shownBackup)) << outcome.detail.toStdString();
    EXPECT_TRUE(outcome.detail.contains(QString::fromLocal8Bit(std::strerror(EIO))))
        << outcome.detail.toStdString();
}

class NoHardLinksTest : public SafeFileTest, public testing::WithParamInterface<int>
{};

TEST_P(NoHardLinksTest, BackupFallsBackToRename)
{
    // Named only, since an unnamed file has no name to rename from. The parameter is the error
    // that the link reports.
    FaultyFileSystem fs = withNaming(Naming::Named, {{Call::Link, 1, GetParam()}});

    EXPECT_NO_THROW(MakeBackup(picture(), backup(), fs));
    // Exactly one rename shows that the fallback was really taken and that the link did not
    // succeed after all.
    EXPECT_EQ(fs.calls(Call::Rename), 1);
    EXPECT_EQ(readFile(backup()), kOriginal);
    EXPECT_EQ(statOf(backup()).st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("a.jpg.bak")}));
}

// ENOTSUP is EOPNOTSUPP on Linux.
INSTANTIATE_TEST_SUITE_P(Errors, NoHardLinksTest,
                         testing::Values(EPERM, EOPNOTSUPP, EMLINK, ENOSYS),
                         [](const auto &info) { return "errno" + std::to_string(info.param); });

// Without a value the link itself meets the other backup. With one, the link fails with that error
// and the fallback is used, where a rename would overwrite the other file unless the name is
// checked again first.
class BackupRaceTest : public SafeFileTest, public testing::WithParamInterface<std::optional<int>>
{};

// Another process makes the backup between the first check and the link.
TEST_P(BackupRaceTest, TheOtherBackupWins)
{
    std::vector<Fault> faults;
    if (GetParam())
        faults.push_back({Call::Link, 1, *GetParam()});
    FaultyFileSystem fs = withNaming(GetParam() ? Naming::Named : Naming::Unnamed, faults);
    // The hook runs just before the link, when MakeBackup has already found the name free and
    // finished its copy.
    fs.beforeLink = [this] {
        writeFile(backup(), "made meanwhile", 0600);
    };

    EXPECT_NO_THROW(MakeBackup(picture(), backup(), fs));
    // The other backup counts as success, as one made earlier does, and its bytes stay.
    EXPECT_EQ(readFile(backup()), "made meanwhile");
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("a.jpg.bak")}));
}

INSTANTIATE_TEST_SUITE_P(Links, BackupRaceTest, testing::Values(std::nullopt, EPERM),
                         [](const auto &info) {
                             return info.param ? std::string("noHardLinks") : std::string("link");
                         });

// --- Killed runs and what they leave ------------------------------------------------------

enum class KillPoint { WhileWriting, BeforeNamingTheReplacement, BeforeLinkingTheBackup };

struct KillCase
{
    const char *name;
    KillPoint point;
};

void PrintTo(const KillCase &c, std::ostream *os)
{
    *os << c.name;
}

class KillTest : public SafeFileTest,
                 public testing::WithParamInterface<std::tuple<Naming, KillCase>>
{};

// The child process is killed at the last moment before the new file gets a name.
TEST_P(KillTest, LeavesNothingBesideThePictureOnlyWhereFilesCanBeUnnamed)
{
    const Naming naming = std::get<0>(GetParam());
    const KillPoint point = std::get<1>(GetParam()).point;
    const QString target = picture();
    const QString copy = backup();
    // RunInChild returns no value when the child does not finish. The child uses its own
    // FaultyFileSystem, and the folder is looked at from the parent afterwards.
    const std::optional<QByteArray> finished = RunInChild(
        [] { return true; },
        [&]() -> QByteArray {
            FaultyFileSystem fs = withNaming(naming);
            // SIGKILL cannot be caught, so no destructor runs and nothing is tidied up. An unnamed
            // file vanishes with its last descriptor, while a named one stays behind.
            fs.beforeLink = [] {
                ::raise(SIGKILL);
            };
            try {
                if (point == KillPoint::BeforeLinkingTheBackup) {
                    MakeBackup(target, copy, fs);
                    // Reached only if the kill never came; the text then appears in the failure
                    // message and tells how far the child got.
                    return "backup made";
                }
                SafeReplacement replacement(target, fs);
                replacement.Write(kReplacement.constData(), std::size_t(kReplacement.size()));
                // Comes after the whole content is written but before Commit, so the file is
                // complete and yet must not count.
                if (point == KillPoint::WhileWriting)
                    ::raise(SIGKILL);
                replacement.Commit();
                return "committed";
            } catch (const EngineError &e) {
                return e.message().toUtf8();
            }
        });

    ASSERT_FALSE(finished.has_value()) << finished->toStdString();
    EXPECT_EQ(readFile(target), kOriginal);
    const QStringList left = entries();
    if (naming == Naming::Unnamed) {
        EXPECT_EQ(left, kPictureOnly);
        return;
    }
    ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
    // A temporary file is named after the file it was to become, which is how a later run finds
    // its own leftovers.
    const QString name =
        point == KillPoint::BeforeLinkingTheBackup ? QStringLiteral("a.jpg.bak") : "a.jpg";
    EXPECT_TRUE(isTemporaryOf(left.at(0), name)) << left.at(0).toStdString();
    // The killed process is gone: the next run's file of the same name removes its leftover.
    QStringList after = kPictureOnly;
    // Each operation has to clean up after itself, so the one that was killed is the one repeated
    // here.
    if (point == KillPoint::BeforeLinkingTheBackup) {
        MakeBackup(target, copy);
        after.append(QStringLiteral("a.jpg.bak"));
    } else {
        replace(target, FileSystem::real());
    }
    EXPECT_EQ(entries(), after);
}

std::string killCaseName(const testing::TestParamInfo<std::tuple<Naming, KillCase>> &info)
{
    return namingName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}

// "whileWriting" and "beforeLinkingTheBackup" apply to both namings: a backup is linked to its
// final name whether or not it had a temporary one.
INSTANTIATE_TEST_SUITE_P(
    Table, KillTest,
    testing::Combine(testing::Values(Naming::Unnamed, Naming::Named),
                     testing::Values(KillCase{"whileWriting", KillPoint::WhileWriting},
                                     KillCase{"beforeLinkingTheBackup",
                                              KillPoint::BeforeLinkingTheBackup})),
    killCaseName);

// A named replacement has a name from the start.
INSTANTIATE_TEST_SUITE_P(Unnamed, KillTest,
                         testing::Combine(testing::Values(Naming::Unnamed),
                                          testing::Values(KillCase{
                                              "beforeNamingTheReplacement",
                                              KillPoint::BeforeNamingTheReplacement})),
                         killCaseName);

// Sets access and modification time alike. A symbolic link gets the age itself, not the file it
// points to.
void setAge(const QString &path, std::time_t seconds)
{
    const std::time_t then = std::time(nullptr) - seconds;
    const timespec times[2] = {{then, 0}, {then, 0}};
    ASSERT_EQ(
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

// The id of a process that has ended.
pid_t goneProcess()
{
    // The child leaves through _exit, which runs no exit handlers and flushes no buffers copied
    // from the parent.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    // Waiting is needed, not only polite: until it is collected, an ended child still holds its
    // process id and would seem to be running.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

struct LeftOver
{
    const char *name; // "%1" stands for the process id of `maker`
    // Gone puts in the id of an ended process, Running that of the test itself. None is for names
    // without a "%1", which are used as they stand.
    enum Maker { Gone, Running, None } maker;
    bool folder;
    // What the clean-up is expected to do; entries with false are added to the list of files that
    // must still be there.
    bool removed;
};

// Only the picture's and its backup's own temporary names, regular files whose process is gone,
// at once; files of a running process, and names that only look alike, stay.
const LeftOver kLeftOvers[] = {
    {".a.jpg.corvane-%1-Ab3dE9.tmp", LeftOver::Gone, false, true},
    {".a.jpg.bak.corvane-%1-q0Z9xY.tmp", LeftOver::Gone, false, true},
    {".a.jpg.corvane-%1-Young1.tmp", LeftOver::Running, false, false},
    {".a.jpg.corvane-1-Init01.tmp", LeftOver::None, false, false},
    {".a.jpg.Ab3dE9.tmp", LeftOver::None, false, false},
    {".a.jpg.backup.tmp", LeftOver::None, false, false},
    {".a.jpg.corvane-%1-Ab-dE9.tmp", LeftOver::Gone, false, false},
    {".a.jpg.corvane-%1-Ab3dE9.tmpx", LeftOver::Gone, false, false},
    {".a.jpg.corvane-%1-Ab3dE.tmp", LeftOver::Gone, false, false},
    {".a.jpg.corvane-0%1-Ab3dE9.tmp", LeftOver::Gone, false, false},
    {"a.jpg.corvane-%1-Ab3dE9.tmp", LeftOver::Gone, false, false},
    {".b.jpg.corvane-%1-Ab3dE9.tmp", LeftOver::Gone, false, false},
    {".a.jpg.corvane-%1-Dir123.tmp", LeftOver::Gone, true, false},
};

TEST_P(NamingTest, RemovesTheTemporaryFilesOfEndedRunsOfThePictureAndItsBackupOnly)
{
    const pid_t gone = goneProcess();
    QStringList kept = kPictureOnly;
    for (const LeftOver &left : kLeftOvers) {
        const QString name =
            QString::fromLatin1(left.name).arg(left.maker == LeftOver::Gone ? gone : ::getpid());
        // A folder with a perfect temporary name must stay too, since only regular files are
        // removed.
        if (left.folder)
            ASSERT_TRUE(QDir().mkdir(path(name)));
        else
            writeFile(path(name), "left over", 0600);
        if (!left.removed)
            kept.append(name);
    }
    FaultyFileSystem fs = withNaming(GetParam());

    // Both calls are needed: each clears the leftovers of the file it is about to write, the
    // backup's and the picture's.
    ASSERT_NO_THROW(MakeBackup(picture(), backup(), fs));
    replace(picture(), fs);

    // The new backup is expected as well. Sorting brings the list into the order of the folder
    // listing.
    kept.append(QStringLiteral("a.jpg.bak"));
    kept.sort();
    EXPECT_EQ(entries(), kept);
    EXPECT_EQ(readFile(picture()), kReplacement);
}

// --- Another program's save while the picture is being compressed ---------------------------

struct SaveCase
{
    const char *name;
    std::function<void(const QString &)> save; // what the other program does to the file
    bool removes;                              // nothing is left at the path
};

void PrintTo(const SaveCase &c, std::ostream *os)
{
    *os << c.name;
}

class ChangedTargetTest : public SafeFileTest, public testing::WithParamInterface<SaveCase>
{
protected:
    // The base class makes the picture first; only then can it be given an age.
    void SetUp() override
    {
        SafeFileTest::SetUp();
        // A save in place a moment later must show in the modification time.
        setAge(picture(), 3600);
    }
};

// The save comes after the temporary file was written, just before it is named.
TEST_P(ChangedTargetTest, CommitFailsAndLeavesTheOtherProgramsFile)
{
    // With unnamed files this hook runs inside Commit, as the finished file gets its temporary
    // name. A check made only at construction would miss a save that comes this late.
    FaultyFileSystem fs;
    fs.beforeLink = [this] {
        GetParam().save(picture());
    };
    try {
        SafeReplacement replacement(picture(), fs);
        replacement.Write(kReplacement.constData(), std::size_t(kReplacement.size()));
        replacement.Commit();
        FAIL() << "no error";
    } catch (const EngineError &e) {
        // A reason of its own, so that a caller can tell a picture changed by someone else from a
        // failure to write.
        EXPECT_EQ(e.reason(), FailureReason::ChangedMeanwhile);
        EXPECT_TRUE(e.message().contains(QStringLiteral("changed"))) << e.message().toStdString();
    }

    // Where the other program removed the picture, the commit must not bring it back.
    if (GetParam().removes) {
        EXPECT_TRUE(entries().isEmpty()) << entries().join(' ').toStdString();
    } else {
        EXPECT_NE(readFile(picture()), kReplacement);
        EXPECT_EQ(entries(), kPictureOnly);
    }
}

// ReadWrite keeps the inode and does not cut the file: 100 bytes written over a picture of 5000
// leave 4900 old ones behind them. A missing file is created, which saveByRename relies on.
void saveInPlace(const QString &file, const QByteArray &content)
{
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::ReadWrite));
    ASSERT_EQ(out.write(content), content.size());
}

// The usual way of editors: the new content goes to a second file that then takes the name, so the
// path leads to another inode.
void saveByRename(const QString &file, const QByteArray &content)
{
    const QString other = file + QStringLiteral(".other");
    saveInPlace(other, content);
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()),
              0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChangedTargetTest,
    testing::Values(SaveCase{"byRenameSameSize",
                             [](const QString &f) {
                                 // Cut to the 5000 bytes of the original, so the size cannot give
                                 // the change away.
                                 saveByRename(f, patternBytes(5000).toBase64().left(5000));
                             },
                             false},
                    SaveCase{"inPlaceSameSize",
                             [](const QString &f) { saveInPlace(f, QByteArray(100, 'x')); }, false},
                    SaveCase{"inPlaceKeepingTheTime",
                             [](const QString &f) {
                                 struct stat info = statOf(f);
                                 // The size grows from 5000 to 5004 while the old modification
                                 // time is put back, so comparing times alone would miss this
                                 // save.
                                 saveInPlace(f, kOriginal + "more");
                                 const timespec times[2] = {info.st_atim, info.st_mtim};
                                 ::utimensat(AT_FDCWD, QFile::encodeName(f).constData(), times, 0);
                             },
                             false},
                    SaveCase{"onlyTheTimeTouched",
                             [](const QString &f) {
                                 struct stat info = statOf(f);
                                 // A change of one nanosecond must be enough; comparing whole
                                 // seconds would miss it. The remainder turns 999999999 into 0 and
                                 // so keeps the value valid.
                                 info.st_mtim.tv_nsec = (info.st_mtim.tv_nsec + 1) % 1000000000;
                                 const timespec times[2] = {info.st_atim, info.st_mtim};
                                 ::utimensat(AT_FDCWD, QFile::encodeName(f).constData(), times, 0);
                             },
                             false},
                    SaveCase{"removed", [](const QString &f) { QFile::remove(f); }, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SafeFileTest, RefusesATargetThatIsNotTheVersionRead)
{
    struct stat info = statOf(picture());
    // Stands for what was noted when the picture was read. One nanosecond off makes it the
    // identity of another version.
    FileIdentity read = FileIdentity::Of(info);
    read.modified.tv_nsec = (read.modified.tv_nsec + 1) % 1000000000;

    try {
        SafeReplacement replacement(picture(), FileSystem::real(), &read);
        FAIL() << "no error";
    } catch (const EngineError &e) {
        EXPECT_EQ(e.reason(), FailureReason::ChangedMeanwhile);
    }
    EXPECT_EQ(entries(), kPictureOnly);

    // The true identity is accepted and the replacement goes through, so the refusal above came
    // from the difference and not from passing an identity at all.
    const FileIdentity same = FileIdentity::Of(info);
    SafeReplacement replacement(picture(), FileSystem::real(), &same);
    replacement.Write("new", 3);
    replacement.Commit();
    EXPECT_EQ(readFile(picture()), "new");
}

// --- Compressing a picture: one open, then the checks before its backup --------------------

struct PictureKind
{
    const char *name;
    const char *file;
    QByteArray (*make)();
};

void PrintTo(const PictureKind &kind, std::ostream *os)
{
    *os << kind.name;
}

const PictureKind kPictureKinds[] = {
    {"jpeg", "p.jpg",
     [] {
         return testimages::MakeJpeg(64, 48);
     }},
    {"bitmap", "p.bmp",
     [] {
         return testimages::EncodeBmp24(testimages::PhotoPixels(64, 48, 3), 64, 48);
     }},
};

// A folder with the one picture of the kind, its bytes in original().
class PictureTest : public SafeFileTest
{
protected:
    // The base SetUp is left out on purpose, since a second picture would show in each folder
    // listing.
    void SetUp() override // instead of the fixture's a.jpg
    {
        m_original = kind().make();
        writeFile(file(), m_original, 0644);
    }

    // Called from SetUp and not from a constructor, where the override of the derived class would
    // not be reached yet.
    virtual const PictureKind &kind() const = 0;
    QString name() const { return QString::fromLatin1(kind().file); }
    QString file() const { return path(name()); }
    QString bak() const { return file() + QStringLiteral(".bak"); }
    const QByteArray &original() const { return m_original; }

    // The default job works in place and makes a backup. The file system is handed in so that the
    // test can read its trace afterwards.
    CompressOutcome compress(FileSystem &fs, CompressionJob job = {}) const
    {
        CompressionServices services;
        services.fileSystem = &fs;
        return Compress(file(), job, services);
    }

private:
    QByteArray m_original;
};

// How another program puts something else at the path while the picture is being compressed.
struct Swap
{
    const char *name;
    void (*swap)(const QString &file); // leaves the original at file + ".old"
    bool fifo;
};

void PrintTo(const Swap &swap, std::ostream *os)
{
    *os << swap.name;
}

// A rename keeps the original's bytes within reach, so the test can still compare them after the
// swap.
void moveAway(const QString &file)
{
    ASSERT_EQ(::rename(QFile::encodeName(file).constData(),
                       QFile::encodeName(file + QStringLiteral(".old")).constData()),
              0);
}

const Swap kSwaps[] = {
    {"namedPipe",
     [](const QString &file) {
         moveAway(file);
         // A named pipe with no writer: a second open of the path for reading would block here
         // instead of failing.
         ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0644), 0);
     },
     true},
    {"newVersion",
     [](const QString &file) {
         moveAway(file);
         QFile out(file);
         ASSERT_TRUE(out.open(QIODevice::WriteOnly));
         out.write("the other program's version");
     },
     false},
};

class SwapTest : public PictureTest,
                 public testing::WithParamInterface<std::tuple<PictureKind, Swap>>
{
protected:
    const PictureKind &kind() const override { return std::get<0>(GetParam()); }
};

// The swap comes once the picture is open and decoding has begun, before its backup: the
// backup of what was decoded is not put in place, and nothing waits on the pipe. A child process,
// so that a blocking open of the pipe ends in the alarm instead of holding up the suite.
TEST_P(SwapTest, ThePathIsNeverOpenedAgain)
{
    const Swap &swap = std::get<1>(GetParam());
    const QString target = file();
    const std::optional<QByteArray> reason = RunInChild(
        [] {
            ::alarm(20);
            return true;
        },
        [&]() -> QByteArray {
            FaultyFileSystem fs;
            bool swapped = false;
            fs.beforeCreate = [&] {
                // Files can be created more than once in a run, but the swap must happen once:
                // exchange returns false the first time and true from then on.
                if (!std::exchange(swapped, true))
                    swap.swap(target);
            };
            // The child can only hand back bytes, so the reason travels as the text of its number
            // and is compared in that form.
            return QByteArray::number(int(compress(fs).reason));
        });

    // No value means that the child ended without an answer, by the alarm's signal or by a crash.
    ASSERT_TRUE(reason.has_value()) << "the child hung or crashed";
    EXPECT_EQ(*reason, QByteArray::number(int(FailureReason::ChangedMeanwhile)));
    EXPECT_EQ(readFile(file() + QStringLiteral(".old")), original());
    if (swap.fifo)
        EXPECT_TRUE(S_ISFIFO(statOf(file()).st_mode));
    else
        EXPECT_EQ(readFile(file()), "the other program's version");
    // No backup of the version replaced: a retry backs up the one it compresses.
    EXPECT_EQ(entries(), (QStringList{name(), name() + ".old"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SwapTest, testing::Combine(testing::ValuesIn(kPictureKinds), testing::ValuesIn(kSwaps)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

class LateSaveTest : public PictureTest,
                     public testing::WithParamInterface<std::tuple<PictureKind, bool>>
{
protected:
    const PictureKind &kind() const override { return std::get<0>(GetParam()); }
};

// Another program saves the picture by rename once its backup is in place, and the
// replacement fails. The backup of the version replaced goes (the retry backs up the new
// one), unless a file of someone else's has taken its name meanwhile.
TEST_P(LateSaveTest, TheBackupOfTheVersionReplacedGoesUnlessItIsNoLongerOurs)
{
    const bool othersBackup = std::get<1>(GetParam());
    FaultyFileSystem fs;
    // The first link names the backup, the second the replacement.
    fs.beforeLink = [&] {
        if (fs.calls(Call::Link) != (othersBackup ? 1 : 0))
            return;
        // Saved by rename, so the path leads to a file the run has not read.
        saveByRename(file(), "the other program's version");
        if (othersBackup)
            saveByRename(bak(), "someone's backup");
    };

    EXPECT_EQ(compress(fs).reason, FailureReason::ChangedMeanwhile);

    EXPECT_EQ(fs.calls(Call::Link), othersBackup ? 2 : 2);
    EXPECT_EQ(readFile(file()), "the other program's version");
    if (othersBackup) {
        EXPECT_EQ(readFile(bak()), "someone's backup");
        EXPECT_EQ(entries(), (QStringList{name(), name() + ".bak"}));
    } else {
        EXPECT_EQ(entries(), QStringList{name()});
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LateSaveTest,
                         testing::Combine(testing::ValuesIn(kPictureKinds), testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_othersBackup" : "_ours");
                         });

class KindTest : public PictureTest, public testing::WithParamInterface<PictureKind>
{
protected:
    const PictureKind &kind() const override { return GetParam(); }
};

TEST_P(KindTest, AReadOnlyPictureFailsBeforeItsBackupIsWritten)
{
    // The mode is taken away before the run starts, so the refusal can come before anything is
    // written; the folder listing shows that no backup was made first.
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0444), 0);
    FaultyFileSystem fs;

    EXPECT_EQ(compress(fs).reason, FailureReason::ReadOnly);
    EXPECT_EQ(readFile(file()), original());
    EXPECT_EQ(entries(), QStringList{name()});
}

TEST_P(KindTest, BackupKeepsTheOriginalsBytesModeAndTimes)
{
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0604), 0);
    // Two different times, both with odd nanoseconds, so times that were swapped or cut to whole
    // seconds would be noticed.
    const timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file()).constData(), times, 0), 0);
    FaultyFileSystem fs;

    ASSERT_TRUE(compress(fs).ok());

    // Taken before the backup is read, since reading it could move its access time.
    const struct stat info = statOf(bak());
    EXPECT_EQ(readFile(bak()), original());
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    // Holds only if the original's access time was not changed by reading it, or was noted before
    // the first read.
    EXPECT_EQ(info.st_atim.tv_sec, times[0].tv_sec);
    EXPECT_EQ(info.st_atim.tv_nsec, times[0].tv_nsec);
    EXPECT_EQ(info.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(info.st_mtim.tv_nsec, times[1].tv_nsec);
    EXPECT_NE(readFile(file()), original());
}

// Only the owner (or root) may read without touching the access time; others read as usual.
TEST_P(KindTest, APictureThatMayNotBeReadQuietlyIsReadAsUsual)
{
    // Refuses the first open, as the system does when the caller does not own the file; the next
    // attempt has to do without the flag.
    FaultyFileSystem fs({{Call::Open, 1, EPERM}});

    const CompressOutcome outcome = compress(fs);

    EXPECT_TRUE(outcome.ok()) << FailureText(outcome).toStdString();
    EXPECT_EQ(readFile(bak()), original());
    ASSERT_FALSE(fs.trace.empty());
    // The first recorded call is the attempt with O_NOATIME, so the success came from a second
    // open and not from leaving the flag out.
    EXPECT_NE(fs.trace[0].flags & O_NOATIME, 0);
}

// A read error partway through is no end of the data: the picture fails instead of being
// replaced by what came before.
TEST_P(KindTest, AReadErrorPartwayFailsThePicture)
{
    // Large enough that decoding takes more than the four reads asked for below, so that one
    // partway can be failed.
    const QByteArray large =
        GetParam().file == std::string("p.jpg")
            ? testimages::MakeJpeg(256, 256)
            : testimages::EncodeBmp24(testimages::PhotoPixels(256, 256, 3), 256, 256);
    writeFile(file(), large, 0644);
    // A first run only counts the reads. It is a dry run, which leaves the picture as it was for
    // the run that follows.
    FaultyFileSystem counting;
    CompressionJob dryRun;
    dryRun.DryRun = true;
    ASSERT_TRUE(compress(counting, dryRun).ok());
    const int reads = counting.calls(Call::Read);
    ASSERT_GT(reads, 4);
    FaultyFileSystem fs({{Call::Read, reads - 1, EIO}}); // the last read of data

    EXPECT_EQ(compress(fs).reason, FailureReason::CannotRead);
    EXPECT_EQ(readFile(file()), large);
    if (entries().contains(name() + ".bak")) // a bitmap is backed up before its rows are read
        EXPECT_EQ(readFile(bak()), large);
    else
        EXPECT_EQ(entries(), QStringList{name()});
}

INSTANTIATE_TEST_SUITE_P(Table, KindTest, testing::ValuesIn(kPictureKinds),
                         [](const auto &info) { return std::string(info.param.name); });

// What stands where the backup would go.
struct NoBackupEntry
{
    const char *name;
    void (*make)(const QString &bak);
};

void PrintTo(const NoBackupEntry &entry, std::ostream *os)
{
    *os << entry.name;
}

const NoBackupEntry kNoBackupEntries[] = {
    {"folder",
     [](const QString &bak) {
         ASSERT_TRUE(QDir().mkdir(bak));
     }},
    {"linkToAFolder",
     [](const QString &bak) {
         // The real folder stands beside the link and so appears in the listing before and after.
         ASSERT_TRUE(QDir().mkdir(bak + QStringLiteral(".folder")));
         ASSERT_EQ(::symlink(QFile::encodeName(bak + QStringLiteral(".folder")).constData(),
                             QFile::encodeName(bak).constData()),
                   0);
     }},
    {"namedPipe",
     [](const QString &bak) {
         ASSERT_EQ(::mkfifo(QFile::encodeName(bak).constData(), 0644), 0);
     }},
    {"danglingLink",
     [](const QString &bak) {
         ASSERT_EQ(::symlink("nowhere", QFile::encodeName(bak).constData()), 0);
     }},
};

class NoBackupEntryTest : public PictureTest,
                          public testing::WithParamInterface<std::tuple<PictureKind, NoBackupEntry>>
{
protected:
    const PictureKind &kind() const override { return std::get<0>(GetParam()); }
};

TEST_P(NoBackupEntryTest, FailsThePictureAndLeavesBothAsTheyWere)
{
    std::get<1>(GetParam()).make(bak());
    const QStringList before = entries();
    // Type, mode and inode are noted, so an entry removed and made again under the same name would
    // not pass for the old one.
    const struct stat entry = statOf(bak());
    FaultyFileSystem fs;

    // The picture must not be compressed without a backup, so an unusable entry at that name fails
    // it instead of being skipped or replaced.
    EXPECT_EQ(compress(fs).reason, FailureReason::BackupFailed);

    EXPECT_EQ(readFile(file()), original());
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(statOf(bak()).st_mode, entry.st_mode);
    EXPECT_EQ(statOf(bak()).st_ino, entry.st_ino);
}

INSTANTIATE_TEST_SUITE_P(Table, NoBackupEntryTest,
                         testing::Combine(testing::ValuesIn(kPictureKinds),
                                          testing::ValuesIn(kNoBackupEntries)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// --- The fault table: each step of compressing a small picture fails in turn ----------------

const PictureKind kSmallPictures[] = {
    {"jpeg", "p.jpg",
     [] {
         // Kept tiny because the full-disk test compresses the picture once for each byte count
         // the run can reach.
         return testimages::MakeJpeg(16, 12);
     }},
    {"bitmap", "p.bmp",
     [] {
         return testimages::EncodeBmp24(testimages::PhotoPixels(8, 6, 3), 8, 6);
     }},
};

// A folder opened only to sync a rename; the folder a picture is replaced through is opened
// without following a link, and must open.
bool opensFolderToSync(const Traced &t)
{
    // The flags tell the two uses of a folder apart: with O_NOFOLLOW it is the folder the
    // replacement works through, without it the folder is only to be synced.
    return t.call == Call::Open && (t.flags & O_DIRECTORY) && !(t.flags & O_NOFOLLOW);
}

// Between a backup's getting its name and the next rename: its folder's flush, which must
// succeed before the picture is replaced.
bool flushesABackupsName(const std::vector<Traced> &trace, std::size_t at)
{
    // Walks back from the call before `at`. The comparison comes before the decrement, so the loop
    // also visits index 0 and ends without the unsigned counter wrapping round.
    for (std::size_t i = at; i-- > 0;) {
        const Traced &t = trace[i];
        // A rename met first means that the flush belongs to a result that is already in place.
        if (t.call == Call::Rename)
            return false;
        // Links to temporary names are passed over; the nearest link to a final name decides, and
        // only one ending in ".bak" makes the flush compulsory.
        if (t.call == Call::Link && !t.path.endsWith(".tmp"))
            return t.path.endsWith(".bak");
    }
    return false;
}

// Calls that may fail without failing the picture: syncing the folder after a result's rename
// (the new content is in place already; a backup's must succeed), the look for stale temporary
// files, closing what was only read, and closing an unnamed backup that already has its name.
bool isTolerated(const std::vector<Traced> &trace, std::size_t at)
{
    const Traced &t = trace[at];
    if (t.call == Call::ReadFolder)
        return true;
    if (opensFolderToSync(t))
        return !flushesABackupsName(trace, at);
    // Of the calls not settled above, only a flush or a close may be harmless; a failed read,
    // write, rename or change of attributes never is.
    if (t.call != Call::Fsync && t.call != Call::Close)
        return false;
    // Descriptor numbers are used again after a close, so the position in the trace is needed to
    // find the call this one belongs to.
    const Traced *opener = OpenerOf(trace, at, t.fd);
    if (!opener)
        return false;
    // The same rule as for opening the folder: its flush may fail after the result's rename, but
    // not after the backup got its name.
    if (opener->call == Call::Open && t.call == Call::Fsync && (opener->flags & O_DIRECTORY))
        return !flushesABackupsName(trace, at);
    // What came from a plain Open was only read, so closing it can lose nothing. A flush of such a
    // file is not excused.
    if (opener->call == Call::Open)
        return (opener->flags & O_DIRECTORY) || t.call == Call::Close;
    // What is left is a new file that was written to. The search runs from its opening to this
    // call, both in the same trace, and looks for a link that gave the descriptor a final name.
    const auto named = std::find_if(opener, &t, [&t](const Traced &c) {
        return c.call == Call::Link && c.fd == t.fd && !c.path.endsWith(".tmp");
    });
    // Found means that the name came first and the close has nothing left to spoil. Not found
    // gives &t: the file is closed before it is put in place, and an error there may mean lost
    // data.
    return t.call == Call::Close && named != &t;
}

// Where the result goes: over the picture, with its backup made, or into an output folder.
enum class Target { InPlace, OutputFolder };

class FaultTableTest : public PictureTest,
                       public testing::WithParamInterface<std::tuple<Naming, PictureKind, Target>>
{
protected:
    const PictureKind &kind() const override { return std::get<1>(GetParam()); }
    bool toOutput() const { return std::get<2>(GetParam()) == Target::OutputFolder; }
    // Neither "out" nor "out/sub" exists beforehand, so making the folders is part of the run and
    // of its trace.
    QString output() const { return path(QStringLiteral("out/sub/")) + name(); }

    // A fresh copy of the picture and no backup or output, as before the first run.
    void reset()
    {
        // Removing what is not there is no error, so this works before the first run as well.
        // Without it an existing backup would be kept, and the run would make other calls than the
        // recorded one.
        QFile::remove(bak());
        QDir(path(QStringLiteral("out"))).removeRecursively();
        writeFile(file(), original(), 0644);
    }

    // 1 for a success, 0 for a failure, as CompressImage counts.
    int compressWithBackup(FileSystem &fs)
    {
        CompressionServices services;
        services.fileSystem = &fs;
        // Without this function the result goes over the picture itself.
        if (toOutput())
            services.outputPath = [this](const QString &) {
                return output();
            };
        // Kept for expectReasonFor, which looks at the reason and detail after the count has been
        // judged.
        m_last = Compress(file(), CompressionJob{}, services);
        return m_last.ok() ? 1 : 0;
    }

    // A failure says what failed in the system's words, under the reason of the step it broke.
    void expectReasonFor(const Traced &t, int error)
    {
        const FailureReason reason = m_last.reason;
        const bool known = reason == FailureReason::CannotRead ||
                           reason == FailureReason::CannotWrite ||
                           reason == FailureReason::BackupFailed;
        // The decoder reads through stdio, which takes a failed read for the end of the data.
        const bool decoding = t.call == Call::Read;
        EXPECT_TRUE(known || decoding) << FailureText(m_last).toStdString();
        EXPECT_TRUE(decoding ||
                    m_last.detail.contains(QString::fromLocal8Bit(std::strerror(error))))
            << m_last.detail.toStdString();
        // A step on the backup's own file has to be reported as a failed backup, not as a failure
        // to write the picture.
        if (t.path.endsWith(".bak") && !toOutput()) {
            EXPECT_EQ(reason, FailureReason::BackupFailed) << m_last.detail.toStdString();
        }
    }

    CompressOutcome m_last;

    // In place: the picture is its original or, after a success, a new JPEG, and the backup is
    // absent or whole. Into a folder: the picture is its original, and the output absent or,
    // after a success, a whole JPEG. Nothing else is left.
    void expectClean(int result, bool mayFail)
    {
        // A failure is accepted only where the caller allows it; a success is never a fault here,
        // as its files are judged below.
        EXPECT_TRUE(result == 1 || mayFail) << "failed where it need not";
        if (toOutput())
            expectCleanOutput(result);
        else
            expectCleanInPlace(result);
    }

    void expectCleanInPlace(int result)
    {
        const QByteArray now = readFile(file());
        if (result == 1) {
            EXPECT_NE(now, original());
            // The first bytes of a JPEG file, expected for the bitmap as well, since its result is
            // written as a JPEG under the old name.
            EXPECT_TRUE(now.startsWith("\xFF\xD8\xFF"));
            EXPECT_EQ(readFile(bak()), original());
        } else {
            EXPECT_EQ(now, original());
        }
        const QStringList left = entries();
        // A failure after the backup was made may leave it behind, but only complete, because the
        // next run takes any regular file of that name for the original.
        if (left.contains(name() + ".bak")) {
            EXPECT_EQ(readFile(bak()), original());
        }
        EXPECT_TRUE(left == QStringList{name()} || left == (QStringList{name(), name() + ".bak"}))
            << left.join(' ').toStdString();
    }

    void expectCleanOutput(int result)
    {
        EXPECT_EQ(readFile(file()), original());
        // A failed run may leave the folders it made, but no partial output in them.
        const QStringList made = entries(path(QStringLiteral("out/sub")));
        if (result == 1) {
            EXPECT_TRUE(readFile(output()).startsWith("\xFF\xD8\xFF"));
            EXPECT_EQ(made, QStringList{name()});
        } else {
            EXPECT_TRUE(made.isEmpty()) << made.join(' ').toStdString();
        }
        const QStringList left = entries();
        EXPECT_TRUE(left == QStringList{name()} || left == (QStringList{"out", name()}))
            << left.join(' ').toStdString();
    }

    // Runs once without faults and returns its calls. `written` gets the bytes the run wrote:
    // result and backup together in place, the output file alone for a folder.
    std::vector<Traced> traceOfASuccess(qint64 &written)
    {
        FaultyFileSystem fs = withNaming(std::get<0>(GetParam()));
        EXPECT_EQ(compressWithBackup(fs), 1);
        written = toOutput() ? QFileInfo(output()).size()
                             : QFileInfo(file()).size() + QFileInfo(bak()).size();
        return fs.trace;
    }
};

TEST_P(FaultTableTest, EachCallFailsThePictureCleanlyUnlessItIsOneThatMayFail)
{
    qint64 written = 0;
    const std::vector<Traced> trace = traceOfASuccess(written);
    // Guards against a trace that is empty or cut short, with which the loop would pass and test
    // nothing.
    ASSERT_GT(trace.size(), 20u);
    for (std::size_t at = 0; at < trace.size(); ++at) {
        const Traced &t = trace[at];
        const bool tolerated = isTolerated(trace, at);
        SCOPED_TRACE(std::string(callName(t.call)) + " #" + std::to_string(t.nth) + " " +
                     t.path.toStdString() + (tolerated ? " (may fail)" : ""));
        // The picture has to be as it was before the recorded run, or the nth call of a kind would
        // be another step than the one in the trace.
        reset();
        // A write fails as on a full disk, the other calls with a general input/output error. The
        // fault is set for the same kind and number as the recorded call, so each repetition stops
        // one step later.
        FaultyFileSystem fs = withNaming(std::get<0>(GetParam()),
                                         {{t.call, t.nth, t.call == Call::Write ? ENOSPC : EIO}});
        fs.flushToDisk = false;

        const int result = compressWithBackup(fs);

        if (t.call != Call::ReadFolder) { // listed only by the first run in a folder
            // Works both ways: a tolerated failure has to end in success, and a success after any
            // other failed call means that an error was swallowed.
            EXPECT_EQ(result, tolerated ? 1 : 0);
        }
        if (result == 0)
            expectReasonFor(t, t.call == Call::Write ? ENOSPC : EIO);
        expectClean(result, !tolerated);
    }
}

// The disk fills up after every byte count of what the run writes: the backup, then the picture
// (or only the new file in the output folder).
TEST_P(FaultTableTest, AFullDiskAtEveryByteFailsThePictureCleanly)
{
    qint64 written = 0;
    traceOfASuccess(written);
    // The picture and its headers alone take more than this, so a smaller sum would mean that the
    // sizes were not measured.
    ASSERT_GT(written, 200);
    // The upper bound is included. At exactly `written` bytes the run has to succeed, and with one
    // byte less it has to fail, which also shows that nothing beyond the counted files is written.
    for (qint64 space = 0; space <= written; ++space) {
        SCOPED_TRACE("disk full after " + std::to_string(space) + " bytes");
        reset();
        FaultyFileSystem fs = withNaming(std::get<0>(GetParam()));
        fs.diskSpace = space;
        fs.flushToDisk = false;

        const int result = compressWithBackup(fs);

        EXPECT_EQ(result, space == written ? 1 : 0);
        // Failures are allowed here because the line above has already judged whether this one was
        // due.
        expectClean(result, true);
        // Stops at the first bad byte count; the following ones would mostly repeat the same
        // message hundreds of times.
        if (HasFailure())
            break;
    }
}

// Two namings, two pictures and two targets give eight combinations for each test, and each makes
// its own recording, since its calls differ.
INSTANTIATE_TEST_SUITE_P(Table, FaultTableTest,
                         testing::Combine(testing::Values(Naming::Unnamed, Naming::Named),
                                          testing::ValuesIn(kSmallPictures),
                                          testing::Values(Target::InPlace, Target::OutputFolder)),
                         [](const auto &info) {
                             return namingName(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name +
                                    (std::get<2>(info.param) == Target::InPlace ? "_inPlace"
                                                                                : "_toAFolder");
                         });

} // namespace
