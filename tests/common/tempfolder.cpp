/*
 * Gives a test its own directory and the means to fill, read and list it. The constructor creates
 * the root that the other methods build their paths on, and the destructor deletes it. Names take
 * two routes: path, write and read use QString and Qt's conversion, while make and link take
 * native bytes and so can create names that are not valid UTF-8.
 */
#include "tests/common/tempfolder.h"

#include "common/filename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
    // mkdtemp writes the final name into the pattern itself, so m_root is set only afterwards. The
    // folder starts with mode 0700, hence the chmod below.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    chmod(pattern.c_str(), 0755);
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    chmod(m_root.c_str(), 0755);
    for (const auto &entry : std::filesystem::recursive_directory_iterator(m_root, ignored)) {
        // The walk enters a folder only after this body has run, so a locked folder is opened in
        // time. Links are skipped because chmod would follow them, possibly out of the tree.
        if (entry.is_directory() && !entry.is_symlink())
            chmod(entry.path().c_str(), 0755);
    }
    std::filesystem::remove_all(m_root, ignored);
}

QString TempFolder::path(const QString &relative) const
{
    const QString root = QFile::decodeName(m_root.c_str());
    return relative.isEmpty() ? root : root + u'/' + relative;
}

QString TempFolder::write(const QString &relative, const QByteArray &bytes) const
{
    const QString file = path(relative);
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + file.toStdString());
    return file;
}

QByteArray TempFolder::read(const QString &relative) const
{
    QFile in(path(relative));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

QStringList EntriesOf(const QString &folder)
{
    // System adds what AllEntries leaves out, such as named pipes and broken links.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void TempFolder::make(std::initializer_list<std::string> entries) const
{
    for (const std::string &entry : entries) {
        // Entries must be relative, as an absolute one would replace m_root here.
        const std::filesystem::path file = m_root / entry;
        if (entry.ends_with('/')) {
            std::filesystem::create_directories(file);
            continue;
        }
        std::filesystem::create_directories(file.parent_path());
        const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot create " + file.string());
        close(fd);
    }
}

void TempFolder::link(const std::string &target, const std::string &name) const
{
    std::filesystem::create_directories((m_root / name).parent_path());
    // The target is stored as given: a relative one counts from the link's own folder, and it need
    // not exist.
    std::filesystem::create_symlink(target, m_root / name);
}

QStringList TempFolder::listed(const std::string &relative) const
{
    QStringList names;
    DIR *dir = opendir((m_root / relative).c_str());
    if (!dir)
        return names;
    while (const dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(DecodeFileName(entry->d_name));
    }
    closedir(dir);
    return names;
}
