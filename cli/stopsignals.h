#pragma once

// While one lives, SIGINT and SIGTERM no longer end the process at once: the first one is
// noted, so that a run can stop between two rows and no file is left half-written. The handlers
// before it are restored when it goes. One at a time.
class StopSignals
{
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // The first signal received while this lived, or 0. Safe on any thread.
    static int Received();
    // The exit status a program stopped by that signal gives: 128 + its number.
    static int ExitStatus(int signal) { return 128 + signal; }
};
