#pragma once

#include <QByteArray>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <vector>

// The file-system calls that replacing a picture and making its backup need, behind one seam
// so that tests can make any of them fail. Paths are in the locale's encoding
// (EncodeFileName, common/filename.h). Every call returns what its POSIX namesake returns and sets
// errno alike, except realpath, which returns the resolved path, or an empty one with errno set.
// Descriptors made here are not inherited by child processes.
//
// Unnamed files: openUnnamed makes a file in a folder that has no name until link() gives it
// one, as link("/proc/self/fd/<fd>", name), so that a process killed meanwhile leaves nothing
// behind. It fails with EOPNOTSUPP (or EISDIR, EINVAL on kernels that predate it) where the
// file system or the system has none.
class FileSystem
{
public:
    virtual ~FileSystem() = default;

    // Creates a fresh file for writing, mode 0600, in the folder of pathTemplate: an unnamed one
    // where openUnnamed can make it, pathTemplate then emptied; elsewhere the file named by
    // replacing the trailing "XXXXXX" before the last suffixLength bytes of pathTemplate,
    // created exclusively.
    virtual int mkstemps(QByteArray &pathTemplate, int suffixLength);
    virtual int open(const QByteArray &path, int flags);
    virtual ssize_t read(int fd, void *data, std::size_t size);
    virtual ssize_t pread(int fd, void *data, std::size_t size, off_t offset);
    virtual off_t lseek(int fd, off_t offset, int whence);
    // A stdio stream reading `fd` from its position, on a descriptor of its own that shares that
    // position (fclose releases only that one); null with errno set. Its reads are stdio's own:
    // a file system that makes reads fail gives a stream that reads through read().
    virtual std::FILE *openStream(int fd);
    virtual ssize_t write(int fd, const void *data, std::size_t size);
    virtual int fstat(int fd, struct stat &info);
    virtual int lstat(const QByteArray &path, struct stat &info);
    // lstat of the entry `name` in the open folder `folder`.
    virtual int fstatat(int folder, const QByteArray &name, struct stat &info);
    virtual int access(const QByteArray &path, int mode);
    virtual QByteArray realpath(const QByteArray &path);
    virtual int fsync(int fd);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fchown(int fd, uid_t owner, gid_t group);
    // Extended attributes (ACLs and security labels among them), as their f...xattr namesakes.
    virtual ssize_t flistxattr(int fd, char *names, std::size_t size);
    virtual ssize_t fgetxattr(int fd, const char *name, void *value, std::size_t size);
    virtual int fsetxattr(int fd, const char *name, const void *value, std::size_t size);
    // times[0] the access time, times[1] the modification time.
    virtual int futimens(int fd, const timespec times[2]);
    virtual int close(int fd);
    // An advisory lock on the open file, released when its last descriptor closes.
    virtual int flock(int fd, int operation);
    virtual int rename(const QByteArray &from, const QByteArray &to);
    // Renames the entry `from` of the open folder `folder` to `to` in the same folder.
    virtual int renameat(int folder, const QByteArray &from, const QByteArray &to);
    // Follows `from` if it is a symbolic link, so that an unnamed file can be named.
    virtual int link(const QByteArray &from, const QByteArray &to);
    virtual int unlink(const QByteArray &path);
    virtual int mkdir(const QByteArray &path, mode_t mode);
    // O_TMPFILE: write-only, mode 0600, linkable.
    virtual int openUnnamed(const QByteArray &folder);
    // The entry names of `folder`, "." and ".." left out, in the order the system lists them.
    virtual int readFolder(const QByteArray &folder, std::vector<QByteArray> &names);

    // The real file system.
    static FileSystem &real();
};
