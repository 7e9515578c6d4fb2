/*
 * Passes each call straight to the POSIX function of its name, or to ListFolder for a folder's
 * names. Nothing is retried or looped, so short reads and writes and EINTR reach the caller as
 * they are.
 */
#include "settings/settingsfilesystem.h"

#include "common/filename.h"

#include <fcntl.h>
#include <unistd.h>

int SettingsFileSystem::stat(const QByteArray &path, struct stat &info)
{
    return ::stat(path.constData(), &info);
}

int SettingsFileSystem::access(const QByteArray &path, int mode)
{
    return ::access(path.constData(), mode);
}

int SettingsFileSystem::open(const QByteArray &path, int flags, mode_t mode)
{
    // O_CLOEXEC is added whatever flags come in, so no caller can forget it; `mode` counts only
    // when the flags create a file.
    return ::open(path.constData(), flags | O_CLOEXEC, mode);
}

ssize_t SettingsFileSystem::read(int fd, void *data, std::size_t size)
{
    return ::read(fd, data, size);
}

ssize_t SettingsFileSystem::write(int fd, const void *data, std::size_t size)
{
    return ::write(fd, data, size);
}

int SettingsFileSystem::fchown(int fd, uid_t owner, gid_t group)
{
    return ::fchown(fd, owner, group);
}

int SettingsFileSystem::fchmod(int fd, mode_t mode)
{
    return ::fchmod(fd, mode);
}

int SettingsFileSystem::fsync(int fd)
{
    return ::fsync(fd);
}

int SettingsFileSystem::close(int fd)
{
    return ::close(fd);
}

int SettingsFileSystem::rename(const QByteArray &from, const QByteArray &to)
{
    return ::rename(from.constData(), to.constData());
}

int SettingsFileSystem::unlink(const QByteArray &path)
{
    return ::unlink(path.constData());
}

int SettingsFileSystem::readFolder(const QByteArray &folder, std::vector<QByteArray> &names)
{
    return ListFolder(folder, names);
}

SettingsFileSystem &SettingsFileSystem::real()
{
    // Made on first use, which C++ guarantees happens once even across threads; it holds no data.
    static SettingsFileSystem fs;
    return fs;
}
