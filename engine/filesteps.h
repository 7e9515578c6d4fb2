#pragma once

#include "engine/compressoutcome.h"
#include "engine/filesystem.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstddef>

class FolderFlushes;
class TemporaryFile;

// The steps the safe outputs and the backup share; internal to the engine's file layer.

// A path for people: escaped bytes shown as U+FFFD.
QString shown(const QByteArray &path);
// Throws EngineError: "<what> <path>: <the system's reason>".
[[noreturn]] void fail(const char *what, const QByteArray &path, int error = errno,
                       FailureReason reason = FailureReason::CannotWrite);
// Throws EngineError ChangedMeanwhile for `path`.
[[noreturn]] void throwChanged(const QByteArray &path);

// The folder of a path: "." for a bare name, "/" for one at the root.
QByteArray folderOf(const QByteArray &path);
// The folder part of a path, its final slash included: empty for a bare name.
QByteArray folderPart(const QByteArray &path);

// Every byte, through short and interrupted writes; throws CannotWrite naming `label`.
void writeAll(FileSystem &fs, int fd, const void *data, std::size_t size, const QByteArray &label);
// After a rename or link into `folder` that no later step relies on (a result put in place):
// the flush that makes it durable is left to `flushes` for the end of the run, or, without
// them, made now. Best effort: the new content is already in place.
void flushFolderLater(FileSystem &fs, FolderFlushes *flushes, const QByteArray &folder);

// Gives the finished file the name `name` unless an entry of that name exists: 0, or -1 with
// errno (EEXIST when the name is taken). link() never replaces; where the file system has no
// hard links, a rename after a fresh check does, in a window of microseconds.
int linkAsNew(FileSystem &fs, TemporaryFile &file, const QByteArray &name);
