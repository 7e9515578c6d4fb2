#include "engine/temporaryfile.h"

#include "common/temporaryname.h"
#include "engine/filesteps.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr std::time_t kRelistAfterSeconds = 60;
constexpr int kNamingAttempts = 100;

// Names kept here are read and dropped by other workers: no data is shared with the caller's.
QByteArray ownCopy(const QByteArray &bytes)
{
    return QByteArray(bytes.constData(), bytes.size());
}

// The hidden ".tmp" entries of the folder last looked at. A batch works through a folder file
// by file; listing it once a minute instead of once a file keeps a folder of 100,000 pictures
// from costing 10^10 entries read.
class TemporaryCandidates
{
public:
    // The names in `folder` that start with `prefix` and have the shape of a temporary name,
    // with the process that made each.
    std::vector<std::pair<QByteArray, pid_t>> take(FileSystem &fs, const QByteArray &folder,
                                                   const QByteArray &prefix)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const std::time_t now = std::time(nullptr);
        if (folder != m_folder || now - m_listedAt > kRelistAfterSeconds || now < m_listedAt)
            relist(fs, folder, now);
        std::vector<std::pair<QByteArray, pid_t>> taken;
        const auto mine = [&](const QByteArray &name) {
            const pid_t maker = TemporaryNameMaker(name, prefix);
            if (maker != 0)
                taken.emplace_back(ownCopy(name), maker);
            return maker != 0;
        };
        m_names.erase(std::remove_if(m_names.begin(), m_names.end(), mine), m_names.end());
        return taken;
    }

private:
    void relist(FileSystem &fs, const QByteArray &folder, std::time_t now)
    {
        m_folder = ownCopy(folder);
        m_listedAt = now;
        m_names.clear();
        std::vector<QByteArray> names;
        if (fs.readFolder(folder, names) != 0)
            return;
        for (const QByteArray &name : names) {
            if (MayBeTemporaryName(name))
                m_names.push_back(name);
        }
    }

    std::mutex m_mutex;
    QByteArray m_folder;
    std::time_t m_listedAt = 0;
    std::vector<QByteArray> m_names;
};

// Best effort: a temporary file of finalPath that a killed run left. One whose process is still
// running may be at work; a process id in use again keeps its file until that process ends.
void removeStaleTemporaries(FileSystem &fs, const QByteArray &finalPath)
{
    static TemporaryCandidates candidates;
    for (const auto &[name, maker] :
         candidates.take(fs, folderOf(finalPath), TemporaryNamePrefix(finalPath))) {
        const QByteArray path = folderPart(finalPath) + name;
        struct stat info = {};
        if (IsProcessGone(maker) && fs.lstat(path, info) == 0 && S_ISREG(info.st_mode))
            fs.unlink(path);
    }
}

// How link() reaches an unnamed file.
QByteArray selfPath(int fd)
{
    return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
}

} // namespace

TemporaryFile::TemporaryFile(FileSystem &fs, const QByteArray &finalPath)
    : m_fs(fs)
    , m_finalPath(finalPath)
{
    removeStaleTemporaries(fs, finalPath);
    QByteArray name = TemporaryPath(finalPath, true);
    m_fd = fs.mkstemps(name, kTemporarySuffixLength);
    if (m_fd < 0)
        fail("Cannot create a temporary file in", folderOf(finalPath));
    m_unnamed = name.isEmpty();
    m_path = name;
}

TemporaryFile::~TemporaryFile()
{
    if (m_fd >= 0)
        m_fs.close(m_fd);
    if (!m_path.isEmpty())
        m_fs.unlink(m_path);
}

QByteArray TemporaryFile::label() const
{
    return m_unnamed ? folderOf(m_finalPath) : m_path;
}

void TemporaryFile::Write(const void *data, std::size_t size)
{
    if (m_fd < 0)
        fail("Cannot write", label(), EBADF);
    writeAll(m_fs, m_fd, data, size, label());
}

void TemporaryFile::NameAndClose()
{
    for (int attempt = 0; m_unnamed; ++attempt) {
        const QByteArray name = TemporaryPath(m_finalPath, false);
        if (m_fs.link(selfPath(m_fd), name) == 0) {
            m_path = name;
            m_unnamed = false;
        } else if (errno != EEXIST || attempt == kNamingAttempts) {
            fail("Cannot name a temporary file in", folderOf(m_finalPath));
        }
    }
    Close();
}

int TemporaryFile::Link(const QByteArray &name)
{
    if (!m_unnamed || m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    return m_fs.link(selfPath(m_fd), name);
}

void TemporaryFile::Close()
{
    if (m_fd >= 0 && m_fs.close(std::exchange(m_fd, -1)) != 0) // the descriptor is gone either way
        fail("Cannot close", label());
}
