/*
 * Builds a throwaway tree of folders, empty files and links for a test and removes it at the end.
 * The constructor creates the root folder, against which the other methods resolve the relative
 * names they are given.
 */
#include "sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

SandBox::SandBox()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-list-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    // mkdtemp writes the chosen name over the X's in `pattern`, so the path is only right after
    // the call.
    m_root = pattern;
    chmod(pattern.c_str(), 0755); // readable by the unprivileged user some tests switch to
}

SandBox::~SandBox()
{
    std::error_code ignored;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(m_root, ignored)) {
        // The chmod runs before the iterator steps into the folder, so one that a test left
        // without permissions can still be entered and emptied. Links are passed over because
        // chmod would follow them to their target.
        if (entry.is_directory() && !entry.is_symlink())
            chmod(entry.path().c_str(), 0755);
    }
    std::filesystem::remove_all(m_root, ignored);
}

void SandBox::make(std::initializer_list<std::string> entries) const
{
    for (const std::string &entry : entries) {
        const std::filesystem::path path = m_root / entry;
        if (entry.ends_with('/')) {
            std::filesystem::create_directories(path);
            continue;
        }
        std::filesystem::create_directories(path.parent_path());
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot create " + path.string());
        close(fd);
    }
}

void SandBox::link(const std::string &target, const std::string &name) const
{
    std::filesystem::create_symlink(target, m_root / name);
}

QString SandBox::path(const std::string &relative) const
{
    return QFile::decodeName((relative.empty() ? m_root : m_root / relative).c_str());
}

QStringList SandBox::listed(const std::string &relative) const
{
    QStringList names;
    DIR *dir = opendir((m_root / relative).c_str());
    if (!dir)
        return names;
    while (const dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QFile::decodeName(entry->d_name));
    }
    closedir(dir);
    return names;
}
