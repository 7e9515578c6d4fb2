#include "engine/safefile.h"

#include "engine/engineerror.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

namespace {

constexpr char kTemporaryPattern[] = ".XXXXXX.tmp";
constexpr int kTemporarySuffixLength = 4; // ".tmp"
constexpr std::size_t kCopyChunk = std::size_t{64} * 1024;

QString describe(const char *what, const QByteArray &path, int error)
{
    return QStringLiteral("%1 %2: %3")
        .arg(QLatin1String(what), QFile::decodeName(path),
             QString::fromLocal8Bit(std::strerror(error)));
}

[[noreturn]] void fail(const char *what, const QByteArray &path, int error = errno,
                       FailureReason reason = FailureReason::CannotWrite)
{
    throw EngineError(reason, describe(what, path, error));
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// ".<name>.XXXXXX.tmp" beside finalPath. Hidden, and no folder scan takes a ".tmp" name. A long
// name is shortened, at a character boundary, so that the whole still fits one folder entry.
QByteArray temporaryTemplate(const QByteArray &finalPath)
{
    const qsizetype slash = finalPath.lastIndexOf('/');
    QByteArray name = finalPath.mid(slash + 1);
    const qsizetype room = NAME_MAX - 1 - qsizetype(sizeof(kTemporaryPattern) - 1);
    if (name.size() > room) {
        qsizetype cut = room;
        while (cut > 0 && (uchar(name.at(cut)) & 0xC0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    return finalPath.left(slash + 1) + '.' + name + kTemporaryPattern;
}

int createTemporary(FileSystem &fs, const QByteArray &finalPath, QByteArray &temporary)
{
    temporary = temporaryTemplate(finalPath);
    const int fd = fs.mkstemps(temporary, kTemporarySuffixLength);
    if (fd < 0) {
        const int error = errno;
        temporary.clear(); // holds no name of ours: nothing to remove later
        fail("Cannot create a temporary file in", folderOf(finalPath), error);
    }
    return fd;
}

void writeAll(FileSystem &fs, int fd, const void *data, std::size_t size, const QByteArray &path)
{
    auto next = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = fs.write(fd, next, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            fail("Cannot write", path);
        if (written == 0) // would loop for ever
            fail("Cannot write", path, EIO);
        next += written;
        size -= std::size_t(written);
    }
}

// Makes a rename in `folder` durable. Best effort: the new content is already in place.
void syncFolder(FileSystem &fs, const QByteArray &folder)
{
    const int fd = fs.open(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    fs.fsync(fd);
    fs.close(fd);
}

void discard(FileSystem &fs, int fd, const QByteArray &temporary)
{
    if (fd >= 0)
        fs.close(fd);
    if (!temporary.isEmpty())
        fs.unlink(temporary);
}

} // namespace

SafeReplacement::SafeReplacement(const QString &target, FileSystem &fs)
    : m_fs(fs)
{
    const QByteArray given = QFile::encodeName(target);
    m_target = fs.realpath(given);
    if (m_target.isEmpty())
        fail("Cannot find", given, errno, FailureReason::MissingFile);
    struct stat info = {};
    if (fs.lstat(m_target, info) != 0)
        fail("Cannot read the attributes of", m_target, errno, FailureReason::CannotRead);
    if (!S_ISREG(info.st_mode))
        throw EngineError(
            FailureReason::NotRegularFile,
            QStringLiteral("%1 is not a regular file").arg(QFile::decodeName(m_target)));
    // Renaming over a file needs only the folder's permission. A picture that is read-only (no
    // write bit, which stops even the superuser) or not writable by this user stays as it is.
    if ((info.st_mode & 0222) == 0 || fs.access(m_target, W_OK) != 0)
        fail("Cannot replace the read-only file", m_target, EACCES, FailureReason::ReadOnly);
    m_mode = info.st_mode & 07777;
    m_owner = info.st_uid;
    m_group = info.st_gid;
    m_fd = createTemporary(fs, m_target, m_temporary);
}

// Commit() clears both as it gives them up: a moved-in file is never removed.
SafeReplacement::~SafeReplacement()
{
    discard(m_fs, m_fd, m_temporary);
}

void SafeReplacement::Write(const void *data, std::size_t size)
{
    if (m_fd < 0)
        fail("Cannot write", m_temporary, EBADF);
    writeAll(m_fs, m_fd, data, size, m_temporary);
    m_written += static_cast<qint64>(size);
}

void SafeReplacement::Commit()
{
    if (m_fd < 0)
        fail("Cannot replace", m_target, EBADF);
    keepOwnerAndMode();
    if (m_fs.fsync(m_fd) != 0)
        fail("Cannot flush", m_temporary);
    if (m_fs.close(std::exchange(m_fd, -1)) != 0) // the descriptor is gone either way
        fail("Cannot close", m_temporary);
    if (m_fs.rename(m_temporary, m_target) != 0)
        fail("Cannot replace", m_target);
    m_temporary.clear();
    syncFolder(m_fs, folderOf(m_target));
}

// Owner first: changing it clears the set-user-ID and set-group-ID bits. Before the flush, so
// that the flush covers them. Only root may give a file away; others keep the group, if theirs.
void SafeReplacement::keepOwnerAndMode()
{
    if (m_fs.fchown(m_fd, m_owner, m_group) != 0) {
        if (errno != EPERM)
            fail("Cannot set the owner of", m_temporary);
        if (m_fs.fchown(m_fd, uid_t(-1), m_group) != 0 && errno != EPERM)
            fail("Cannot set the group of", m_temporary);
    }
    if (m_fs.fchmod(m_fd, m_mode) != 0)
        fail("Cannot set the permissions of", m_temporary);
}

namespace {

// A temporary file beside a backup-to-be, removed when it goes out of scope unless released.
class BackupTemporary
{
public:
    BackupTemporary(FileSystem &fs, const QByteArray &backup)
        : m_fs(fs)
        , m_fd(createTemporary(fs, backup, m_path))
    {}
    ~BackupTemporary() { discard(m_fs, m_fd, m_path); }
    BackupTemporary(const BackupTemporary &) = delete;
    BackupTemporary &operator=(const BackupTemporary &) = delete;

    int fd() const { return m_fd; }
    const QByteArray &path() const { return m_path; }
    void close();
    void release() { m_path.clear(); }

private:
    FileSystem &m_fs;
    QByteArray m_path;
    int m_fd;
};

void BackupTemporary::close()
{
    if (m_fs.close(std::exchange(m_fd, -1)) != 0)
        fail("Cannot close", m_path);
}

// Closes a descriptor that was only read from.
struct ReadOnlyFile
{
    FileSystem &fs;
    int fd;
    ~ReadOnlyFile() { fs.close(fd); }
};

void copyFile(FileSystem &fs, const QByteArray &source, BackupTemporary &copy)
{
    const ReadOnlyFile in{fs, fs.open(source, O_RDONLY)};
    if (in.fd < 0)
        fail("Cannot open", source);
    struct stat info = {};
    if (fs.fstat(in.fd, info) != 0)
        fail("Cannot read the attributes of", source);
    const auto buffer = std::make_unique<char[]>(kCopyChunk);
    for (;;) {
        const ssize_t got = fs.read(in.fd, buffer.get(), kCopyChunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail("Cannot read", source);
        if (got == 0)
            break;
        writeAll(fs, copy.fd(), buffer.get(), std::size_t(got), copy.path());
    }
    if (fs.fchmod(copy.fd(), info.st_mode & 07777) != 0)
        fail("Cannot set the permissions of", copy.path());
    if (fs.fsync(copy.fd()) != 0)
        fail("Cannot flush", copy.path());
}

bool hasNoHardLinks(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK ||
           error == ENOSYS;
}

// link() never overwrites, so a backup made meanwhile by someone else wins and stays as it is.
bool putInPlace(FileSystem &fs, BackupTemporary &copy, const QByteArray &backup)
{
    if (fs.link(copy.path(), backup) == 0 || errno == EEXIST)
        return true;
    if (!hasNoHardLinks(errno))
        return false;
    struct stat info = {};
    if (fs.lstat(backup, info) == 0)
        return true;
    if (errno != ENOENT || fs.rename(copy.path(), backup) != 0)
        return false;
    copy.release();
    return true;
}

} // namespace

bool MakeBackup(const QString &source, const QString &backup, FileSystem &fs)
{
    try {
        const QByteArray backupPath = QFile::encodeName(backup);
        struct stat info = {};
        if (fs.lstat(backupPath, info) == 0)
            return true;
        if (errno != ENOENT)
            return false;
        BackupTemporary copy(fs, backupPath);
        copyFile(fs, QFile::encodeName(source), copy);
        copy.close();
        if (!putInPlace(fs, copy, backupPath))
            return false;
        syncFolder(fs, folderOf(backupPath));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}
