#pragma once

#include "engine/bytesink.h"
#include "engine/filesystem.h"

#include <QByteArray>

#include <cstddef>

// A new file beside `finalPath`, removed again unless it is given away. Where the file system
// offers unnamed files it has no name at all until Name() or Link() gives it one, so that a
// process killed meanwhile leaves nothing behind; elsewhere it is created under a fresh hidden
// name, ".<name>.corvane-<pid>-XXXXXX.tmp", that collides with no existing file, does not end in
// a picture extension and names the process that made it. Creating one also removes such named
// files of `finalPath` whose process is gone (a killed run's); no other file is touched.
//
// Every failure throws EngineError naming the path and the system's reason.
class TemporaryFile : public ByteSink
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

    void Write(const void *data, std::size_t size) override;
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
