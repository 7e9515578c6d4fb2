/*
 * Collects folders in a set, so that repeats cost one flush, and syncs them to disk together.
 */
#include "engine/folderflushes.h"

#include <fcntl.h>

#include <cerrno>

int FlushFolder(FileSystem &fs, const QByteArray &folder)
{
    const int fd = fs.open(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -1;
    const int result = fs.fsync(fd);
    // close may change errno, and the caller needs the one from fsync.
    const int error = errno;
    fs.close(fd);
    errno = error;
    return result;
}

FolderFlushes::FolderFlushes(FileSystem &fs)
    : m_fs(fs)
{}

FolderFlushes::~FolderFlushes()
{
    Flush();
}

void FolderFlushes::Defer(const QByteArray &folder)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_deferred.count(folder))
        m_deferred.insert(QByteArray(folder.constData(), folder.size())); // no data shared
}

int FolderFlushes::Flush()
{
    std::set<QByteArray> folders;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // The swap keeps the lock short: a Defer during the slow flushes lands in the emptied set.
        folders.swap(m_deferred);
    }
    int failed = 0;
    for (const QByteArray &folder : folders)
        failed += FlushFolder(m_fs, folder) != 0 ? 1 : 0;
    return failed;
}
