#include "settings/settings.h"

#include "common/error.h"
#include "common/filename.h"
#include "common/integertext.h"
#include "common/temporaryname.h"
#include "settings/inifile.h"
#include "settings/settingsfilesystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const QString Section = QStringLiteral("Image");

bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == u'\\' || c == u'/';
#else
    return c == u'/';
#endif
}

// Load and save take the same folder; only saving makes the per-user folder when needed.
QString settingsFile(const QString &programDir, bool forSaving = false)
{
    if (!programDir.isEmpty())
        return SettingsFileName(programDir);
    const QString userDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const QString folder = SettingsFolder(QCoreApplication::applicationDirPath(), userDir);
    if (forSaving && folder == userDir)
        QDir().mkpath(userDir);
    return SettingsFileName(folder);
}

int readInteger(const IniFile &ini, const QString &key, int fallback)
{
    const std::optional<QString> text = ini.Value(Section, key);
    return text ? ParseInteger(*text).value_or(fallback) : fallback;
}

struct SavedTexts
{
    QString height;
    QString width;
    QString quality;
    bool backup;
    bool keepSize;
};

// What a save changes in the file's text.
using IniEdit = std::function<void(IniFile &ini)>;

void writeValues(IniFile &ini, const SavedTexts &texts)
{
    ini.SetValue(Section, QStringLiteral("Height"), texts.height);
    ini.SetValue(Section, QStringLiteral("width"), texts.width);
    ini.SetValue(Section, QStringLiteral("Compression"), texts.quality);
    ini.SetValue(Section, QStringLiteral("IsCopyFile"), texts.backup ? "1" : "0");
    ini.SetValue(Section, QStringLiteral("AoutSize"), texts.keepSize ? "1" : "0");
}

// The settings file's bytes, read to its end but never past kMaxSettingsBytes; nullopt when it
// cannot be read or is larger.
std::optional<QByteArray> readBounded(SettingsFileSystem &fs, const QByteArray &path)
{
    // Non-blocking, so that a named pipe put in the file's place cannot stop the program.
    const int fd = fs.open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[16 * 1024];
    ssize_t n = 0;
    while (bytes.size() <= kMaxSettingsBytes && (n = fs.read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno != EINTR)
            break;
        if (n > 0)
            bytes.append(buffer, n);
    }
    fs.close(fd);
    if (n < 0 || bytes.size() > kMaxSettingsBytes)
        return std::nullopt;
    return bytes;
}

