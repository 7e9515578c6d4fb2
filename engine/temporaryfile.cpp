#include "engine/temporaryfile.h"

#include "engine/filesteps.h"

#include <QRandomGenerator>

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

constexpr char kTemporarySuffix[] = ".tmp";
constexpr char kProgramTag[] = "corvane-"; // then the maker's process id and "-"
constexpr int kTagLength = sizeof(kProgramTag) - 1;
constexpr int kMaxPidDigits = 10;
constexpr int kRandomLength = 6; // what mkstemps replaces
constexpr int kSuffixLength = sizeof(kTemporarySuffix) - 1;
constexpr std::time_t kRelistAfterSeconds = 60;
constexpr int kNamingAttempts = 100;

// ".<name>.", the start of every temporary name of finalPath. Hidden, and no folder scan takes
// a ".tmp" name. A long name is shortened, at a character boundary, so that the whole temporary
// name still fits one folder entry whatever the process id.
QByteArray temporaryNamePrefix(const QByteArray &finalPath)
{
    QByteArray name = finalPath.mid(finalPath.lastIndexOf('/') + 1);
    const qsizetype room =
        NAME_MAX - 2 - kTagLength - kMaxPidDigits - 1 - kRandomLength - kSuffixLength;
    if (name.size() > room) {
        qsizetype cut = room;
        while (cut > 0 && (uchar(name.at(cut)) & 0xC0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    return '.' + name + '.';
}

// A fresh temporary path beside finalPath, ".<name>.corvane-<pid>-<6 letters>.tmp": a name no
// user picks by chance, that tells which process made it. mkstemps fills in "XXXXXX" itself.
QByteArray temporaryPath(const QByteArray &finalPath, bool forMkstemps)
{
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray path = folderPart(finalPath) + temporaryNamePrefix(finalPath) + kProgramTag +
                      QByteArray::number(::getpid()) + '-';
    for (int i = 0; i < kRandomLength; ++i)
        path += forMkstemps ? 'X' : kLetters[QRandomGenerator::global()->bounded(62)];
    return path + kTemporarySuffix;
}

bool isAlphanumeric(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The process that made a name of the shape temporaryPath gives, after `prefix`; 0 for any
// other name.
pid_t makerOf(const QByteArray &name, const QByteArray &prefix)
{
    const QByteArray start = prefix + kProgramTag;
    if (!name.startsWith(start) || !name.endsWith(kTemporarySuffix))
        return 0;
    const QByteArray rest = name.mid(start.size(), name.size() - start.size() - kSuffixLength);
    const qsizetype dash = rest.size() - kRandomLength - 1;
    if (dash < 1 || dash > kMaxPidDigits || rest.at(dash) != '-' || rest.at(0) == '0')
        return 0;
    const QByteArray random = rest.mid(dash + 1);
    if (!std::all_of(random.begin(), random.end(), isAlphanumeric))
        return 0;
    bool ok = false;
    const qlonglong pid = rest.left(dash).toLongLong(&ok);
    return ok && pid > 0 && pid <= INT_MAX ? pid_t(pid) : 0;
}

bool isGone(pid_t process)
{
    return ::kill(process, 0) != 0 && errno == ESRCH;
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
            const pid_t maker = makerOf(name, prefix);
            if (maker != 0)
                taken.emplace_back(name, maker);
            return maker != 0;
        };
        m_names.erase(std::remove_if(m_names.begin(), m_names.end(), mine), m_names.end());
        return taken;
    }

private:
    void relist(FileSystem &fs, const QByteArray &folder, std::time_t now)
    {
        m_folder = folder;
        m_listedAt = now;
        m_names.clear();
        std::vector<QByteArray> names;
        if (fs.readFolder(folder, names) != 0)
            return;
        for (const QByteArray &name : names) {
            if (name.startsWith('.') && name.endsWith(kTemporarySuffix) &&
                name.contains(kProgramTag))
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
         candidates.take(fs, folderOf(finalPath), temporaryNamePrefix(finalPath))) {
        const QByteArray path = folderPart(finalPath) + name;
        struct stat info = {};
        if (isGone(maker) && fs.lstat(path, info) == 0 && S_ISREG(info.st_mode))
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
    QByteArray name = temporaryPath(finalPath, true);
    m_fd = fs.mkstemps(name, kSuffixLength);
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
        const QByteArray name = temporaryPath(m_finalPath, false);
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
