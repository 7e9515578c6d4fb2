#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <initializer_list>
#include <string>

// Every entry of a folder (hidden ones too) sorted by name.
QStringList EntriesOf(const QString &folder);

// A fresh folder below the system's temporary folder, mode 0755 so that a test that switches to
// an unprivileged user can still reach it; removed with everything in it, read-only folders too.
// Writing that fails throws std::runtime_error.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    // The folder's own path, or an entry's below it.
    QString path(const QString &relative = {}) const;
    std::filesystem::path native(const std::string &relative) const { return m_root / relative; }

    // Writes `bytes` to `relative`, making the folders on the way; returns its path.
    QString write(const QString &relative, const QByteArray &bytes) const;
    // An entry's bytes; empty when it cannot be read.
    QByteArray read(const QString &relative) const;
    QStringList entries(const QString &relative = {}) const { return EntriesOf(path(relative)); }

    // Creates each entry: "name" an empty file, "name/" a folder.
    void make(std::initializer_list<std::string> entries) const;
    // A symbolic link `name` (its folders made as needed) holding `target`.
    void link(const std::string &target, const std::string &name) const;
    // The names of a folder's entries (DecodeFileName) in the order the file system lists them.
    QStringList listed(const std::string &relative) const;

private:
    std::filesystem::path m_root;
};
