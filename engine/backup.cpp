#include "engine/backup.h"

#include "common/filename.h"
#include "engine/engineerror.h"
#include "engine/fileattributes.h"
#include "engine/filesteps.h"
#include "engine/folderflushes.h"
#include "engine/sourcefile.h"
#include "engine/temporaryfile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace {

bool isRegularFile(FileSystem &fs, const QByteArray &path)
{
    struct stat info = {};
    return fs.lstat(path, info) == 0 && S_ISREG(info.st_mode);
}

void copyInto(SourceFile &source, TemporaryFile &copy, FileSystem &fs, const QByteArray &name)
{
    source.CopyTo(copy);
    const struct stat &info = source.Info();
    const timespec times[2] = {info.st_atim, info.st_mtim};
    KeepOwner(fs, copy.fd(), info.st_uid, info.st_gid, name);
    if (fs.fchmod(copy.fd(), info.st_mode & 07777) != 0)
        fail("Cannot set the permissions of", copy.label());
    ExtendedAttributes::Read(fs, source.Descriptor(), name).ApplyTo(fs, copy.fd(), name);
    if (fs.futimens(copy.fd(), times) != 0)
        fail("Cannot set the times of", copy.label());
    if (fs.fsync(copy.fd()) != 0)
        fail("Cannot flush", copy.label());
}

// A backup found in place is made as durable as one made now: another program's copy, or one
// whose run was killed before the flush of its folder, may not be yet. One that cannot be
// opened is someone else's; its name is made durable all the same.
void makeDurable(FileSystem &fs, const QByteArray &backupPath)
{
    const int fd = fs.open(backupPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
        const int flushed = fs.fsync(fd);
        const int error = errno;
        fs.close(fd);
        if (flushed != 0)
            fail("Cannot flush", backupPath, error);
    }
    if (FlushFolder(fs, folderOf(backupPath)) != 0)
        fail("Cannot flush the folder of", backupPath);
}

// Called in a catch block.
[[noreturn]] void rethrowForBackup(const EngineError &error)
{
    const FailureReason reason = error.reason();
    if (reason == FailureReason::ChangedMeanwhile || reason == FailureReason::OutOfMemory ||
        reason == FailureReason::BackupFailed)
        throw;
    throw EngineError(FailureReason::BackupFailed, error.message(), error.systemError());
}

// The picture is replaced only once its backup is durable, so that no crash leaves the original
// neither at its path nor in its backup:
// 1. The copy's data and attributes are flushed while it has no name in use: a crash never
//    leaves a partial backup, which a later run would take for the backup and keep.
// 2. It is linked to its name, which never replaces an entry.
// 3. The folder is flushed before this returns, and so before the rename over the picture: on a
//    file system that orders no metadata, that rename could otherwise reach the disk first.
//    Measured, one flush shared by the workers waiting at the same time gained nothing on ext4,
//    whose journal already commits concurrent flushes together.
// Nothing when a backup appeared meanwhile: someone else's, which wins.
std::optional<FileIdentity> copyToBackup(SourceFile &source, const QString &backup, FileSystem &fs)
{
    const QByteArray backupPath = EncodeFileName(backup);
    TemporaryFile copy(fs, backupPath);
    copyInto(source, copy, fs, backupPath);
    struct stat made = {};
    if (fs.fstat(copy.fd(), made) != 0)
        fail("Cannot read the attributes of", copy.label());
    // A backup of a version already replaced by another program's save would stay, and the
    // retry that compresses the new version would keep it.
    source.CheckUnchanged();
    if (linkAsNew(fs, copy, backupPath) != 0) {
        const int error = errno;
        if (error != EEXIST || !isRegularFile(fs, backupPath))
            fail("Cannot write", backupPath, error);
        makeDurable(fs, backupPath);
        return std::nullopt;
    }
    if (FlushFolder(fs, folderOf(backupPath)) != 0) {
        const int error = errno;
        RemoveBackup(backup, FileIdentity::Of(made), fs);
        fail("Cannot flush the folder of", backupPath, error);
    }
    return FileIdentity::Of(made);
}

} // namespace

// A backup made meanwhile by someone else wins and stays as it is. Every other failure names
// the backup's path and the system's reason; a source written to meanwhile, or memory running
// out, keeps its own reason.
std::optional<FileIdentity> MakeBackup(SourceFile &source, const QString &backup, FileSystem &fs)
{
    const QByteArray backupPath = EncodeFileName(backup);
    try {
        struct stat info = {};
        if (fs.lstat(backupPath, info) != 0) {
            if (errno != ENOENT)
                fail("Cannot read the attributes of", backupPath);
            return copyToBackup(source, backup, fs);
        }
        if (!S_ISREG(info.st_mode))
            throw EngineError(FailureReason::BackupFailed,
                              QStringLiteral("%1 is not a regular file").arg(shown(backupPath)));
        makeDurable(fs, backupPath);
        return std::nullopt;
    } catch (const EngineError &error) {
        rethrowForBackup(error);
    }
}

std::optional<FileIdentity> MakeBackup(const QString &source, const QString &backup, FileSystem &fs)
{
    try {
        SourceFile file(source, fs);
        return MakeBackup(file, backup, fs);
    } catch (const EngineError &error) {
        rethrowForBackup(error);
    }
}

// Only the very file made: one that took its name since belongs to someone else.
void RemoveBackup(const QString &backup, const FileIdentity &made, FileSystem &fs)
{
    const QByteArray backupPath = EncodeFileName(backup);
    struct stat info = {};
    if (fs.lstat(backupPath, info) == 0 && info.st_dev == made.device && info.st_ino == made.inode)
        fs.unlink(backupPath);
}
