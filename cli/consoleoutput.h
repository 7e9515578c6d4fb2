#pragma once

#include "batch/progress.h"
#include "engine/processlog.h"

#include <QHash>

#include <cstdio>

// The command line's process log: one UTF-8 line per entry on `out`. With a `bar` stream (a
// terminal), a progress bar is kept on its last line, taken away while any line is written so
// that the two never mix. The streams are not owned.
class ConsoleOutput : public ProcessLog
{
public:
    ConsoleOutput(std::FILE *out, std::FILE *bar);

    // A log line.
    void Append(const QString &line) override;
    // Any other line on any stream, the bar lifted around it.
    void WriteLine(std::FILE *stream, const QString &line);

    // The error (errno) of the first line that could not be written to `stream`; 0: none.
    int WriteError(std::FILE *stream) const { return m_writeErrors.value(stream); }

    void ShowProgress(const ProgressState &progress);
    void ClearProgress();

private:
    std::FILE *m_out;
    std::FILE *m_bar;
    QByteArray m_shown; // the bar as last drawn; empty when none is shown
    QHash<std::FILE *, int> m_writeErrors;
};
