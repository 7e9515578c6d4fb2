#pragma once

#include "batch/runsummary.h"
#include "cli/commandline.h"
#include "cli/consoleoutput.h"
#include "engine/compressoutcome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>

#include <cstdio>

// What the command line tells about each finished file and about the whole run, besides the log
// lines: a failure's reason, and the damage of a file read through it, on `err` always; with --json
// one object a file on `out`; unless quiet, each file's size change (or that it was kept) on a
// terminal and one closing summary. Lines go through the console, so that its progress bar is
// lifted around them.
class RunReport
{
    Q_DECLARE_TR_FUNCTIONS(RunReport)

public:
    struct Streams
    {
        std::FILE *out;
        std::FILE *err;
        bool errIsTerminal;
    };

    RunReport(const CommandLineOptions &options, ConsoleOutput &console, Streams streams);

    // Also writes the JSON objects to `stream` (--json-file), which is not owned.
    void WriteJsonTo(std::FILE *stream, const QString &name);

    void RowFinished(const QString &path, const CompressOutcome &outcome);
    // The closing summary, unless quiet; with JSON one summary object after the files' ones,
    // whatever the verbosity. Then the reason, if the report could not be written whole.
    void Finish(bool interrupted = false);

    // Standard output (when it carries anything) or the JSON file could not be written to.
    bool WriteFailed() const { return !writeFailure().isEmpty(); }

    // "corvane-compress: TEXT" on `err`, whatever the verbosity.
    void Warn(const QString &text);

private:
    void writeJson(const QString &path, const CompressOutcome &outcome);
    void writeJsonLine(const QJsonObject &object);
    void writeJsonSummary(bool interrupted);
    void writeSummary();
    QString writeFailure() const;

    const Verbosity m_verbosity;
    const bool m_json;
    const bool m_dryRun;
    ConsoleOutput &m_console;
    const Streams m_streams;
    std::FILE *m_jsonFile = nullptr;
    QString m_jsonFileName;
    QElapsedTimer m_run;
    RunSummary m_summary;
};

// The message for a failed file: its reason, and why a JPEG named otherwise than .jpg was read
// as a bitmap.
QString FailureMessage(const QString &path, const CompressOutcome &outcome);

// A name for the reason that scripts can match, whatever the language: "not-a-jpeg" ...
QString ReasonCode(FailureReason reason);
