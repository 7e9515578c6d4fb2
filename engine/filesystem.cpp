/*
 * Passes file calls on to the system and leaves the result and errno to the caller. Where it does
 * more, it marks new descriptors close-on-exec, keeps errno through a cleanup, or chooses between
 * an unnamed and a named temporary file. mkstemps tries the virtual openUnnamed first, so an
 * override of that call steers mkstemps too.
 */
#include "engine/filesystem.h"

#include "common/filename.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

// An emptied pathTemplate tells the caller that the file has no name. Otherwise the chosen name is
// written into the array itself; data() detaches it first, so other copies of the template keep
// their text.
int FileSystem::mkstemps(QByteArray &pathTemplate, int suffixLength)
{
    const qsizetype slash = pathTemplate.lastIndexOf('/');
    const QByteArray folder =
        slash < 0 ? QByteArrayLiteral(".") : pathTemplate.left(qMax(slash, 1));
    const int fd = openUnnamed(folder);
    if (fd >= 0) {
        pathTemplate.clear();
        return fd;
    }
    // Only errors that mean unnamed files cannot be had here lead on to a named one. Others, such
    // as EACCES or ENOSPC, go back to the caller.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS)
        return -1;
    // The program opens web pages in a browser; a half-written picture must not leak into it.
    return ::mkostemps(pathTemplate.data(), suffixLength, O_CLOEXEC);
}

int FileSystem::open(const QByteArray &path, int flags)
{
    return ::open(path.constData(), flags | O_CLOEXEC);
}

ssize_t FileSystem::read(int fd, void *data, std::size_t size)
{
    return ::read(fd, data, size);
}

ssize_t FileSystem::write(int fd, const void *data, std::size_t size)
{
    return ::write(fd, data, size);
}

ssize_t FileSystem::pread(int fd, void *data, std::size_t size, off_t offset)
{
    return ::pread(fd, data, size, offset);
}

off_t FileSystem::lseek(int fd, off_t offset, int whence)
{
    return ::lseek(fd, offset, whence);
}

// The system's own stream: measured, one built on read() (fopencookie) made a 2-megapixel
// picture kept at its size up to 7 % slower in most runs.
std::FILE *FileSystem::openStream(int fd)
{
    // fclose closes the descriptor it was given, so the stream gets a duplicate. The flag is set
    // in the same step, which leaves no moment for a child process to inherit it.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return nullptr;
    std::FILE *stream = ::fdopen(own, "rb");
    if (!stream) {
        // close may overwrite errno, and the caller needs the reason fdopen failed.
        const int error = errno;
        ::close(own);
        errno = error;
    }
    return stream;
}

int FileSystem::fstat(int fd, struct stat &info)
{
    return ::fstat(fd, &info);
}

int FileSystem::lstat(const QByteArray &path, struct stat &info)
{
    return ::lstat(path.constData(), &info);
}

int FileSystem::fstatat(int folder, const QByteArray &name, struct stat &info)
{
    return ::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW);
}

int FileSystem::access(const QByteArray &path, int mode)
{
    return ::access(path.constData(), mode);
}

QByteArray FileSystem::realpath(const QByteArray &path)
{
    // Given a null buffer, realpath allocates the result with malloc, hence the free after the
    // copy.
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return {};
    QByteArray result(resolved);
    std::free(resolved);
    return result;
}

int FileSystem::fsync(int fd)
{
    return ::fsync(fd);
}

int FileSystem::fchmod(int fd, mode_t mode)
{
    return ::fchmod(fd, mode);
}

int FileSystem::fchown(int fd, uid_t owner, gid_t group)
{
    return ::fchown(fd, owner, group);
}

ssize_t FileSystem::flistxattr(int fd, char *names, std::size_t size)
{
    return ::flistxattr(fd, names, size);
}

ssize_t FileSystem::fgetxattr(int fd, const char *name, void *value, std::size_t size)
{
    return ::fgetxattr(fd, name, value, size);
}

int FileSystem::fsetxattr(int fd, const char *name, const void *value, std::size_t size)
{
    // Flag 0 creates the attribute or replaces the value it has.
    return ::fsetxattr(fd, name, value, size, 0);
}

int FileSystem::futimens(int fd, const timespec times[2])
{
    return ::futimens(fd, times);
}

int FileSystem::close(int fd)
{
    return ::close(fd);
}

int FileSystem::flock(int fd, int operation)
{
    return ::flock(fd, operation);
}

int FileSystem::rename(const QByteArray &from, const QByteArray &to)
{
    return ::rename(from.constData(), to.constData());
}

int FileSystem::renameat(int folder, const QByteArray &from, const QByteArray &to)
{
    // Both names are looked up in the open folder, so the rename stays there even if the folder's
    // own path changes meanwhile.
    return ::renameat(folder, from.constData(), folder, to.constData());
}

int FileSystem::link(const QByteArray &from, const QByteArray &to)
{
    // Without the flag Linux would try to link the /proc/self/fd entry itself, across file
    // systems, and fail with EXDEV.
    return ::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW);
}

int FileSystem::unlink(const QByteArray &path)
{
    return ::unlink(path.constData());
}

int FileSystem::mkdir(const QByteArray &path, mode_t mode)
{
    return ::mkdir(path.constData(), mode);
}

int FileSystem::openUnnamed(const QByteArray &folder)
{
    // Naming the file goes through /proc/self/fd; without it an unnamed file could never be
    // named by a user without CAP_DAC_READ_SEARCH, so none is made.
    static const bool canName = ::access("/proc/self/fd", X_OK) == 0;
    // One of the errors on which mkstemps falls back to a named file.
    if (!canName) {
        errno = EOPNOTSUPP;
        return -1;
    }
    // O_EXCL is left out because with O_TMPFILE it would forbid linking the file later.
    return ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

int FileSystem::readFolder(const QByteArray &folder, std::vector<QByteArray> &names)
{
    return ListFolder(folder, names);
}

FileSystem &FileSystem::real()
{
    static FileSystem instance;
    return instance;
}
