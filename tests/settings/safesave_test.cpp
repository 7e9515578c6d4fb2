// Saving and reading the settings file where the file system fails or the file is hostile: the
// file is replaced whole or stays byte for byte as it was, and no temporary file is left.

#include "common/error.h"
#include "settings/settings.h"
#include "settings/settingsfilesystem.h"
#include "tests/common/childprocess.h"
#include "tests/common/tempfolder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <ostream>
#include <string>

namespace {

const QString kName = QStringLiteral("Corvane_Image.ini");
const QByteArray kOriginal = "[Image]\r\nHeight=7\r\n; the user's note\r\n[Other]\r\nx=1\r\n";

// The real file system, with one call failing: the nth call of `step`, with `error`. Writes may
// also stop after `writeBudget` bytes in all, as on a full disk.
class FaultyFileSystem : public SettingsFileSystem
{
public:
    std::string step;
    int nth = 1;
    int error = EIO;
    qsizetype writeBudget = -1;
    qsizetype bytesRead = 0;

    int stat(const QByteArray &path, struct stat &info) override
    {
        return fails("stat") ? -1 : SettingsFileSystem::stat(path, info);
    }
    int access(const QByteArray &path, int mode) override
    {
        return fails("access") ? -1 : SettingsFileSystem::access(path, mode);
    }
    int open(const QByteArray &path, int flags, mode_t mode) override
    {
        return fails("open") ? -1 : SettingsFileSystem::open(path, flags, mode);
    }
    ssize_t read(int fd, void *data, std::size_t size) override
    {
        if (fails("read"))
            return -1;
        const ssize_t n = SettingsFileSystem::read(fd, data, size);
        bytesRead += std::max<ssize_t>(n, 0);
        return n;
    }
    ssize_t write(int fd, const void *data, std::size_t size) override
    {
        if (fails("write"))
            return -1;
        if (writeBudget < 0)
            return SettingsFileSystem::write(fd, data, size);
        if (writeBudget == 0) {
            errno = ENOSPC;
            return -1;
        }
        const ssize_t n =
            SettingsFileSystem::write(fd, data, std::min(size, std::size_t(writeBudget)));
        writeBudget -= std::max<ssize_t>(n, 0);
        return n;
    }
    int fchown(int fd, uid_t owner, gid_t group) override
    {
        return fails("fchown") ? -1 : SettingsFileSystem::fchown(fd, owner, group);
    }
    int fchmod(int fd, mode_t mode) override
    {
        return fails("fchmod") ? -1 : SettingsFileSystem::fchmod(fd, mode);
    }
    int fsync(int fd) override { return fails("fsync") ? -1 : SettingsFileSystem::fsync(fd); }
    int close(int fd) override
    {
        // A failed close has closed the descriptor all the same.
        const bool fail = fails("close");
        const int result = SettingsFileSystem::close(fd);
        if (fail)
            errno = error;
        return fail ? -1 : result;
    }
    int rename(const QByteArray &from, const QByteArray &to) override
    {
        return fails("rename") ? -1 : SettingsFileSystem::rename(from, to);
    }

private:
    bool fails(const char *name)
    {
        if (step != name || ++m_calls[name] != nth)
            return false;
        errno = error;
        return true;
    }

    std::map<std::string, int> m_calls;
};

class SafeSave : public testing::Test
{
protected:
    QString file() const { return m_dir.path(kName); }

    void writeOriginal(mode_t mode = 0640) const
    {
        m_dir.write(kName, kOriginal);
        ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), mode), 0);
    }

    // The error message of saving 1, 2, 3 through `fs`; empty when it succeeded.
    QString save(SettingsFileSystem &fs = SettingsFileSystem::real()) const
    {
        try {
            SaveSettings("1", "2", "3", true, true, m_dir.path(), fs);
        } catch (const CorvaneError &error) {
            return error.message();
        }
        return {};
    }

    struct stat attributes() const
    {
        struct stat info = {};
        EXPECT_EQ(::stat(QFile::encodeName(file()).constData(), &info), 0);
        return info;
    }

    TempFolder m_dir;
};

QString unableToWrite(const QString &file)
{
    return QStringLiteral("Unable to write to %1").arg(file);
}

QString cannotCreate(const QString &file, int error)
{
    return QStringLiteral("Cannot create file \"%1\". %2")
        .arg(file, QString::fromLocal8Bit(std::strerror(error)));
}

// ---- Each step of saving fails in turn.

struct SaveFault
{
    const char *step;
    int nth; // which call of the step: the first open reads the file, the second makes the new one
    int error;
    bool existing; // a file is there to update; otherwise a new one is made
};

void PrintTo(const SaveFault &f, std::ostream *os)
{
    *os << f.step << " #" << f.nth << " fails with " << std::strerror(f.error)
        << (f.existing ? " updating the file" : " making a new file");
}

