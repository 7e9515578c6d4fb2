#include "engine/filesystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

int FileSystem::mkstemps(QByteArray &pathTemplate, int suffixLength)
{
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

int FileSystem::fstat(int fd, struct stat &info)
{
    return ::fstat(fd, &info);
}

int FileSystem::lstat(const QByteArray &path, struct stat &info)
{
    return ::lstat(path.constData(), &info);
}

int FileSystem::access(const QByteArray &path, int mode)
{
    return ::access(path.constData(), mode);
}

QByteArray FileSystem::realpath(const QByteArray &path)
{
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

int FileSystem::close(int fd)
{
    return ::close(fd);
}

int FileSystem::rename(const QByteArray &from, const QByteArray &to)
{
    return ::rename(from.constData(), to.constData());
}

int FileSystem::link(const QByteArray &from, const QByteArray &to)
{
    return ::link(from.constData(), to.constData());
}

int FileSystem::unlink(const QByteArray &path)
{
    return ::unlink(path.constData());
}

FileSystem &FileSystem::real()
{
    static FileSystem instance;
    return instance;
}
