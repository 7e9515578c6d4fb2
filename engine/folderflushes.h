#pragma once

#include "engine/filesystem.h"

#include <QByteArray>

#include <mutex>
#include <set>

// The folder flushes a run can leave to its end. A rename that puts a result in place needs its
// folder flushed only for the new name to survive a crash, which no later step relies on: the
// workers collect those folders here, and the owner calls Flush() when the run ends, before it
// reports the run done, so that each folder is flushed once instead of once a file. A flush
// that must precede a later step (a backup's name, before the picture is replaced) is never
// left here.
//
// Folders are paths as the file system takes them (relative ones to the working folder, which
// the program never changes). Defer may be called from any thread; the object must outlive the
// compressions given it.
class FolderFlushes
{
public:
    explicit FolderFlushes(FileSystem &fs = FileSystem::real());
    // Flushes what is still collected: a run given up halfway still ends durable.
    ~FolderFlushes();
    FolderFlushes(const FolderFlushes &) = delete;
    FolderFlushes &operator=(const FolderFlushes &) = delete;

    // `folder` is flushed by the next Flush(), not now.
    void Defer(const QByteArray &folder);
    // Flushes each folder collected since the last call, once; best effort. Returns how many
    // could not be flushed.
    int Flush();

private:
    FileSystem &m_fs;
    std::mutex m_mutex;
    std::set<QByteArray> m_deferred;
};

// Flushes `folder` so that the renames and links made in it so far survive a crash: 0, or -1
// with errno set.
int FlushFolder(FileSystem &fs, const QByteArray &folder);
