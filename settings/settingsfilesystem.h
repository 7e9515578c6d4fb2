#pragma once

#include <QByteArray>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <vector>

// The file-system calls that reading and saving the settings file make, behind one seam so that
// tests can make any of them fail. Paths are in the locale's encoding. Every call returns what
// its POSIX namesake returns and sets errno alike; descriptors are not inherited by children.
// (The engine has a seam of its own for pictures; settings stay free of the engine. Both name
// their temporary files alike, common/temporaryname.h.)
class SettingsFileSystem
{
public:
    virtual ~SettingsFileSystem() = default;

    virtual int stat(const QByteArray &path, struct stat &info);
    virtual int access(const QByteArray &path, int mode);
    virtual int open(const QByteArray &path, int flags, mode_t mode = 0);
    virtual ssize_t read(int fd, void *data, std::size_t size);
    virtual ssize_t write(int fd, const void *data, std::size_t size);
    virtual int fchown(int fd, uid_t owner, gid_t group);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const QByteArray &from, const QByteArray &to);
    virtual int unlink(const QByteArray &path);
    // The entry names of `folder`, "." and ".." left out.
    virtual int readFolder(const QByteArray &folder, std::vector<QByteArray> &names);

    // The real file system.
    static SettingsFileSystem &real();
};