bool writeAll(SettingsFileSystem &fs, int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = fs.write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// Owner first: changing it clears the set-user-ID and set-group-ID bits. Only root may give a
// file away; others keep the group, if theirs.
bool keepOwnerAndMode(SettingsFileSystem &fs, int fd, const struct stat &kept)
{
    if (fs.fchown(fd, kept.st_uid, kept.st_gid) != 0) {
        if (errno != EPERM)
            return false;
        if (fs.fchown(fd, uid_t(-1), kept.st_gid) != 0 && errno != EPERM)
            return false;
    }
    return fs.fchmod(fd, kept.st_mode & 07777) == 0;
}

// Best effort: the temporary files of `path` that a killed save left, whose process is gone.
void removeLeftTemporaries(SettingsFileSystem &fs, const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArrayLiteral(".") : path.left(qMax(slash, 1));
    const QByteArray prefix = TemporaryNamePrefix(path);
    std::vector<QByteArray> names;
    if (fs.readFolder(folder, names) != 0)
        return;
    for (const QByteArray &name : names) {
        const pid_t maker = MayBeTemporaryName(name) ? TemporaryNameMaker(name, prefix) : 0;
        struct stat info = {};
        const QByteArray left = path.left(slash + 1) + name;
        if (maker != 0 && IsProcessGone(maker) && fs.stat(left, info) == 0 && S_ISREG(info.st_mode))
            fs.unlink(left);
    }
}

// A fresh hidden file beside `path`, created exclusively; -1 with errno set when none can be.
int createTemporary(SettingsFileSystem &fs, const QByteArray &path, QByteArray &temporary)
{
    removeLeftTemporaries(fs, path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = TemporaryPath(path, false);
        const int fd = fs.open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Through a temporary file renamed over `path`, so the file is whole or as it was. `kept`: the
// attributes of the file replaced, which the new one takes; a new file has the usual mode.
// False, with errno set by the step that failed, when the file stays as it was.
bool replaceWhole(SettingsFileSystem &fs, const QByteArray &path, const QByteArray &bytes,
                  const struct stat *kept)
{
    QByteArray temporary;
    const int fd = createTemporary(fs, path, temporary);
    if (fd < 0)
        return false;
    bool ok =
        writeAll(fs, fd, bytes) && (!kept || keepOwnerAndMode(fs, fd, *kept)) && fs.fsync(fd) == 0;
    int reason = errno;
    if (fs.close(fd) != 0 && ok) {
        ok = false;
        reason = errno;
    }
    if (ok && fs.rename(temporary, path) == 0)
        return true;
    if (ok)
        reason = errno;
    fs.unlink(temporary);
    errno = reason;
    return false;
}

CorvaneError unableToWrite(const QString &fileName)
{
    return CorvaneError(
        QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(fileName)));
}

CorvaneError cannotCreate(const QString &fileName, int reason)
{
    return CorvaneError(QStringLiteral("Cannot create file \"%1\". %2")
                            .arg(QDir::toNativeSeparators(fileName),
                                 QString::fromLocal8Bit(std::strerror(reason))));
}

// Renaming over a file needs only the folder's permission. A settings file that is read-only
// (no write bit, which stops even the superuser) or not writable by this user stays as it is,
// as a read-only picture does.
void updateFile(SettingsFileSystem &fs, const QString &fileName, const QByteArray &path,
                const struct stat &info, const IniEdit &edit)
{
    if ((info.st_mode & 0222) == 0 || fs.access(path, W_OK) != 0)
        throw unableToWrite(fileName);
    const std::optional<QByteArray> content = readBounded(fs, path);
    if (!content)
        throw unableToWrite(fileName);
    IniFile ini(*content);
    edit(ini);
    if (!replaceWhole(fs, path, ini.content(), &info))
        throw unableToWrite(fileName);
}

void createFile(SettingsFileSystem &fs, const QString &fileName, const QByteArray &path,
                const IniEdit &edit)
{
    IniFile ini;
    edit(ini);
    if (!replaceWhole(fs, path, ini.content(), nullptr))
        throw cannotCreate(fileName, errno);
}

// A link keeps pointing at the settings file, which is the file replaced.
QByteArray linkedFile(const QString &fileName)
{
    const QFileInfo info(fileName);
    return EncodeFileName(info.isSymLink() ? info.symLinkTarget() : fileName);
}

} // namespace

QString SettingsFileName(const QString &programDir)
{
    const QString trimmed = TrimBlanks(programDir);
    const bool hasSeparator = !trimmed.isEmpty() && isSeparator(trimmed.back());
    return programDir + (hasSeparator ? QString() : QString(QDir::separator())) +
           QStringLiteral("Corvane_Image.ini");
}

const QString InstalledProgramDir = QStringLiteral(CORVANE_INSTALLED_PROGRAM_DIR);

QString SettingsFolder(const QString &programDir, const QString &userDir,
                       const QString &installedDir)
{
    const QFileInfo file(SettingsFileName(programDir));
    if (QDir::cleanPath(programDir) == QDir::cleanPath(installedDir)) {
        const bool writable = file.isWritable() && (file.permissions() & QFile::WriteOwner);
        return file.isFile() && writable ? programDir : userDir;
    }
    const bool besideProgram = file.exists() || QFileInfo(programDir).isWritable();
    return besideProgram ? programDir : userDir;
}

std::optional<Settings> LoadSettings(const QString &programDir)
{
    return LoadSettings(programDir, SettingsFileSystem::real());
}

namespace {

// The settings file's text; nullopt when there is no file. A file that cannot be read, or one
// too large to be a settings file, reads like an empty one: every key takes its default.
std::optional<IniFile> readSettingsFile(const QString &programDir, SettingsFileSystem &fs)
{
    const QByteArray path = EncodeFileName(settingsFile(programDir));
    struct stat info = {};
    if (fs.stat(path, info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return IniFile(info.st_size > kMaxSettingsBytes ? QByteArray()
                                                    : readBounded(fs, path).value_or(QByteArray()));
}

void saveSettingsFile(const QString &programDir, SettingsFileSystem &fs, const IniEdit &edit)
{
    const QString fileName = settingsFile(programDir, true);
    const QByteArray path = linkedFile(fileName);
    struct stat info = {};
    if (fs.stat(path, info) != 0) {
        // Whether a file is there is unknown (a folder that may not be searched): it is not
        // written over, and the error is the one its creation would give.
        if (errno != ENOENT)
            throw cannotCreate(fileName, errno);
        createFile(fs, fileName, path, edit);
    } else if (S_ISREG(info.st_mode)) {
        updateFile(fs, fileName, path, info, edit);
    } else {
        // A folder (or anything but a file) of that name: no file can be created there.
        throw cannotCreate(fileName, S_ISDIR(info.st_mode) ? EISDIR : EEXIST);
    }
}

const QString OptionsSection = QStringLiteral("Options");

// Each option once: its key and where it lives.
struct FlagKey
{
    const char *key;
    bool WindowOptions::*member;
};
const FlagKey flagKeys[] = {
    {"OnlySmaller", &WindowOptions::OnlySmaller},
    {"ToFolder", &WindowOptions::ToFolder},
    {"Overwrite", &WindowOptions::Overwrite},
    {"PreserveTimes", &WindowOptions::PreserveTimes},
    {"StripLocation", &WindowOptions::StripLocation},
    {"StripAll", &WindowOptions::StripAll},
    {"OtherFormats", &WindowOptions::OtherFormats},
    {"FitProportions", &WindowOptions::FitProportions},
    {"NoEnlarge", &WindowOptions::NoEnlarge},
    {"Optimize", &WindowOptions::Optimize},
};

// The numbers of the options that are off at 0, with the most each takes; a value outside
// reads as off.
struct NumberKey
{
    const char *key;
    int WindowOptions::*member;
    int most;
};
const NumberKey numberKeys[] = {
    {"LongEdge", &WindowOptions::LongEdge, 65500},
    {"MaxKilobytes", &WindowOptions::MaxKilobytes, 1024 * 1024},
    {"MinGain", &WindowOptions::MinGain, 99},
};

} // namespace

WindowOptions LoadWindowOptions(const QString &programDir)
{
    return LoadWindowOptions(programDir, SettingsFileSystem::real());
}

WindowOptions LoadWindowOptions(const QString &programDir, SettingsFileSystem &fs)
{
    WindowOptions options;
    const std::optional<IniFile> ini = readSettingsFile(programDir, fs);
    if (!ini)
        return options;
    const auto integer = [&ini](const char *key) {
        const std::optional<QString> text = ini->Value(OptionsSection, QLatin1String(key));
        return text ? ParseInteger(*text) : std::nullopt;
    };
    for (const FlagKey &flag : flagKeys)
        options.*flag.member = integer(flag.key).value_or(0) == 1;
    options.OutputFolder =
        ini->Value(OptionsSection, QStringLiteral("OutputFolder")).value_or(QString());
    options.Workers = std::max(0, integer("Workers").value_or(0));
    for (const NumberKey &number : numberKeys) {
        const int value = integer(number.key).value_or(0);
        options.*number.member = value >= 1 && value <= number.most ? value : 0;
    }
    return options;
}

void SaveWindowOptions(const WindowOptions &options, const QString &programDir)
{
    SaveWindowOptions(options, programDir, SettingsFileSystem::real());
}

void SaveWindowOptions(const WindowOptions &options, const QString &programDir,
                       SettingsFileSystem &fs)
{
    saveSettingsFile(programDir, fs, [&options](IniFile &ini) {
        for (const FlagKey &flag : flagKeys)
            ini.SetValue(OptionsSection, QLatin1String(flag.key),
                         options.*flag.member ? QStringLiteral("1") : QStringLiteral("0"));
        ini.SetValue(OptionsSection, QStringLiteral("OutputFolder"), options.OutputFolder);
        ini.SetValue(OptionsSection, QStringLiteral("Workers"), QString::number(options.Workers));
        for (const NumberKey &number : numberKeys)
            ini.SetValue(OptionsSection, QLatin1String(number.key),
                         QString::number(options.*number.member));
    });
}

std::optional<Settings> LoadSettings(const QString &programDir, SettingsFileSystem &fs)
{
    const std::optional<IniFile> ini = readSettingsFile(programDir, fs);
    if (!ini)
        return std::nullopt;
    const Settings defaults;
    Settings settings;
    settings.Height = readInteger(*ini, QStringLiteral("Height"), defaults.Height);
    settings.width = readInteger(*ini, QStringLiteral("width"), defaults.width);
    settings.Compression = readInteger(*ini, QStringLiteral("Compression"), defaults.Compression);
    settings.IsCopyFile = readInteger(*ini, QStringLiteral("IsCopyFile"), defaults.IsCopyFile);
    settings.AoutSize = readInteger(*ini, QStringLiteral("AoutSize"), defaults.AoutSize);
    return settings;
}

void SaveSettings(const QString &heightText, const QString &widthText, const QString &qualityText,
                  bool backupTicked, bool keepSizeTicked, const QString &programDir)
{
    SaveSettings(heightText, widthText, qualityText, backupTicked, keepSizeTicked, programDir,
                 SettingsFileSystem::real());
}

void SaveSettings(const QString &heightText, const QString &widthText, const QString &qualityText,
                  bool backupTicked, bool keepSizeTicked, const QString &programDir,
                  SettingsFileSystem &fs)
{
    const SavedTexts texts{heightText, widthText, qualityText, backupTicked, keepSizeTicked};
    saveSettingsFile(programDir, fs, [&texts](IniFile &ini) { writeValues(ini, texts); });
}
