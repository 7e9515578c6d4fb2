/*
 * Opens a picture once and serves the later reads of its data from that descriptor, so that the
 * checks made on it hold for what is read. The constructor stores the attributes found at the
 * open; CopyTo and CheckUnchanged compare with them later. Stream and Device move the descriptor's
 * one position, while CopyTo reads at offsets of its own. LockForReplacement repeats the path
 * check when it had to wait for the lock.
 */
#include "engine/sourcefile.h"

#include "common/filename.h"
#include "engine/engineerror.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kCopyChunk = std::size_t{64} * 1024;

// The default argument reads errno at the call, before the message is built; a caller that closes
// the descriptor first has to save errno and pass it.
[[noreturn]] void fail(FailureReason reason, const char *what, const QByteArray &path,
                       int error = errno)
{
    throw EngineError(reason,
                      QStringLiteral("%1 %2: %3")
                          .arg(QLatin1String(what), DisplayFileName(DecodeFileName(path)),
                               QString::fromLocal8Bit(std::strerror(error))),
                      error);
}

ssize_t readSome(FileSystem &fs, int fd, void *data, std::size_t size)
{
    ssize_t got = 0;
    do
        got = fs.read(fd, data, size);
    while (got < 0 && errno == EINTR);
    return got;
}

// A QFile whose reads go through the file system seam; seeking stays Qt's own.
class SeamFile final : public QFile
{
public:
    SeamFile(FileSystem &fs, int fd)
        : m_fs(fs)
        , m_fd(fd)
    {}

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        return readSome(m_fs, m_fd, data, std::size_t(maxSize));
    }

private:
    FileSystem &m_fs;
    int m_fd;
};

// Reading leaves the access time where the system lets it (the owner's files, or root): a dry
// run or a run into an output folder changes nothing of the source.
int openQuietly(FileSystem &fs, const QByteArray &path, int flags)
{
    // Linux refuses O_NOATIME with EPERM to a caller who neither owns the file nor is privileged;
    // the second open does without it.
    const int fd = fs.open(path, flags | O_NOATIME);
    return fd < 0 && errno == EPERM ? fs.open(path, flags) : fd;
}

} // namespace

