#pragma once

#include "batch/progress.h"
#include "engine/processlog.h"

#include <cstdio>

// The command line's process log: one UTF-8 line per entry on `out`. With a `bar` stream (a
// terminal), a progress bar is kept on its last line, taken away while a log line is written
// so that the two never mix. The streams are not owned.
class ConsoleOutput : public ProcessLog
{
public:
    ConsoleOutput(std::FILE *out, std::FILE *bar);

    void Append(const QString &line) override;

    void ShowProgress(const ProgressState &progress);
    void ClearProgress();

private:
    std::FILE *m_out;
    std::FILE *m_bar;
    QByteArray m_shown; // the bar as last drawn; empty when none is shown
};
