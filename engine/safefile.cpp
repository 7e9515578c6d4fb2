#include "engine/safefile.h"

#include "common/filename.h"
#include "engine/engineerror.h"
#include "engine/sourcefile.h"

#include <QRandomGenerator>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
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

QString shown(const QByteArray &path)
{
    return DisplayFileName(DecodeFileName(path));
}

QString describe(const char *what, const QByteArray &path, int error)
{
    return QStringLiteral("%1 %2: %3")
        .arg(QLatin1String(what), shown(path), QString::fromLocal8Bit(std::strerror(error)));
}

[[noreturn]] void fail(const char *what, const QByteArray &path, int error = errno,
                       FailureReason reason = FailureReason::CannotWrite)
{
    throw EngineError(reason, describe(what, path, error), error);
}

[[noreturn]] void throwChanged(const QByteArray &path)
{
    throw EngineError(FailureReason::ChangedMeanwhile,
                      QStringLiteral("%1 changed while being compressed").arg(shown(path)));
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The folder part of a path, its final slash included: empty for a bare name.
QByteArray folderPart(const QByteArray &path)
{
    return path.left(path.lastIndexOf('/') + 1);
}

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

void writeAll(FileSystem &fs, int fd, const void *data, std::size_t size, const QByteArray &label)
{
    auto next = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = fs.write(fd, next, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            fail("Cannot write", label);
        if (written == 0) // would loop for ever
            fail("Cannot write", label, EIO);
        next += written;
        size -= std::size_t(written);
    }
}

// Makes a rename in `folder` durable. Best effort: the new content is already in place.
void syncFolder(FileSystem &fs, const QByteArray &folder)
{
    const int fd = fs.open(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    fs.fsync(fd);
    fs.close(fd);
}

} // namespace

FileIdentity FileIdentity::Of(const struct stat &info)
{
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

bool FileIdentity::operator==(const FileIdentity &other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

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

void SafeOutput::Write(const void *data, std::size_t size)
{
    m_temporary->Write(data, size);
    m_written += static_cast<qint64>(size);
}

void SafeOutput::KeepTimes(const timespec &accessed, const timespec &modified)
{
    m_times.emplace(accessed, modified);
}

// Before the flush, so that the flush covers the attributes too.
void SafeOutput::finish(mode_t mode)
{
    TemporaryFile &file = *m_temporary;
    if (file.fd() < 0)
        fail("Cannot write", file.label(), EBADF);
    if (m_fs.fchmod(file.fd(), mode) != 0)
        fail("Cannot set the permissions of", file.label());
    m_attributes.ApplyTo(m_fs, file.fd(), file.label());
    if (m_times) {
        const timespec times[2] = {m_times->first, m_times->second};
        if (m_fs.futimens(file.fd(), times) != 0)
            fail("Cannot set the times of", file.label());
    }
    if (m_fs.fsync(file.fd()) != 0)
        fail("Cannot flush", file.label());
}

SafeReplacement::Folder::Folder(FileSystem &fs, const QByteArray &path)
    : m_fs(fs)
    , m_fd(fs.open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW)) // resolved already: no link
{
    if (m_fd < 0)
        fail("Cannot open the folder", path);
}

SafeReplacement::Folder::~Folder()
{
    m_fs.close(m_fd);
}

SafeReplacement::SafeReplacement(const QString &target, FileSystem &fs, const FileIdentity *read)
    : SafeOutput(fs)
{
    const QByteArray given = EncodeFileName(target);
    m_target = fs.realpath(given);
    if (m_target.isEmpty())
        fail("Cannot find", given, errno, FailureReason::MissingFile);
    m_folder.emplace(fs, folderOf(m_target));
    m_name = m_target.mid(m_target.lastIndexOf('/') + 1);
    struct stat info = {};
    if (fs.fstatat(m_folder->fd(), m_name, info) != 0)
        fail("Cannot read the attributes of", m_target, errno, FailureReason::CannotRead);
    if (!S_ISREG(info.st_mode))
        throw EngineError(FailureReason::NotRegularFile,
                          QStringLiteral("%1 is not a regular file").arg(shown(m_target)));
    // Renaming over a file needs only the folder's permission. A picture that is read-only (no
    // write bit, which stops even the superuser) or not writable by this user stays as it is.
    if ((info.st_mode & 0222) == 0 || fs.access(m_target, W_OK) != 0)
        fail("Cannot replace the read-only file", m_target, EACCES, FailureReason::ReadOnly);
    m_read = read ? *read : FileIdentity::Of(info);
    if (!(FileIdentity::Of(info) == m_read))
        throwChanged(m_target);
    m_mode = info.st_mode & 07777;
    m_owner = info.st_uid;
    m_group = info.st_gid;
    readAttributes();
    m_temporary.emplace(fs, m_target);
}

void SafeReplacement::Commit()
{
    if (m_temporary->fd() < 0)
        fail("Cannot replace", m_target, EBADF);
    KeepOwner(m_fs, m_temporary->fd(), m_owner, m_group, m_target);
    finish(m_mode);
    struct stat made = {};
    if (m_fs.fstat(m_temporary->fd(), made) != 0)
        fail("Cannot read the attributes of", m_temporary->label());
    m_temporary->NameAndClose();
    checkTemporaryInFolder(made);
    checkUnchanged();
    const QByteArray name = m_temporary->path().mid(m_temporary->path().lastIndexOf('/') + 1);
    if (m_fs.renameat(m_folder->fd(), name, m_name) != 0)
        fail("Cannot replace", m_target);
    m_temporary->Release();
    m_fs.fsync(m_folder->fd()); // best effort: the new content is in place already
}

// From the target as opened now, which must still be the version read.
void SafeReplacement::readAttributes()
{
    const int fd = m_fs.open(m_target, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        fail("Cannot open", m_target, errno, FailureReason::CannotRead);
    struct stat info = {};
    try {
        if (m_fs.fstat(fd, info) != 0)
            fail("Cannot read the attributes of", m_target, errno, FailureReason::CannotRead);
        if (!(FileIdentity::Of(info) == m_read))
            throwChanged(m_target);
        m_attributes = ExtendedAttributes::Read(m_fs, fd, m_target);
    } catch (...) {
        m_fs.close(fd);
        throw;
    }
    m_fs.close(fd);
}

// A file saved over the target meanwhile, by rename or in place, is the other program's: it
// stays, and this replacement fails.
void SafeReplacement::checkUnchanged()
{
    struct stat info = {};
    if (m_fs.fstatat(m_folder->fd(), m_name, info) != 0 && errno != ENOENT)
        fail("Cannot read the attributes of", m_target);
    if (info.st_nlink == 0 || !(FileIdentity::Of(info) == m_read))
        throwChanged(m_target);
}

// The temporary file was made and named by its path: a folder swapped into that path meanwhile
// would have taken it, and the folder held would not hold it.
void SafeReplacement::checkTemporaryInFolder(const struct stat &made)
{
    const QByteArray &path = m_temporary->path();
    struct stat info = {};
    if (m_fs.fstatat(m_folder->fd(), path.mid(path.lastIndexOf('/') + 1), info) != 0) {
        if (errno != ENOENT)
            fail("Cannot read the attributes of", path);
        throwChanged(m_target);
    }
    if (info.st_dev != made.st_dev || info.st_ino != made.st_ino)
        throwChanged(m_target);
}

namespace {

bool hasNoHardLinks(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK ||
           error == ENOSYS;
}

// Gives the finished file the name `name` unless an entry of that name exists: 0, or -1 with
// errno (EEXIST when the name is taken). link() never replaces; where the file system has no
// hard links, a rename after a fresh check does, in a window of microseconds.
int linkAsNew(FileSystem &fs, TemporaryFile &file, const QByteArray &name)
{
    if (file.isUnnamed())
        return file.Link(name); // the close after that cannot undo it
    file.Close();
    if (fs.link(file.path(), name) == 0)
        return 0; // the temporary name goes with the destructor
    if (!hasNoHardLinks(errno))
        return -1;
    struct stat info = {};
    if (fs.lstat(name, info) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT || fs.rename(file.path(), name) != 0)
        return -1;
    file.Release();
    return 0;
}

// Each missing folder on the way to `folder`, with the mode umask allows.
void makeFolders(FileSystem &fs, const QByteArray &folder)
{
    for (qsizetype at = folder.indexOf('/', 1); at >= 0 || !folder.isEmpty();
         at = folder.indexOf('/', at + 1)) {
        const QByteArray part = at < 0 ? folder : folder.left(at);
        if (fs.mkdir(part, 0777) != 0 && errno != EEXIST)
            fail("Cannot create the folder", part);
        if (at < 0)
            return;
    }
}

// Through links: one that leads to the picture is taken for the picture.
void refuseSource(FileSystem &fs, const QByteArray &destination, const FileIdentity *source)
{
    if (!source)
        return;
    const QByteArray resolved = fs.realpath(destination);
    if (resolved.isEmpty() && errno == ENOENT)
        return; // nothing there yet
    struct stat info = {};
    if (resolved.isEmpty() || fs.lstat(resolved, info) != 0)
        fail("Cannot read the attributes of", destination);
    if (info.st_dev == source->device && info.st_ino == source->inode)
        throw EngineError(FailureReason::OutputIsSource, shown(destination));
}

} // namespace

SafeNewFile::SafeNewFile(const QString &destination, mode_t mode, bool overwrite, FileSystem &fs,
                         const FileIdentity *source)
    : SafeOutput(fs)
    , m_destination(EncodeFileName(destination))
    , m_mode(mode & 0777)
    , m_overwrite(overwrite)
{
    refuseSource(fs, m_destination, source);
    makeFolders(fs, folderOf(m_destination));
    struct stat info = {};
    if (!overwrite && fs.lstat(m_destination, info) == 0)
        fail("Will not overwrite", m_destination, EEXIST, FailureReason::OutputExists);
    if (!overwrite && errno != ENOENT)
        fail("Cannot read the attributes of", m_destination);
    m_temporary.emplace(fs, m_destination);
}

void SafeNewFile::Commit()
{
    finish(m_mode);
    if (m_overwrite) {
        m_temporary->NameAndClose();
        if (m_fs.rename(m_temporary->path(), m_destination) != 0)
            fail("Cannot write", m_destination);
        m_temporary->Release();
    } else if (linkAsNew(m_fs, *m_temporary, m_destination) != 0) {
        const int error = errno;
        fail(error == EEXIST ? "Will not overwrite" : "Cannot write", m_destination, error,
             error == EEXIST ? FailureReason::OutputExists : FailureReason::CannotWrite);
    }
    syncFolder(m_fs, folderOf(m_destination));
}

namespace {

bool isRegularFile(FileSystem &fs, const QByteArray &path)
{
    struct stat info = {};
    return fs.lstat(path, info) == 0 && S_ISREG(info.st_mode);
}

void copyInto(SourceFile &source, TemporaryFile &copy, FileSystem &fs, const QByteArray &name)
{
    source.CopyTo(copy);
    const struct stat &info = source.Info();
    const timespec times[2] = {info.st_atim, info.st_mtim};
    KeepOwner(fs, copy.fd(), info.st_uid, info.st_gid, name);
    if (fs.fchmod(copy.fd(), info.st_mode & 07777) != 0)
        fail("Cannot set the permissions of", copy.label());
    ExtendedAttributes::Read(fs, source.Descriptor(), name).ApplyTo(fs, copy.fd(), name);
    if (fs.futimens(copy.fd(), times) != 0)
        fail("Cannot set the times of", copy.label());
    if (fs.fsync(copy.fd()) != 0)
        fail("Cannot flush", copy.label());
}

// Called in a catch block.
[[noreturn]] void rethrowForBackup(const EngineError &error)
{
    const FailureReason reason = error.reason();
    if (reason == FailureReason::ChangedMeanwhile || reason == FailureReason::OutOfMemory ||
        reason == FailureReason::BackupFailed)
        throw;
    throw EngineError(FailureReason::BackupFailed, error.message(), error.systemError());
}

} // namespace

// A backup made meanwhile by someone else wins and stays as it is. Every other failure names
// the backup's path and the system's reason; a source written to meanwhile, or memory running
// out, keeps its own reason.
std::optional<FileIdentity> MakeBackup(SourceFile &source, const QString &backup, FileSystem &fs)
{
    const QByteArray backupPath = EncodeFileName(backup);
    try {
        struct stat info = {};
        if (fs.lstat(backupPath, info) == 0) {
            if (S_ISREG(info.st_mode))
                return std::nullopt;
            throw EngineError(FailureReason::BackupFailed,
                              QStringLiteral("%1 is not a regular file").arg(shown(backupPath)));
        }
        if (errno != ENOENT)
            fail("Cannot read the attributes of", backupPath);
        TemporaryFile copy(fs, backupPath);
        copyInto(source, copy, fs, backupPath);
        struct stat made = {};
        if (fs.fstat(copy.fd(), made) != 0)
            fail("Cannot read the attributes of", copy.label());
        // A backup of a version already replaced by another program's save would stay, and
        // the retry that compresses the new version would keep it.
        source.CheckUnchanged();
        if (linkAsNew(fs, copy, backupPath) != 0) {
            const int error = errno;
            if (error == EEXIST && isRegularFile(fs, backupPath))
                return std::nullopt;
            fail("Cannot write", backupPath, error);
        }
        syncFolder(fs, folderOf(backupPath));
        return FileIdentity::Of(made);
    } catch (const EngineError &error) {
        rethrowForBackup(error);
    }
}

std::optional<FileIdentity> MakeBackup(const QString &source, const QString &backup, FileSystem &fs)
{
    try {
        SourceFile file(source, fs);
        return MakeBackup(file, backup, fs);
    } catch (const EngineError &error) {
        rethrowForBackup(error);
    }
}

// Only the very file made: one that took its name since belongs to someone else.
void RemoveBackup(const QString &backup, const FileIdentity &made, FileSystem &fs)
{
    const QByteArray backupPath = EncodeFileName(backup);
    struct stat info = {};
    if (fs.lstat(backupPath, info) == 0 && info.st_dev == made.device && info.st_ino == made.inode)
        fs.unlink(backupPath);
}
