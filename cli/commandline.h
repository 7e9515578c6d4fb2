#pragma once

#include "cli/shard.h"
#include "common/compressionjob.h"
#include "common/pictureformat.h"
#include "engine/textstamp.h"

#include <QString>
#include <QStringList>

#include <optional>

// How much the run tells besides its results.
enum class Verbosity {
    Normal, // log lines, progress, per-file changes on a terminal, the closing summary
    Quiet,  // errors and warnings only
};

// What the command line asks for.
struct CommandLineOptions
{
    CompressionJob job;             // the window's start values unless an option says otherwise
    std::optional<TextStamp> stamp; // set when --stamp-text is given
    QStringList targets;            // files and folders, in argument order
    QString filesFrom;         // a file naming more targets ("-": standard input); may be empty
    bool nulSeparated = false; // filesFrom holds NUL-terminated names instead of lines
    QString outputDir;         // results go below it, the sources untouched; empty: in place
    Verbosity verbosity = Verbosity::Normal;
    bool json = false;        // one JSON object a file on standard output instead of the log lines
    QStringList warnings;     // about the options themselves, to be shown before the run
    int jobs = 0;             // files at once; 0: one a processor the process may run on
    Shard shard;              // the share of the listed files this process takes
    QString jsonFile;         // also writes the JSON objects there, the log staying; may be empty
    bool filter = false;      // the one target is "-": standard input to standard output
    bool preserveRoot = true; // a folder argument that is "/" is refused
    QList<PictureFormat> formats; // what folder scans add after .jpg and .bmp (--formats)
};

// The most files --jobs takes at once.
inline constexpr int kMaxJobs = 1024;

struct ParsedCommandLine
{
    enum class Outcome { Run, Help, Version, UsageError };

    Outcome outcome = Outcome::UsageError;
    CommandLineOptions options; // for Run
    QString message;            // the help or version text, or what is wrong with the arguments
};

// Parses the arguments, the program name first. Never throws.
ParsedCommandLine ParseCommandLine(const QStringList &arguments);

QString CommandLineHelp();
QString CommandLineVersion();
