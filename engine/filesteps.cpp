/*
 * Turns failed file calls into EngineError, splits paths, and carries out the closing steps of an
 * output: its bytes, its final name, its folder's flush. writeAll throws on failure, while
 * linkAsNew answers with -1 and errno, which its caller must read before another call changes it.
 */
#include "engine/filesteps.h"

#include "common/filename.h"
#include "engine/engineerror.h"
#include "engine/folderflushes.h"
#include "engine/temporaryfile.h"

#include <sys/stat.h>

#include <cstring>

namespace {

QString describe(const char *what, const QByteArray &path, int error)
{
    return QStringLiteral("%1 %2: %3")
        .arg(QLatin1String(what), shown(path), QString::fromLocal8Bit(std::strerror(error)));
}

bool hasNoHardLinks(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK ||
           error == ENOSYS;
}

} // namespace

QString shown(const QByteArray &path)
{
    return DisplayFileName(DecodeFileName(path));
}

[[noreturn]] void fail(const char *what, const QByteArray &path, int error, FailureReason reason)
{
    throw EngineError(reason, describe(what, path, error), error);
}

[[noreturn]] void throwChanged(const QByteArray &path)
{
    throw EngineError(FailureReason::ChangedMeanwhile,
                      QStringLiteral("%1 changed while being compressed").arg(shown(path)));
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    // For "/a.jpg" the slash is at 0 and left(0) would give an empty path.
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray folderPart(const QByteArray &path)
{
    // Without a slash lastIndexOf gives -1, so left(0) is empty; "a/b.jpg" gives left(2), "a/".
    return path.left(path.lastIndexOf('/') + 1);
}

void writeAll(FileSystem &fs, int fd, const void *data, std::size_t size, const QByteArray &label)
{
    auto next = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = fs.write(fd, next, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            fail("Cannot write", label);
        // A write of 0 bytes sets no errno, so a reason is passed.
        if (written == 0) // would loop for ever
            fail("Cannot write", label, EIO);
        next += written;
        size -= std::size_t(written);
    }
}

void flushFolderLater(FileSystem &fs, FolderFlushes *flushes, const QByteArray &folder)
{
    if (flushes)
        flushes->Defer(folder);
    else
        FlushFolder(fs, folder);
}

int linkAsNew(FileSystem &fs, TemporaryFile &file, const QByteArray &name)
{
    if (file.isUnnamed())
        return file.Link(name); // the close after that cannot undo it
    file.Close();
    if (fs.link(file.path(), name) == 0)
        return 0; // the temporary name goes with the destructor
    if (!hasNoHardLinks(errno))
        return -1;
    // rename replaces an existing entry, so the name is looked up first; lstat also finds a
    // dangling symbolic link.
    struct stat info = {};
    if (fs.lstat(name, info) == 0) {
        errno = EEXIST;
        return -1;
    }
    // Only ENOENT shows that the name is free.
    if (errno != ENOENT || fs.rename(file.path(), name) != 0)
        return -1;
    // The rename took the temporary name away, so the destructor has none to remove.
    file.Release();
    return 0;
}
