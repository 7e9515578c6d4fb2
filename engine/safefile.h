#pragma once

#include "engine/filesystem.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <cstddef>

// Writes the replacement of a file beside it and moves it into place in one step, so that the
// path holds either the old content or the new one, whole, at every instant.
//
// The temporary file is created fresh (a hidden name, ".<name>.XXXXXX.tmp", that collides with
// no existing file and does not end in a picture extension) in the folder of the file `target`
// refers to: a symbolic link keeps pointing at its picture, which is the file replaced. Commit()
// gives it the target's permission bits (and owner and group where the system allows; a refusal
// is no failure), flushes it to disk and renames it over the target. Unless Commit() succeeded,
// the destructor removes the temporary file; the target is never touched before the rename.
// The rename gives the path a new inode: other hard links to the old one keep the old content.
//
// Every failure throws EngineError naming the path and the system's reason: the constructor when
// `target` is missing or not a regular file or no file can be created beside it, Write and
// Commit when a call fails. Write takes any amount; chunks of some 64 KiB suit it well.
class SafeReplacement
{
public:
    explicit SafeReplacement(const QString &target, FileSystem &fs = FileSystem::real());
    ~SafeReplacement();
    SafeReplacement(const SafeReplacement &) = delete;
    SafeReplacement &operator=(const SafeReplacement &) = delete;

    void Write(const void *data, std::size_t size);
    void Commit();
    // The bytes written so far.
    qint64 Written() const { return m_written; }

private:
    void keepOwnerAndMode();

    FileSystem &m_fs;
    QByteArray m_target;    // the file replaced, links resolved
    QByteArray m_temporary; // empty once removed or moved into place
    int m_fd = -1;
    qint64 m_written = 0;
    mode_t m_mode = 0; // the target's permission bits
    uid_t m_owner = 0;
    gid_t m_group = 0;
};

// Copies `source` to `backup`, complete or not at all: the copy is written to a temporary file
// beside `backup`, flushed, given the source's permission bits and linked to `backup` only if
// no entry of that name exists (renamed, after a fresh check, where the file system has no hard
// links). An existing entry of that name, of any kind, is left untouched. Returns true when
// `backup` exists afterwards (made now, or there before); false when it could not be made, in
// which case neither `backup` nor a temporary file is left behind. Never throws.
bool MakeBackup(const QString &source, const QString &backup, FileSystem &fs = FileSystem::real());
