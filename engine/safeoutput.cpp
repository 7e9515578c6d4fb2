#include "engine/safeoutput.h"

#include "common/filename.h"
#include "engine/engineerror.h"
#include "engine/filesteps.h"
#include "engine/folderflushes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

void SafeOutput::Write(const void *data, std::size_t size)
{
    m_temporary->Write(data, size);
    m_written += static_cast<qint64>(size);
}

void SafeOutput::KeepTimes(const timespec &accessed, const timespec &modified)
{
    m_times.emplace(accessed, modified);
}

// Before the flush, so that the flush covers the attributes too. fsync, not fdatasync: the
// permissions, owner, ACL and times must reach the disk with the data, and for a file just
// written fdatasync commits its size and blocks, the whole cost, anyway.
void SafeOutput::finish(mode_t mode)
{
    TemporaryFile &file = *m_temporary;
    if (file.fd() < 0)
        fail("Cannot write", file.label(), EBADF);
    if (m_fs.fchmod(file.fd(), mode) != 0)
        fail("Cannot set the permissions of", file.label());
    m_attributes.ApplyTo(m_fs, file.fd(), file.label());
    if (m_times) {
        const timespec times[2] = {m_times->first, m_times->second};
        if (m_fs.futimens(file.fd(), times) != 0)
            fail("Cannot set the times of", file.label());
    }
    if (m_fs.fsync(file.fd()) != 0)
        fail("Cannot flush", file.label());
}

SafeReplacement::Folder::Folder(FileSystem &fs, const QByteArray &path)
    : m_fs(fs)
    , m_fd(fs.open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW)) // resolved already: no link
{
    if (m_fd < 0)
        fail("Cannot open the folder", path);
}

SafeReplacement::Folder::~Folder()
{
    m_fs.close(m_fd);
}

SafeReplacement::SafeReplacement(const QString &target, FileSystem &fs, const FileIdentity *read)
    : SafeOutput(fs)
{
    const QByteArray given = EncodeFileName(target);
    m_target = fs.realpath(given);
    if (m_target.isEmpty())
        fail("Cannot find", given, errno,
             errno == ENOENT || errno == ENOTDIR ? FailureReason::MissingFile
                                                 : FailureReason::CannotRead);
    m_folder.emplace(fs, folderOf(m_target));
    m_name = m_target.mid(m_target.lastIndexOf('/') + 1);
    struct stat info = {};
    if (fs.fstatat(m_folder->fd(), m_name, info) != 0)
        fail("Cannot read the attributes of", m_target, errno, FailureReason::CannotRead);
    if (!S_ISREG(info.st_mode))
        throw EngineError(FailureReason::NotRegularFile,
                          QStringLiteral("%1 is not a regular file").arg(shown(m_target)));
    // Renaming over a file needs only the folder's permission. A picture that is read-only (no
    // write bit, which stops even the superuser) or not writable by this user stays as it is.
    if ((info.st_mode & 0222) == 0)
        fail("Cannot replace the read-only file", m_target, EACCES, FailureReason::ReadOnly);
    if (fs.access(m_target, W_OK) != 0) {
        const bool refused = errno == EACCES || errno == EPERM || errno == EROFS;
        fail(refused ? "Cannot replace the read-only file" : "Cannot read the attributes of",
             m_target, errno, refused ? FailureReason::ReadOnly : FailureReason::CannotRead);
    }
    m_read = read ? *read : FileIdentity::Of(info);
    if (!(FileIdentity::Of(info) == m_read))
        throwChanged(m_target);
    m_mode = info.st_mode & 07777;
    m_owner = info.st_uid;
    m_group = info.st_gid;
    readAttributes();
    m_temporary.emplace(fs, m_target);
}

// The order that keeps the picture whole through a crash at any moment, on a file system that
// orders none of its metadata for us:
// 1. The new file's data and attributes are flushed (finish) while no name in use leads to it.
// 2. It gets a hidden name and is renamed over the picture in the held folder. A crash leaves
//    the picture's name on the old file or on the new one, both whole; a hidden file left by a
//    crash in between is swept by a later run (TemporaryFile).
// 3. The folder is flushed, so that the new name survives a crash. No later step relies on it:
//    before the flush a crash leaves the original. With FolderFlushes it waits for the run's end.
// A backup, when there is one, is durable, its name too, before this begins (MakeBackup).
void SafeReplacement::Commit()
{
    if (m_temporary->fd() < 0)
        fail("Cannot replace", m_target, EBADF);
    KeepOwner(m_fs, m_temporary->fd(), m_owner, m_group, m_target);
    finish(m_mode);
    struct stat made = {};
    if (m_fs.fstat(m_temporary->fd(), made) != 0)
        fail("Cannot read the attributes of", m_temporary->label());
    m_temporary->NameAndClose();
    checkTemporaryInFolder(made);
    checkUnchanged();
    const QByteArray name = m_temporary->path().mid(m_temporary->path().lastIndexOf('/') + 1);
    if (m_fs.renameat(m_folder->fd(), name, m_name) != 0)
        fail("Cannot replace", m_target);
    m_temporary->Release();
    if (m_flushes)
        m_flushes->Defer(folderOf(m_target));
    else
        m_fs.fsync(m_folder->fd()); // best effort: the new content is in place already
}