SourceFile::SourceFile(const QString &path, FileSystem &fs)
    : m_fs(fs)
    , m_path(EncodeFileName(path))
{
    // O_NOFOLLOW makes a link at the path fail with ELOOP, which is how a link is recognised; the
    // second open then follows it, and its owner is checked once the file is open.
    m_fd = openQuietly(fs, m_path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    const bool link = m_fd < 0 && errno == ELOOP;
    if (link)
        m_fd = openQuietly(fs, m_path, O_RDONLY | O_NONBLOCK);
    if (m_fd < 0) {
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        fail(missing ? FailureReason::MissingFile : FailureReason::CannotRead, "Cannot open",
             m_path);
    }
    if (fs.fstat(m_fd, m_info) != 0) {
        // Closing may overwrite errno, so it is saved first. The destructor does not run when the
        // constructor throws, so each failure from here on closes the descriptor itself.
        const int error = errno;
        fs.close(m_fd);
        fail(FailureReason::CannotRead, "Cannot read the attributes of", m_path, error);
    }
    if (!S_ISREG(m_info.st_mode)) {
        fs.close(m_fd);
        throw EngineError(FailureReason::NotRegularFile,
                          QStringLiteral("%1 is not a regular file")
                              .arg(DisplayFileName(DecodeFileName(m_path))));
    }
    if (link)
        checkLinkOwner();
}

SourceFile::~SourceFile()
{
    if (m_stream)
        std::fclose(m_stream);
    m_fs.close(m_fd);
}

// A link is followed only to a file of its own owner, as the folder scan lists them: a link
// swapped in after the scan must not lead a run as root to another user's picture. Looked at
// after the open, so that the owner compared is that of the file opened.
void SourceFile::checkLinkOwner()
{
    struct stat link = {};
    if (m_fs.lstat(m_path, link) != 0) {
        const int error = errno;
        m_fs.close(m_fd);
        fail(FailureReason::CannotRead, "Cannot read the attributes of", m_path, error);
    }
    // Still a link: its owner must be the opened file's. No longer a link: accepted only when the
    // path now names the very file opened, by device and inode.
    const bool sameFile = link.st_dev == m_info.st_dev && link.st_ino == m_info.st_ino;
    if (S_ISLNK(link.st_mode) ? link.st_uid == m_info.st_uid : sameFile)
        return;
    m_fs.close(m_fd);
    if (!S_ISLNK(link.st_mode))
        throwChanged();
    throw EngineError(FailureReason::NotRegularFile,
                      QStringLiteral("%1 is a link to a file of another owner")
                          .arg(DisplayFileName(DecodeFileName(m_path))));
}

void SourceFile::rewind()
{
    if (m_fs.lseek(m_fd, 0, SEEK_SET) != 0)
        fail(FailureReason::CannotRead, "Cannot read", m_path);
}

std::FILE *SourceFile::Stream()
{
    // Only the first call rewinds; later ones return the same stream, wherever its reading has got
    // to.
    if (!m_stream) {
        rewind();
        m_stream = m_fs.openStream(m_fd);
        if (!m_stream)
            fail(FailureReason::CannotRead, "Cannot read", m_path);
    }
    return m_stream;
}

std::unique_ptr<QFile> SourceFile::Device()
{
    rewind();
    auto file = std::make_unique<SeamFile>(m_fs, m_fd);
    if (!file->open(m_fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                    QFileDevice::DontCloseHandle))
        fail(FailureReason::CannotRead, "Cannot read", m_path, EBADF);
    return file;
}

void SourceFile::CopyTo(ByteSink &out)
{
    std::vector<char> buffer(kCopyChunk);
    // A short read just advances the offset by what came. A file of 150,000 bytes read in full
    // chunks arrives as 65,536, 65,536 and 18,928 bytes, then 0 ends the loop.
    for (off_t at = 0;;) {
        const ssize_t got = m_fs.pread(m_fd, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(FailureReason::CannotRead, "Cannot read", m_path);
        if (got == 0)
            break;
        out.Write(buffer.data(), std::size_t(got));
        at += got;
    }
    // Compared after the last read, so that the check covers the time of the copying. By then
    // `out` has received the data, and on a throw the caller must discard them.
    struct stat now = {};
    if (m_fs.fstat(m_fd, now) != 0)
        fail(FailureReason::CannotRead, "Cannot read the attributes of", m_path);
    if (!(FileIdentity::Of(now) == Identity()))
        throwChanged();
}

void SourceFile::CheckUnchanged()
{
    const QByteArray resolved = m_fs.realpath(m_path);
    struct stat now = {};
    if (resolved.isEmpty() && errno != ENOENT && errno != ENOTDIR)
        fail(FailureReason::CannotRead, "Cannot find", m_path);
    if (!resolved.isEmpty() && m_fs.lstat(resolved, now) != 0)
        fail(FailureReason::CannotRead, "Cannot read the attributes of", m_path);
    if (resolved.isEmpty() || !(FileIdentity::Of(now) == Identity()))
        throwChanged();
}

void SourceFile::LockForReplacement()
{
    if (m_fs.flock(m_fd, LOCK_EX | LOCK_NB) == 0)
        return;
    if (errno != EWOULDBLOCK)
        return; // no locks here (some network file systems): as before
    int locked = 0;
    do
        locked = m_fs.flock(m_fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    // The lock belongs to the file opened, not to its path, so the run waited for may have renamed
    // a new file into place.
    if (locked == 0)
        CheckUnchanged();
}

void SourceFile::throwChanged() const
{
    throw EngineError(FailureReason::ChangedMeanwhile,
                      QStringLiteral("%1 changed while being compressed")
                          .arg(DisplayFileName(DecodeFileName(m_path))));
}
