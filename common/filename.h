#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <sys/stat.h>

#include <vector>

class QFile;

// File names are bytes on the system and QStrings here. The conversion loses nothing: valid
// UTF-8 decodes as usual, and each byte of an invalid sequence (a Latin-1 or GBK name) becomes
// the lone surrogate U+DC80 + (byte - 0x80), which no valid UTF-8 text decodes to, so encoding
// gives the very same bytes back. Such a path must reach the system only through
// EncodeFileName: Qt's own conversion (QFile, QFileInfo, toUtf8) turns the escapes into U+FFFD
// or "?" and so names another file, or none.

QString DecodeFileName(QByteArrayView bytes);

// A lone surrogate outside U+DC80 ... U+DCFF, which no decoded name holds, is written as its
// three-byte form: it names no file with a valid UTF-8 name.
QByteArray EncodeFileName(QStringView path);

// The path for people (the grid, the log): each escaped byte shown as U+FFFD.
QString DisplayFileName(QString path);

// The entry names of `folder`, "." and ".." left out, in the order the system lists them: 0, or
// -1 with errno set.
int ListFolder(const QByteArray &folder, std::vector<QByteArray> &names);

// A path as Qt's own conversion gives it (QFileSystemModel, QFileDialog: each sequence that is
// not UTF-8 turned into U+FFFD) back to the name on disk, in DecodeFileName's form: each
// component holding U+FFFD is matched against its folder's entries converted the same way. A
// component without exactly one match stays as it is.
QString RecoverFileName(const QString &lossy);

// stat() of the file a path names, links followed; false, with errno set, when it fails.
bool StatFileName(const QString &path, struct stat &info);

// Whether `path` is the root folder by any name ("/..", "//", a link to it): judged by what it
// is, not by how it is spelt.
bool IsRootFolder(const QString &path);

enum class RegularFileOpening { Opened, NotRegular, Failed };

// Opens the file a path names for reading into `file`, which then owns the descriptor. Only a
// regular file is opened, and the open of a named pipe does not wait for a writer.
RegularFileOpening OpenRegularFile(QFile &file, const QString &path);
