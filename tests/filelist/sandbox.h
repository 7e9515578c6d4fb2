#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <initializer_list>
#include <string>

// A fresh folder below the system's temporary folder, removed with everything in it.
class SandBox
{
public:
    SandBox();
    ~SandBox();
    SandBox(const SandBox &) = delete;
    SandBox &operator=(const SandBox &) = delete;

    // Creates each entry below the sandbox: "name" an empty file, "name/" a folder.
    void make(std::initializer_list<std::string> entries) const;
    void link(const std::string &target, const std::string &name) const;

    // The sandbox's own path, or an entry's, as the scan writes it.
    QString path(const std::string &relative = {}) const;
    std::filesystem::path native(const std::string &relative) const { return m_root / relative; }

    // The names of a folder's entries in the order the file system lists them.
    QStringList listed(const std::string &relative) const;

private:
    std::filesystem::path m_root;
};
