#pragma once

#include "cli/commandline.h"
#include "cli/exitstatus.h"
#include "common/error.h"

#include <QIODevice>
#include <QStringList>

#include <cstdio>

class ReportNotWritten : public CorvaneError
{
public:
    using CorvaneError::CorvaneError;
};

// Lists the targets (a folder adds its two scan passes, a file one row), then those named by
// --files-from, runs the batch and reports on it: the log lines (or JSON) on `out`, everything
// else on `err`, with a progress bar and each file's size change when `err` is a terminal.
// Returns the exit status: 0 when no file failed, 1 otherwise, 128 + its number when SIGINT or
// SIGTERM stopped the run (StopSignals), kReportNotWritten when standard output (carrying the
// log or JSON) or the JSON file could not be written, which stops the run as a signal does.
// Throws ReportNotWritten when the JSON file cannot be opened, before anything is read, and
// CorvaneError when the --files-from list cannot be read. Text is drawn by the stamp, so a
// QGuiApplication must exist.
int RunCommandLine(const CommandLineOptions &options, std::FILE *out, std::FILE *err,
                   bool errIsTerminal);

// The most entries a --files-from list may have, empty ones included.
inline constexpr qsizetype kMaxListedNames = 20'000'000;

// The names in a --files-from list: one a line, or each ended by a NUL; empty ones are skipped.
// Throws CorvaneError, before reading on, at a name of PATH_MAX bytes or more or an entry past
// kMaxListedNames: a list without end (/dev/zero) would otherwise take all memory.
QStringList ReadNameList(QIODevice &device, bool nulSeparated);
