#pragma once

#include "batch/batchrun.h"
#include "engine/textstamp.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks for. The size and quality texts are kept as given, so that the
// batch converts them exactly as it converts the window's fields.
struct CommandLineOptions
{
    BatchInputs inputs{QString::number(CompressionJob{}.Height),
                       QString::number(CompressionJob{}.Width),
                       QString::number(CompressionJob{}.Quality), !CompressionJob{}.NoBackup,
                       CompressionJob{}.KeepSize};
    std::optional<TextStamp> stamp; // set when --stamp-text is given
    QStringList targets;            // files and folders, in argument order
};

struct ParsedCommandLine
{
    enum class Outcome { Run, Help, UsageError };

    Outcome outcome = Outcome::UsageError;
    CommandLineOptions options; // for Run
    QString message;            // the help text, or what is wrong with the arguments
};

// Parses the arguments, the program name first. Never throws.
ParsedCommandLine ParseCommandLine(const QStringList &arguments);

QString CommandLineHelp();
