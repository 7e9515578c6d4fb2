#pragma once

#include "engine/filesystem.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <vector>

// The engine's file system for tests: the real one, with chosen calls failing and hooks that let
// a test act as a second process at chosen moments.

enum class Call {
    Mkstemps,
    Open,
    Read,
    Write,
    Fstat,
    Lstat,
    Realpath,
    Fsync,
    Fchmod,
    Fchown,
    Close,
    Rename,
    Link,
    OpenUnnamed,
    ReadFolder,
    Pread,
    Futimens,
    Mkdir,
    Access,
    Flistxattr,
    Fgetxattr,
    Fsetxattr
};

inline const char *callName(Call call)
{
    static const char *const names[] = {
        "mkstemps", "open",        "read",       "write",    "fstat",    "lstat",
        "realpath", "fsync",       "fchmod",     "fchown",   "close",    "rename",
        "link",     "openUnnamed", "readFolder", "pread",    "futimens", "mkdir",
        "access",   "flistxattr",  "fgetxattr",  "fsetxattr"};
    return names[int(call)];
}

// The nth call (counting from 1) of one kind fails with `error`.
struct Fault
{
    Call call;
    int nth;
    int error;
};

inline void PrintTo(const Fault &fault, std::ostream *os)
{
    *os << callName(fault.call) << " #" << fault.nth << " -> " << std::strerror(fault.error);
}

// One call as it was made: its descriptor (the one made, for open and mkstemps; the unnamed
// file's, for link), the path it named (the new name, for link and rename) and an open's flags.
struct Traced
{
    Call call;
    int nth; // of its kind, from 1
    int fd = -1;
    QByteArray path;
    int flags = 0;
    QByteArray from; // rename's and link's source; mkstemps's name made, if any
};

// The call in `trace` that made descriptor `fd` (open or mkstemps), the latest before `at`.
inline const Traced *OpenerOf(const std::vector<Traced> &trace, std::size_t at, int fd)
{
    for (std::size_t i = at; i-- > 0;) {
        const Traced &t = trace[i];
        if ((t.call == Call::Open || t.call == Call::Mkstemps) && t.fd == fd)
            return &t;
    }
    return nullptr;
}

// The real file system, with chosen calls failing, writes cut short, interrupted or stopped by a
// full disk, unnamed files turned off, every call traced, and hooks that let a test act as a
// second process.
class FaultyFileSystem : public FileSystem
{
public:
    explicit FaultyFileSystem(std::vector<Fault> faults = {})
        : m_faults(std::move(faults))
    {}

    std::size_t maxWrite = 0; // > 0: no write takes more than this
    bool interruptEveryOtherWrite = false;
    bool unnamedFiles = true; // false: as on a file system that has none
    std::function<void()> beforeLink;
    std::function<void()> beforeRename;
    std::function<void()> beforeCreate; // just before each mkstemps
    std::vector<QByteArray> created;    // the templates mkstemps was given
    qint64 diskSpace = -1;              // >= 0: writes beyond this many bytes in all fail
    bool flushToDisk = true; // false: fsync only pretends, for tests that run thousands of files
    std::vector<Traced> trace;
    std::function<void(const QByteArray &path, struct stat &info)> afterLstat; // may alter it

    int calls(Call call) const { return m_calls.count(call) ? m_calls.at(call) : 0; }

