#pragma once

#include "cli/commandline.h"

#include <cstdio>

// Lists the targets (a folder adds its two scan passes, a file one row), runs the batch with
// the log on `out` and, when `bar` is not null, a progress bar on it. Returns the exit status:
// 0 when no file failed (skipped ones count as done), 1 otherwise. The options must be as
// ParseCommandLine returns them: an unchecked size or quality text throws ConversionError. Text
// is drawn by the stamp, so a QGuiApplication must exist.
int RunCommandLine(const CommandLineOptions &options, std::FILE *out, std::FILE *bar);
