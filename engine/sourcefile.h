#pragma once

#include "engine/bytesink.h"
#include "engine/fileidentity.h"
#include "engine/filesystem.h"

#include <QFile>
#include <QString>

#include <sys/stat.h>

#include <cstdio>
#include <memory>

// A picture opened once, for reading: the decoder reads it through Stream() or Device(), the
// backup copies it with CopyTo(), and nothing opens its path again, so that whatever takes the
// path's place meanwhile (another version, a named pipe) is never read. The open does not wait
// for a named pipe's writer; only a regular file is taken. Every read goes through `fs`.
//
// A symbolic link at the path is followed only to a file with the link's own owner.
//
// The constructor throws EngineError: MissingFile when nothing is at the path (or a link there
// leads nowhere), NotRegularFile (also for a link to another owner's file), CannotRead when it
// cannot be opened, ChangedMeanwhile when a link was swapped for another file while opening.
class SourceFile
{
public:
    SourceFile(const QString &path, FileSystem &fs);
    ~SourceFile();
    SourceFile(const SourceFile &) = delete;
    SourceFile &operator=(const SourceFile &) = delete;

    // The file's attributes when it was opened.
    const struct stat &Info() const { return m_info; }
    FileIdentity Identity() const { return FileIdentity::Of(m_info); }
    // The open file, for its attributes; it stays this object's.
    int Descriptor() const { return m_fd; }

    // A stream from the start of the file, for the JPEG decoder; it stays this object's.
    std::FILE *Stream();
    // A QFile from the start of the file, for the bitmap reader; it must not outlive this
    // object. Stream() and Device() share the file's position: use one of them.
    std::unique_ptr<QFile> Device();

    // Hands the whole file, as it was opened, to `out`, without moving the position the
    // decoder reads at. Throws EngineError: CannotRead, or ChangedMeanwhile when the file was
    // written to since it was opened (its size or modification time differ).
    void CopyTo(ByteSink &out);
    // Throws ChangedMeanwhile unless the path still leads to the file opened, as it was opened
    // (another program's save by rename puts a new file there); CannotRead when it cannot tell.
    void CheckUnchanged();
    // Waits until no other run of this program is between deciding on the picture's backup and
    // renaming its result over it, then keeps the others out until this object closes the file.
    // A backup made by one run may be the only copy of the original another run relies on, so
    // no two runs may be in that stretch at once. After a wait, throws ChangedMeanwhile when the
    // other run replaced the picture. Where the system has no such locks, it does nothing.
    void LockForReplacement();

private:
    void checkLinkOwner();
    void rewind();
    [[noreturn]] void throwChanged() const;

    FileSystem &m_fs;
    QByteArray m_path;
    int m_fd = -1;
    struct stat m_info = {};
    std::FILE *m_stream = nullptr;
};
