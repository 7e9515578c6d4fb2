#pragma once

#include "engine/filesystem.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <optional>

// What tells one version of a file from the next: the file itself (device and inode) and its
// size and modification time, to the nanosecond.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified = {};

    static FileIdentity Of(const struct stat &info);
    bool operator==(const FileIdentity &other) const;
};

// A new file beside `finalPath`, removed again unless it is given away. Where the file system
// offers unnamed files it has no name at all until Name() or Link() gives it one, so that a
// process killed meanwhile leaves nothing behind; elsewhere it is created under a fresh hidden
// name, ".<name>.XXXXXX.tmp", that collides with no existing file and does not end in a
// picture extension. Creating one also removes such named files of `finalPath` left by a
// killed run more than a day ago.
//
// Every failure throws EngineError naming the path and the system's reason.
class TemporaryFile
{
public:
    TemporaryFile(FileSystem &fs, const QByteArray &finalPath);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    int fd() const { return m_fd; }
    bool isUnnamed() const { return m_unnamed; }
    // The name, or the folder for messages while the file has none.
    QByteArray label() const;
    const QByteArray &path() const { return m_path; }

    void Write(const void *data, std::size_t size);
    // Gives an unnamed file a fresh hidden name beside finalPath (a named one keeps its own),
    // then closes it; path() is that name.
    void NameAndClose();
    // Only for an unnamed file: links it to `name`, which must not exist (EEXIST otherwise);
    // returns 0 or -1 with errno set, and the file stays open and unnamed to this object.
    int Link(const QByteArray &name);
    void Close();
    // The named file is no longer this object's to remove (it was renamed into place).
    void Release() { m_path.clear(); }

private:
    FileSystem &m_fs;
    QByteArray m_finalPath;
    QByteArray m_path; // empty while unnamed, and once released
    int m_fd = -1;
    bool m_unnamed = false;
};

// Writes the replacement of a file beside it and moves it into place in one step, so that the
// path holds either the old content or the new one, whole, at every instant.
//
// The new data go into a TemporaryFile in the folder of the file `target` refers to: a symbolic
// link keeps pointing at its picture, which is the file replaced. Commit() gives it the target's
// permission bits (and owner and group where the system allows; a refusal is no failure),
// flushes it to disk, checks that the target is still the version that was read, and renames
// the temporary file over it. Unless Commit() succeeded, the destructor removes the temporary
// file; the target is never touched before the rename. The rename gives the path a new inode:
// other hard links to the old one keep the old content.
//
// The version read is `read` when given (the identity of the descriptor the caller read the
// picture through), otherwise the target as the constructor finds it. Another program's save
// is detected up to the check right before the rename: one that lands between the two, a few
// microseconds, is overwritten, and so is a write in place that keeps the size and falls within
// the file system's timestamp granularity of the version read.
//
// Every failure throws EngineError naming the path and the system's reason: the constructor when
// `target` is missing, not a regular file, read-only, not the version read, or no file can be
// created beside it; Write and Commit when a call fails; Commit, with "changed while being
// compressed", when the target is no longer the version read. Write takes any amount; chunks
// of some 64 KiB suit it well.
class SafeReplacement
{
public:
    explicit SafeReplacement(const QString &target, FileSystem &fs = FileSystem::real(),
                             const FileIdentity *read = nullptr);
    SafeReplacement(const SafeReplacement &) = delete;
    SafeReplacement &operator=(const SafeReplacement &) = delete;

    void Write(const void *data, std::size_t size);
    void Commit();
    // The bytes written so far.
    qint64 Written() const { return m_written; }

private:
    void keepOwnerAndMode();
    void checkUnchanged();

    FileSystem &m_fs;
    QByteArray m_target; // the file replaced, links resolved
    FileIdentity m_read;
    qint64 m_written = 0;
    mode_t m_mode = 0; // the target's permission bits
    uid_t m_owner = 0;
    gid_t m_group = 0;
    std::optional<TemporaryFile> m_temporary; // made once the target passed its checks
};

// Copies `source` to `backup`, complete or not at all: the copy is written to a TemporaryFile
// beside `backup`, flushed, given the source's permission bits and linked to `backup` only if
// no entry of that name exists (renamed, after a fresh check, where the file system has no hard
// links). An existing entry of that name, of any kind, is left untouched. Returns true when
// `backup` exists afterwards (made now, or there before); false when it could not be made, in
// which case neither `backup` nor a temporary file is left behind. Never throws.
bool MakeBackup(const QString &source, const QString &backup, FileSystem &fs = FileSystem::real());