    int mkstemps(QByteArray &pathTemplate, int suffixLength) override
    {
        if (beforeCreate)
            beforeCreate();
        if (fails(Call::Mkstemps, -1, pathTemplate))
            return -1;
        created.push_back(pathTemplate);
        const std::size_t at = trace.size() - 1;
        const int fd = FileSystem::mkstemps(pathTemplate, suffixLength);
        trace[at].fd = fd;
        trace[at].from = pathTemplate;
        return fd;
    }
    int openUnnamed(const QByteArray &folder) override
    {
        if (!unnamedFiles) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return fails(Call::OpenUnnamed, -1, folder) ? -1 : FileSystem::openUnnamed(folder);
    }
    int readFolder(const QByteArray &folder, std::vector<QByteArray> &names) override
    {
        return fails(Call::ReadFolder, -1, folder) ? -1 : FileSystem::readFolder(folder, names);
    }
    ssize_t pread(int fd, void *data, std::size_t size, off_t offset) override
    {
        return fails(Call::Pread, fd) ? -1 : FileSystem::pread(fd, data, size, offset);
    }
    ssize_t flistxattr(int fd, char *names, std::size_t size) override
    {
        return fails(Call::Flistxattr, fd) ? -1 : FileSystem::flistxattr(fd, names, size);
    }
    ssize_t fgetxattr(int fd, const char *name, void *value, std::size_t size) override
    {
        return fails(Call::Fgetxattr, fd, name) ? -1 : FileSystem::fgetxattr(fd, name, value, size);
    }
    int fsetxattr(int fd, const char *name, const void *value, std::size_t size) override
    {
        return fails(Call::Fsetxattr, fd, name) ? -1 : FileSystem::fsetxattr(fd, name, value, size);
    }
    int futimens(int fd, const timespec times[2]) override
    {
        return fails(Call::Futimens, fd) ? -1 : FileSystem::futimens(fd, times);
    }
    int mkdir(const QByteArray &path, mode_t mode) override
    {
        return fails(Call::Mkdir, -1, path) ? -1 : FileSystem::mkdir(path, mode);
    }
    int open(const QByteArray &path, int flags) override
    {
        if (fails(Call::Open, -1, path, flags))
            return -1;
        const std::size_t at = trace.size() - 1;
        trace[at].fd = FileSystem::open(path, flags);
        return trace[at].fd;
    }
    ssize_t read(int fd, void *data, std::size_t size) override
    {
        return fails(Call::Read, fd) ? -1 : FileSystem::read(fd, data, size);
    }
    ssize_t write(int fd, const void *data, std::size_t size) override
    {
        if (fails(Call::Write, fd))
            return -1;
        if (interruptEveryOtherWrite && calls(Call::Write) % 2 == 1) {
            errno = EINTR;
            return -1;
        }
        if (maxWrite > 0)
            size = std::min(size, maxWrite);
        if (diskSpace >= 0) {
            if (m_written >= diskSpace) {
                errno = ENOSPC;
                return -1;
            }
            size = std::min(size, std::size_t(diskSpace - m_written));
        }
        const ssize_t written = FileSystem::write(fd, data, size);
        m_written += std::max<ssize_t>(written, 0);
        return written;
    }
    int fstat(int fd, struct stat &info) override
    {
        return fails(Call::Fstat, fd) ? -1 : FileSystem::fstat(fd, info);
    }
    int lstat(const QByteArray &path, struct stat &info) override
    {
        if (fails(Call::Lstat, -1, path) || FileSystem::lstat(path, info) != 0)
            return -1;
        if (afterLstat)
            afterLstat(path, info);
        return 0;
    }
    int fstatat(int folder, const QByteArray &name, struct stat &info) override
    {
        if (fails(Call::Lstat, -1, name) || FileSystem::fstatat(folder, name, info) != 0)
            return -1;
        if (afterLstat)
            afterLstat(name, info);
        return 0;
    }
    QByteArray realpath(const QByteArray &path) override
    {
        return fails(Call::Realpath, -1, path) ? QByteArray() : FileSystem::realpath(path);
    }
    int fsync(int fd) override
    {
        if (fails(Call::Fsync, fd))
            return -1;
        return flushToDisk ? FileSystem::fsync(fd) : 0;
    }
    int fchmod(int fd, mode_t mode) override
    {
        return fails(Call::Fchmod, fd) ? -1 : FileSystem::fchmod(fd, mode);
    }
    int fchown(int fd, uid_t owner, gid_t group) override
    {
        return fails(Call::Fchown, fd) ? -1 : FileSystem::fchown(fd, owner, group);
    }
    int close(int fd) override
    {
        // A failing close still releases the descriptor.
        const int result = FileSystem::close(fd);
        return fails(Call::Close, fd) ? -1 : result;
    }
    int rename(const QByteArray &from, const QByteArray &to) override
    {
        if (beforeRename)
            beforeRename();
        if (fails(Call::Rename, -1, to))
            return -1;
        trace.back().from = from;
        return FileSystem::rename(from, to);
    }
    int renameat(int folder, const QByteArray &from, const QByteArray &to) override
    {
        if (beforeRename)
            beforeRename();
        if (fails(Call::Rename, -1, to))
            return -1;
        trace.back().from = from;
        return FileSystem::renameat(folder, from, to);
    }
    int link(const QByteArray &from, const QByteArray &to) override
    {
        if (beforeLink)
            beforeLink();
        // An unnamed file is linked through /proc/self/fd/<fd>: that is its descriptor.
        const QByteArray self = QByteArrayLiteral("/proc/self/fd/");
        const int fd = from.startsWith(self) ? from.mid(self.size()).toInt() : -1;
        if (fails(Call::Link, fd, to))
            return -1;
        trace.back().from = from;
        return FileSystem::link(from, to);
    }
    // A stream whose reads come through read() above, so that they can fail too.
    std::FILE *openStream(int fd) override
    {
        auto *cookie = new StreamCookie{this, fd};
        std::FILE *stream =
            ::fopencookie(cookie, "r", {readStream, nullptr, seekStream, closeStream});
        if (!stream)
            delete cookie;
        return stream;
    }
    int access(const QByteArray &path, int mode) override
    {
        return fails(Call::Access, -1, path) ? -1 : FileSystem::access(path, mode);
    }

private:
    struct StreamCookie
    {
        FaultyFileSystem *fs;
        int fd;
    };
    static ssize_t readStream(void *cookie, char *data, std::size_t size)
    {
        const auto *c = static_cast<StreamCookie *>(cookie);
        ssize_t got = 0;
        do
            got = c->fs->read(c->fd, data, size);
        while (got < 0 && errno == EINTR);
        return got;
    }
    static int seekStream(void *cookie, off64_t *position, int whence)
    {
        const auto *c = static_cast<StreamCookie *>(cookie);
        const off_t reached = c->fs->lseek(c->fd, *position, whence);
        if (reached < 0)
            return -1;
        *position = reached;
        return 0;
    }
    static int closeStream(void *cookie)
    {
        delete static_cast<StreamCookie *>(cookie); // the descriptor stays the caller's
        return 0;
    }

    bool fails(Call call, int fd = -1, const QByteArray &path = {}, int flags = 0)
    {
        const int count = ++m_calls[call];
        trace.push_back({call, count, fd, path, flags, {}});
        for (const Fault &fault : m_faults) {
            if (fault.call == call && fault.nth == count) {
                errno = fault.error;
                return true;
            }
        }
        return false;
    }

    std::vector<Fault> m_faults;
    std::map<Call, int> m_calls;
    qint64 m_written = 0;
};
