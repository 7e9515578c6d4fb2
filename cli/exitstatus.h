#pragma once

// Exit statuses beyond 0 (every file succeeded) and 1 (any failed), shared by the program's
// entry point, which links nothing of Qt, and the rest of it.

// A usage error, or a program that could not start.
inline constexpr int kUsageError = 2;

// The report could not be written.
inline constexpr int kReportNotWritten = 3;
