#pragma once

#include "cli/commandline.h"

#include <cstdio>

// `corvane-compress [OPTION]... -`: one picture read from `in` to its end, told apart by its
// first bytes (JPEG, or a bitmap starting "BM"), and its JPEG written to `out`, nothing else.
// Warnings and a failure's reason go to `err`. The JPEG is written only once whole, so that a
// failure leaves `out` empty. Returns 0, 1 when the picture failed, kReportNotWritten when `out`
// could not take the result. Text is drawn by the stamp, so a QGuiApplication must exist.
int RunFilter(const CommandLineOptions &options, int in, std::FILE *out, std::FILE *err);
