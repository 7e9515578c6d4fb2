#pragma once

#include "engine/bytesink.h"
#include "engine/fileattributes.h"
#include "engine/fileidentity.h"
#include "engine/filesystem.h"
#include "engine/temporaryfile.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

class FolderFlushes;

// A file written whole or not at all: the data go into a TemporaryFile, and Commit() flushes
// it to disk and puts it in place in one step. Unless Commit() succeeded, the destructor
// removes the temporary file. Write takes any amount; chunks of some 64 KiB suit it well.
class SafeOutput : public ByteSink
{
public:
    SafeOutput(const SafeOutput &) = delete;
    SafeOutput &operator=(const SafeOutput &) = delete;

    void Write(const void *data, std::size_t size) final;
    virtual void Commit() = 0;
    // The bytes written so far.
    qint64 Written() const { return m_written; }
    // The file put in place gets these access and modification times, instead of the time of
    // writing.
    void KeepTimes(const timespec &accessed, const timespec &modified);
    // The flush of the folder Commit() renamed into is left to `flushes` (see FolderFlushes)
    // instead of being made by Commit(). Null, as by default: Commit() makes it.
    void DeferFolderFlushTo(FolderFlushes *flushes) { m_flushes = flushes; }

protected:
    explicit SafeOutput(FileSystem &fs)
        : m_fs(fs)
    {}
    // Gives the temporary file `mode`, the attributes kept and the kept times, then flushes it.
    void finish(mode_t mode);

    FileSystem &m_fs;
    std::optional<TemporaryFile> m_temporary; // made once the target passed its checks
    ExtendedAttributes m_attributes;          // carried over to the new file
    FolderFlushes *m_flushes = nullptr;

private:
    qint64 m_written = 0;
    std::optional<std::pair<timespec, timespec>> m_times;
};

// Writes the replacement of a file beside it and moves it into place in one step, so that the
// path holds either the old content or the new one, whole, at every instant.
//
// The new data go into a TemporaryFile in the folder of the file `target` refers to: a symbolic
// link keeps pointing at its picture, which is the file replaced. That folder is opened once;
// the target is looked at and replaced through it. Commit() gives the new file the target's
// permission bits (and owner and group where the system allows; a refusal is no failure),
// flushes it to disk, checks that the target is still the version that was read, and renames
// the temporary file over it. The new file keeps the target's owner and group, its ACL and its
// other extended attributes; one that cannot be kept (only root may give a file away) fails the
// replacement rather than leave a file open to others than the target was. The target is never
// touched before the rename. The rename gives the path a new inode: other hard links to the old one
// keep the old content.
//
// The version read is `read` when given (the identity of the descriptor the caller read the
// picture through), otherwise the target as the constructor finds it. Another program's save
// is detected up to the check right before the rename: one that lands between the two, a few
// microseconds, is overwritten, and so is a write in place that keeps the size and falls within
// the file system's timestamp granularity of the version read.
//
// Every failure throws EngineError naming the path and the system's reason: the constructor when
// `target` is missing, not a regular file, read-only, not the version read, or no file can be
// created beside it; Write and Commit when a call fails; Commit, with ChangedMeanwhile, when the
// target is no longer the version read.
class SafeReplacement final : public SafeOutput
{
public:
    explicit SafeReplacement(const QString &target, FileSystem &fs = FileSystem::real(),
                             const FileIdentity *read = nullptr);

    void Commit() override;

private:
    // The target's folder, opened once: the checks and the rename go through it, so that a
    // folder or link swapped into the path meanwhile cannot redirect the rename elsewhere.
    class Folder
    {
    public:
        Folder(FileSystem &fs, const QByteArray &path);
        ~Folder();
        Folder(const Folder &) = delete;
        Folder &operator=(const Folder &) = delete;
        int fd() const { return m_fd; }

    private:
        FileSystem &m_fs;
        int m_fd;
    };

    void readAttributes();
    void checkUnchanged();
    void checkTemporaryInFolder(const struct stat &made);

    QByteArray m_target; // the file replaced, links resolved
    std::optional<Folder> m_folder;
    QByteArray m_name; // the target's entry in m_folder
    FileIdentity m_read;
    mode_t m_mode = 0; // the target's permission bits
    uid_t m_owner = 0;
    gid_t m_group = 0;
};

// Writes a new file at `destination`, whole or not at all, making the folders on its way. The
// new file gets `mode` and belongs to this user. Without `overwrite` an entry already at
// `destination`, of any kind, stays as it is and the file fails with OutputExists, also when it
// appears while the data are written (the new file is linked to its name, which never
// replaces); with `overwrite` a file there is replaced by a rename, as SafeReplacement does.
// A `destination` that leads to the file `source` identifies (its device and inode, through
// links or any other name) fails with OutputIsSource before anything is made, overwrite or not.
//
// Every failure throws EngineError naming the path and the system's reason.
class SafeNewFile final : public SafeOutput
{
public:
    SafeNewFile(const QString &destination, mode_t mode, bool overwrite,
                FileSystem &fs = FileSystem::real(), const FileIdentity *source = nullptr);
    // Flushes the folders holding the folders made, also when Commit() was never reached.
    ~SafeNewFile() override;

    void Commit() override;

private:
    void flushMadeFolders();

    QByteArray m_destination;
    mode_t m_mode;
    bool m_overwrite;
    std::vector<QByteArray> m_madeFolders; // by the constructor, outermost first
};
