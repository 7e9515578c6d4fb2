#pragma once

#include <QByteArray>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// The file-system calls that replacing a picture and making its backup need, behind one seam
// so that tests can make any of them fail. Paths are in the locale's encoding
// (QFile::encodeName). Every call returns what its POSIX namesake returns and sets errno alike,
// except realpath, which returns the resolved path, or an empty one with errno set. Descriptors
// made here are not inherited by child processes.
class FileSystem
{
public:
    virtual ~FileSystem() = default;

    // Replaces the trailing "XXXXXX" before the last suffixLength bytes of pathTemplate and
    // creates that file exclusively, mode 0600.
    virtual int mkstemps(QByteArray &pathTemplate, int suffixLength);
    virtual int open(const QByteArray &path, int flags);
    virtual ssize_t read(int fd, void *data, std::size_t size);
    virtual ssize_t write(int fd, const void *data, std::size_t size);
    virtual int fstat(int fd, struct stat &info);
    virtual int lstat(const QByteArray &path, struct stat &info);
    virtual int access(const QByteArray &path, int mode);
    virtual QByteArray realpath(const QByteArray &path);
    virtual int fsync(int fd);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fchown(int fd, uid_t owner, gid_t group);
    virtual int close(int fd);
    virtual int rename(const QByteArray &from, const QByteArray &to);
    virtual int link(const QByteArray &from, const QByteArray &to);
    virtual int unlink(const QByteArray &path);

    // The real file system.
    static FileSystem &real();
};