class SaveFaultTest : public SafeSave, public testing::WithParamInterface<SaveFault>
{};

TEST_P(SaveFaultTest, FailsAndLeavesTheFolderAsItWas)
{
    const SaveFault &fault = GetParam();
    if (fault.existing)
        writeOriginal();
    FaultyFileSystem fs;
    fs.step = fault.step;
    fs.nth = fault.nth;
    fs.error = fault.error;

    const QString message = save(fs);

    if (fault.existing) {
        EXPECT_EQ(message, unableToWrite(file()));
        EXPECT_EQ(m_dir.read(kName), kOriginal);
        EXPECT_EQ(attributes().st_mode & 07777, 0640u);
        EXPECT_EQ(m_dir.entries(), QStringList{kName});
    } else {
        EXPECT_EQ(message, cannotCreate(file(), fault.error));
        EXPECT_EQ(m_dir.entries(), QStringList{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, SaveFaultTest,
    testing::Values(SaveFault{"access", 1, EACCES, true}, SaveFault{"open", 1, EACCES, true},
                    SaveFault{"read", 1, EIO, true}, SaveFault{"open", 2, ENOSPC, true},
                    SaveFault{"write", 1, ENOSPC, true}, SaveFault{"fchown", 1, EIO, true},
                    SaveFault{"fchmod", 1, EPERM, true}, SaveFault{"fsync", 1, EIO, true},
                    SaveFault{"close", 2, EIO, true}, SaveFault{"rename", 1, EXDEV, true},
                    SaveFault{"open", 1, EACCES, false}, SaveFault{"write", 1, ENOSPC, false},
                    SaveFault{"fsync", 1, EIO, false}, SaveFault{"close", 1, EIO, false},
                    SaveFault{"rename", 1, EACCES, false}));

// When it cannot be told whether the file is there, it is not written over.
// A save killed before its rename leaves its temporary file; the next save removes it once its
// process is gone, and leaves a running save's, and any other name, alone.
TEST_F(SafeSave, RemovesTheTemporaryFileOfAKilledSave)
{
    writeOriginal();
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const QString killed = QStringLiteral(".%1.corvane-%2-Ab3dE9.tmp").arg(kName).arg(gone);
    const QString running = QStringLiteral(".%1.corvane-%2-Ab3dE9.tmp").arg(kName).arg(::getpid());
    const QString users = QStringLiteral(".%1.backup.tmp").arg(kName);
    for (const QString &name : {killed, running, users})
        m_dir.write(name, "left");

    EXPECT_EQ(save(), QString());

    QStringList expected{kName, running, users};
    expected.sort();
    EXPECT_EQ(m_dir.entries(), expected);
}

TEST_F(SafeSave, FileThatCannotBeLookedAtIsNotWrittenOver)
{
    writeOriginal();
    FaultyFileSystem fs;
    fs.step = "stat";
    fs.error = EACCES;
    EXPECT_EQ(save(fs), cannotCreate(file(), EACCES));
    EXPECT_EQ(m_dir.read(kName), kOriginal);
    EXPECT_EQ(m_dir.entries(), QStringList{kName});
}

// A disk that fills up after any number of bytes of the new file.
TEST_F(SafeSave, FullDiskAtEveryByteCountLeavesTheFileAsItWas)
{
    const qsizetype size = [] {
        TempFolder scratch;
        SaveSettings("1", "2", "3", true, true, scratch.path());
        return scratch.read(kName).size();
    }();
    ASSERT_GT(size, kOriginal.size());
    for (bool existing : {true, false}) {
        for (qsizetype budget = 0; budget < size; ++budget) {
            SCOPED_TRACE(testing::Message() << budget << " bytes fit, existing " << existing);
            if (existing)
                writeOriginal();
            FaultyFileSystem fs;
            fs.writeBudget = budget;
            EXPECT_EQ(save(fs), existing ? unableToWrite(file()) : cannotCreate(file(), ENOSPC));
            EXPECT_EQ(m_dir.entries(), existing ? QStringList{kName} : QStringList{});
            if (existing) {
                EXPECT_EQ(m_dir.read(kName), kOriginal);
            }
            ::unlink(QFile::encodeName(file()).constData());
        }
    }
}

// Only root may give a file away: elsewhere keeping the owner fails with EPERM, and saving goes on.
TEST_F(SafeSave, RefusedOwnerChangeIsNoFailure)
{
    writeOriginal(0604);
    FaultyFileSystem fs;
    fs.step = "fchown";
    fs.error = EPERM;
    EXPECT_EQ(save(fs), QString());
    EXPECT_TRUE(m_dir.read(kName).startsWith("[Image]\r\nHeight=1\r\n"));
    EXPECT_EQ(attributes().st_mode & 07777, 0604u);
    EXPECT_EQ(m_dir.entries(), QStringList{kName});
}

// ---- What the saved file keeps.

class KeptModeTest : public SafeSave, public testing::WithParamInterface<mode_t>
{};

TEST_P(KeptModeTest, SavedFileKeepsItsPermissions)
{
    writeOriginal(GetParam());
    ASSERT_EQ(save(), QString());
    EXPECT_EQ(attributes().st_mode & 07777, GetParam());
    EXPECT_TRUE(m_dir.read(kName).contains("; the user's note\r\n")) << "other lines are kept";
}

INSTANTIATE_TEST_SUITE_P(Modes, KeptModeTest, testing::Values(0600, 0604, 0640, 0664, 0666));

TEST_F(SafeSave, SavedAsRootKeepsTheOwnerAndGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the file to another user";
    writeOriginal(0640);
    ASSERT_EQ(::chown(QFile::encodeName(file()).constData(), NobodyId, NobodyId), 0);
    ASSERT_EQ(save(), QString());
    EXPECT_EQ(attributes().st_uid, NobodyId);
    EXPECT_EQ(attributes().st_gid, NobodyId);
    EXPECT_EQ(attributes().st_mode & 07777, 0640u);
}

// No write bit stops even root, as for a read-only picture (for a normal user's rights,
// settings_test covers a file and a folder that are read-only).
TEST_F(SafeSave, ReadOnlyFileIsRefusedWhoeverSaves)
{
    writeOriginal(0444);
    if (geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(file()).constData(), NobodyId, NobodyId), 0);
    }
    EXPECT_EQ(save(), unableToWrite(file()));
    EXPECT_EQ(m_dir.read(kName), kOriginal);
    EXPECT_EQ(attributes().st_mode & 07777, 0444u);
    EXPECT_EQ(m_dir.entries(), QStringList{kName});
}

// A link keeps pointing at the settings file, which is the file updated.
TEST_F(SafeSave, LinkedFileIsUpdatedThroughTheLink)
{
    m_dir.write(QStringLiteral("real/settings.ini"), kOriginal);
    m_dir.link("real/settings.ini", kName.toStdString());
    ASSERT_EQ(save(), QString());
    EXPECT_TRUE(QFileInfo(file()).isSymLink());
    EXPECT_TRUE(
        m_dir.read(QStringLiteral("real/settings.ini")).startsWith("[Image]\r\nHeight=1\r\n"));
    EXPECT_EQ(m_dir.entries(QStringLiteral("real")), QStringList{QStringLiteral("settings.ini")});
}

// ---- The size bound.

struct SizeCase
{
    qsizetype size;
    bool keysRead;
};

void PrintTo(const SizeCase &c, std::ostream *os)
{
    *os << c.size << " bytes";
}

class SizeBoundTest : public SafeSave, public testing::WithParamInterface<SizeCase>
{};

// The keys stand first; a comment line fills the file up to the size.
TEST_P(SizeBoundTest, LargerFileReadsAsOneWithoutKeysAndIsNotUpdated)
{
    QByteArray content = "[Image]\r\nHeight=5\r\n;";
    content.append(GetParam().size - content.size() - 2, 'x');
    content.append("\r\n");
    ASSERT_EQ(content.size(), GetParam().size);
    m_dir.write(kName, content);

    const auto loaded = LoadSettings(m_dir.path());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->Height, GetParam().keysRead ? 5 : Settings{}.Height);

    if (GetParam().keysRead)
        return;
    EXPECT_EQ(save(), unableToWrite(file()));
    EXPECT_EQ(m_dir.read(kName), content);
}

