#pragma once

#include "engine/filesystem.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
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
    Mkdir
};

inline const char *callName(Call call)
{
    static const char *const names[] = {
        "mkstemps", "open",        "read",       "write",  "fstat",    "lstat",
        "realpath", "fsync",       "fchmod",     "fchown", "close",    "rename",
        "link",     "openUnnamed", "readFolder", "pread",  "futimens", "mkdir"};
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

// The real file system, with chosen calls failing, writes cut short and interrupted, unnamed
// files turned off, and a hook that runs just before link() so that a test can act as a second
// process.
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
    std::function<void()> beforeCreate; // just before each mkstemps
    std::vector<QByteArray> created;    // the templates mkstemps was given

    int calls(Call call) const { return m_calls.count(call) ? m_calls.at(call) : 0; }

    int mkstemps(QByteArray &pathTemplate, int suffixLength) override
    {
        if (beforeCreate)
            beforeCreate();
        if (fails(Call::Mkstemps))
            return -1;
        created.push_back(pathTemplate);
        return FileSystem::mkstemps(pathTemplate, suffixLength);
    }
    int openUnnamed(const QByteArray &folder) override
    {
        if (!unnamedFiles) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return fails(Call::OpenUnnamed) ? -1 : FileSystem::openUnnamed(folder);
    }
    int readFolder(const QByteArray &folder, std::vector<QByteArray> &names) override
    {
        return fails(Call::ReadFolder) ? -1 : FileSystem::readFolder(folder, names);
    }
    ssize_t pread(int fd, void *data, std::size_t size, off_t offset) override
    {
        return fails(Call::Pread) ? -1 : FileSystem::pread(fd, data, size, offset);
    }
    int futimens(int fd, const timespec times[2]) override
    {
        return fails(Call::Futimens) ? -1 : FileSystem::futimens(fd, times);
    }
    int mkdir(const QByteArray &path, mode_t mode) override
    {
        return fails(Call::Mkdir) ? -1 : FileSystem::mkdir(path, mode);
    }
    int open(const QByteArray &path, int flags) override
    {
        return fails(Call::Open) ? -1 : FileSystem::open(path, flags);
    }
    ssize_t read(int fd, void *data, std::size_t size) override
    {
        return fails(Call::Read) ? -1 : FileSystem::read(fd, data, size);
    }
    ssize_t write(int fd, const void *data, std::size_t size) override
    {
        if (fails(Call::Write))
            return -1;
        if (interruptEveryOtherWrite && calls(Call::Write) % 2 == 1) {
            errno = EINTR;
            return -1;
        }
        return FileSystem::write(fd, data, maxWrite > 0 ? std::min(size, maxWrite) : size);
    }
    int fstat(int fd, struct stat &info) override
    {
        return fails(Call::Fstat) ? -1 : FileSystem::fstat(fd, info);
    }
    int lstat(const QByteArray &path, struct stat &info) override
    {
        return fails(Call::Lstat) ? -1 : FileSystem::lstat(path, info);
    }
    QByteArray realpath(const QByteArray &path) override
    {
        return fails(Call::Realpath) ? QByteArray() : FileSystem::realpath(path);
    }
    int fsync(int fd) override { return fails(Call::Fsync) ? -1 : FileSystem::fsync(fd); }
    int fchmod(int fd, mode_t mode) override
    {
        return fails(Call::Fchmod) ? -1 : FileSystem::fchmod(fd, mode);
    }
    int fchown(int fd, uid_t owner, gid_t group) override
    {
        return fails(Call::Fchown) ? -1 : FileSystem::fchown(fd, owner, group);
    }
    int close(int fd) override
    {
        // A failing close still releases the descriptor.
        const int result = FileSystem::close(fd);
        return fails(Call::Close) ? -1 : result;
    }
    int rename(const QByteArray &from, const QByteArray &to) override
    {
        return fails(Call::Rename) ? -1 : FileSystem::rename(from, to);
    }
    int link(const QByteArray &from, const QByteArray &to) override
    {
        if (beforeLink)
            beforeLink();
        return fails(Call::Link) ? -1 : FileSystem::link(from, to);
    }

private:
    bool fails(Call call)
    {
        const int count = ++m_calls[call];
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
};
