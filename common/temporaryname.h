#pragma once

#include <QByteArray>

#include <sys/types.h>

// The names of the hidden files the program writes beside a file before renaming them over it:
// ".<name>.corvane-<pid>-<6 letters>.tmp". No user picks such a name by chance, no folder scan
// takes a ".tmp" name, and the name tells which process made it, so that one left by a killed
// process can be told from one still being written.

inline constexpr int kTemporarySuffixLength = 4; // ".tmp"

// ".<name>.", the start of every temporary name of finalPath; a long name shortened, at a
// character boundary, so that the whole temporary name fits one folder entry.
QByteArray TemporaryNamePrefix(const QByteArray &finalPath);
// A fresh temporary path beside finalPath, of this process; with forMkstemps its last six
// letters before ".tmp" are "XXXXXX", for mkstemps to fill in.
QByteArray TemporaryPath(const QByteArray &finalPath, bool forMkstemps);
// The process that made the folder entry `name`, a temporary name starting with `prefix`; 0
// for any other name.
pid_t TemporaryNameMaker(const QByteArray &name, const QByteArray &prefix);
// A quick look before TemporaryNameMaker: false for a name that is no temporary name.
bool MayBeTemporaryName(const QByteArray &name);
// Whether no process of that id exists any more.
bool IsProcessGone(pid_t process);