INSTANTIATE_TEST_SUITE_P(AroundTheBound, SizeBoundTest,
                         testing::Values(SizeCase{kMaxSettingsBytes, true},
                                         SizeCase{kMaxSettingsBytes + 1, false},
                                         SizeCase{4 * kMaxSettingsBytes, false}));

// The bound holds for what is read, not only for the size the file had when it was looked at:
// a file that never ends (or grows while read) is not read whole.
class EndlessFile : public FaultyFileSystem
{
public:
    int stat(const QByteArray &path, struct stat &info) override
    {
        const int result = FaultyFileSystem::stat(path, info);
        info.st_size = 20; // as it was when looked at
        return result;
    }
    ssize_t read(int, void *data, std::size_t size) override
    {
        std::memset(data, '\n', size);
        bytesRead += qsizetype(size);
        return ssize_t(size);
    }
};

TEST_F(SafeSave, EndlessFileIsNotReadWhole)
{
    writeOriginal();
    EndlessFile fs;

    const auto loaded = LoadSettings(m_dir.path(), fs);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->Height, Settings{}.Height);
    EXPECT_LE(fs.bytesRead, 2 * kMaxSettingsBytes);

    fs.bytesRead = 0;
    EXPECT_EQ(save(fs), unableToWrite(file()));
    EXPECT_LE(fs.bytesRead, 2 * kMaxSettingsBytes);
    EXPECT_EQ(m_dir.read(kName), kOriginal);
}

} // namespace
