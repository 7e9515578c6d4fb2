#pragma once

#include <QByteArray>

#include <sys/types.h>

#include <cstddef>

// The file-system calls that replacing a picture and making its backup need, behind one seam
// so that tests can make any of them fail. Paths are in the locale's encoding
// (QFile::encodeName). Every call returns what its POSIX namesake returns and sets errno alike.
class FileSystem
{
public:
    virtual ~FileSystem() = default;

    virtual int mkstemps(QByteArray &pathTemplate, int suffixLength);
    virtual ssize_t write(int fd, const void *data, std::size_t size);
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
