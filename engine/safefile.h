#pragma once

#include "engine/filesystem.h"

#include <QByteArray>
#include <QString>

#include <cstddef>

// Writes the replacement of a file beside it and moves it into place in one step, so that the
// path holds either the old content or the new one, whole, at every instant.
//
// The temporary file is created fresh (its name collides with no existing file and does not end
// in a picture extension) in the folder of the file `target` refers to: a symbolic link keeps
// pointing at its picture, which is the file replaced. Commit() flushes it to disk, gives it the
// target's permission bits (and owner and group where the system allows) and renames it over the
// target. Unless Commit() succeeded, the destructor removes the temporary file and the target is
// untouched. Every failure throws EngineError.
class SafeReplacement
{
public:
    explicit SafeReplacement(const QString &target, FileSystem &fs = FileSystem::real());
    ~SafeReplacement();
    SafeReplacement(const SafeReplacement &) = delete;
    SafeReplacement &operator=(const SafeReplacement &) = delete;

    void Write(const void *data, std::size_t size);
    void Commit();

private:
    FileSystem &m_fs;
    QByteArray m_target;     // the file replaced, links resolved
    QByteArray m_temporary;
    int m_fd = -1;
    bool m_committed = false;
};

// Copies `source` to `backup`, complete or not at all: the copy is written to a temporary file
// and linked to `backup` only if no file of that name exists. Returns true when `backup`
// exists afterwards (made now, or left untouched from before); false when it could not be made.
bool MakeBackup(const QString &source, const QString &backup, FileSystem &fs = FileSystem::real());
