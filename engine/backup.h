#pragma once

#include "engine/fileidentity.h"
#include "engine/filesystem.h"

#include <QString>

#include <optional>

class SourceFile;

// Copies the file `source` was opened on to `backup`, complete or not at all: the copy is
// written to a TemporaryFile beside `backup`, given the source's owner, group, permission bits,
// extended attributes (the ACL among them) and its access and modification times, flushed, and
// linked to `backup` only if no entry of that name exists (renamed, after a fresh check, where the
// file system has no hard links); then its folder is flushed. A regular file already named `backup`
// is the backup and stays untouched but for a flush of its data (when it can be opened) and of its
// folder; anything else of that name (a folder, a link, a pipe) is no backup, and stays untouched
// too.
//
// Returns when `backup` is a regular file afterwards, durable, name and all: the identity of the
// file made now, or nothing when one was there before. Right before the copy gets its name, the
// path of `source` must still lead to the file opened. Otherwise no file is left behind and it
// throws EngineError naming the path and the system's reason: BackupFailed, or ChangedMeanwhile
// when the source was written to or replaced meanwhile, or OutOfMemory.
std::optional<FileIdentity> MakeBackup(SourceFile &source, const QString &backup,
                                       FileSystem &fs = FileSystem::real());

// The same for the file at the path `source`, opened for the purpose.
std::optional<FileIdentity> MakeBackup(const QString &source, const QString &backup,
                                       FileSystem &fs = FileSystem::real());

// Removes the backup a MakeBackup call `made`, if `backup` is still that file. Best effort.
void RemoveBackup(const QString &backup, const FileIdentity &made,
                  FileSystem &fs = FileSystem::real());