// From the target as opened now, which must still be the version read.
void SafeReplacement::readAttributes()
{
    const int fd = m_fs.open(m_target, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        fail("Cannot open", m_target, errno, FailureReason::CannotRead);
    struct stat info = {};
    try {
        if (m_fs.fstat(fd, info) != 0)
            fail("Cannot read the attributes of", m_target, errno, FailureReason::CannotRead);
        if (!(FileIdentity::Of(info) == m_read))
            throwChanged(m_target);
        m_attributes = ExtendedAttributes::Read(m_fs, fd, m_target);
    } catch (...) {
        m_fs.close(fd);
        throw;
    }
    m_fs.close(fd);
}

// A file saved over the target meanwhile, by rename or in place, is the other program's: it
// stays, and this replacement fails.
void SafeReplacement::checkUnchanged()
{
    struct stat info = {};
    if (m_fs.fstatat(m_folder->fd(), m_name, info) != 0 && errno != ENOENT)
        fail("Cannot read the attributes of", m_target);
    if (info.st_nlink == 0 || !(FileIdentity::Of(info) == m_read))
        throwChanged(m_target);
}

// The temporary file was made and named by its path: a folder swapped into that path meanwhile
// would have taken it, and the folder held would not hold it.
void SafeReplacement::checkTemporaryInFolder(const struct stat &made)
{
    const QByteArray &path = m_temporary->path();
    struct stat info = {};
    if (m_fs.fstatat(m_folder->fd(), path.mid(path.lastIndexOf('/') + 1), info) != 0) {
        if (errno != ENOENT)
            fail("Cannot read the attributes of", path);
        throwChanged(m_target);
    }
    if (info.st_dev != made.st_dev || info.st_ino != made.st_ino)
        throwChanged(m_target);
}

namespace {

// Each missing folder on the way to `folder`, with the mode umask allows, added to `made`.
void makeFolders(FileSystem &fs, const QByteArray &folder, std::vector<QByteArray> &made)
{
    for (qsizetype at = folder.indexOf('/', 1); at >= 0 || !folder.isEmpty();
         at = folder.indexOf('/', at + 1)) {
        const QByteArray part = at < 0 ? folder : folder.left(at);
        if (fs.mkdir(part, 0777) == 0)
            made.push_back(part);
        else if (errno != EEXIST)
            fail("Cannot create the folder", part);
        if (at < 0)
            return;
    }
}

// Through links: one that leads to the picture is taken for the picture.
void refuseSource(FileSystem &fs, const QByteArray &destination, const FileIdentity *source)
{
    if (!source)
        return;
    const QByteArray resolved = fs.realpath(destination);
    if (resolved.isEmpty() && errno == ENOENT)
        return; // nothing there yet
    struct stat info = {};
    if (resolved.isEmpty() || fs.lstat(resolved, info) != 0)
        fail("Cannot read the attributes of", destination);
    if (info.st_dev == source->device && info.st_ino == source->inode)
        throw EngineError(FailureReason::OutputIsSource, shown(destination));
}

} // namespace

SafeNewFile::SafeNewFile(const QString &destination, mode_t mode, bool overwrite, FileSystem &fs,
                         const FileIdentity *source)
    : SafeOutput(fs)
    , m_destination(EncodeFileName(destination))
    , m_mode(mode & 0777)
    , m_overwrite(overwrite)
{
    refuseSource(fs, m_destination, source);
    try {
        makeFolders(fs, folderOf(m_destination), m_madeFolders);
        struct stat info = {};
        if (!overwrite && fs.lstat(m_destination, info) == 0)
            fail("Will not overwrite", m_destination, EEXIST, FailureReason::OutputExists);
        if (!overwrite && errno != ENOENT)
            fail("Cannot read the attributes of", m_destination);
        m_temporary.emplace(fs, m_destination);
    } catch (...) {
        flushMadeFolders(); // the destructor does not run
        throw;
    }
}

// The new file is flushed before it gets its name, as in SafeReplacement::Commit. Then its
// folder is flushed, and the folder holding each folder made for it, so that the path survives
// a crash; nothing at the source is touched, so a crash before those flushes loses at most the
// new file, and they may wait for the run's end.
void SafeNewFile::Commit()
{
    finish(m_mode);
    if (m_overwrite) {
        m_temporary->NameAndClose();
        if (m_fs.rename(m_temporary->path(), m_destination) != 0)
            fail("Cannot write", m_destination);
        m_temporary->Release();
    } else if (linkAsNew(m_fs, *m_temporary, m_destination) != 0) {
        const int error = errno;
        fail(error == EEXIST ? "Will not overwrite" : "Cannot write", m_destination, error,
             error == EEXIST ? FailureReason::OutputExists : FailureReason::CannotWrite);
    }
    flushMadeFolders();
    flushFolderLater(m_fs, m_flushes, folderOf(m_destination));
}

SafeNewFile::~SafeNewFile()
{
    flushMadeFolders();
}

// A folder made here may hold other files of the run by now, even when this one fails: the
// folder holding its name is flushed either way.
void SafeNewFile::flushMadeFolders()
{
    for (const QByteArray &folder : std::exchange(m_madeFolders, {}))
        flushFolderLater(m_fs, m_flushes, folderOf(folder));
}
