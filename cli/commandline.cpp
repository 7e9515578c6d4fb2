/*
 * Turns the program's argument list into a ParsedCommandLine: either settings to run with, a help
 * or version text, or a message about what is wrong. ParseCommandLine registers the options, lets
 * Qt split the arguments, answers help and version, and then has optionsFrom build the settings
 * through one helper for each concern. The helpers read the same filled parser and throw
 * UsageError at the first bad value; ParseCommandLine catches it and keeps its message.
 * Combinations that are merely pointless become warnings instead and do not stop the run. The
 * option constants below are shared by registration and reading, so an option has to be both
 * registered and read to take effect.
 */
#include "cli/commandline.h"

#include "cli/sizeoptions.h"
#include "common/filename.h"
#include "common/integertext.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace {

// Has no state; it exists to give the free functions here a tr(). Its name is the translation
// context, so renaming it would detach existing translations of these messages.
class CommandLine
{
    Q_DECLARE_TR_FUNCTIONS(CommandLine)
};

// A third argument names the option's value and thereby makes Qt expect one; an option without it
// is a plain flag. The descriptions are left empty because the help text comes from
// CommandLineHelp(), not from Qt's parser.
const QCommandLineOption widthOption(QStringLiteral("width"), {}, QStringLiteral("W"));
const QCommandLineOption heightOption(QStringLiteral("height"), {}, QStringLiteral("H"));
const QCommandLineOption qualityOption(QStringLiteral("quality"), {}, QStringLiteral("Q"));
const QCommandLineOption noBackupOption(QStringLiteral("no-backup"));
const QCommandLineOption keepSizeOption(QStringLiteral("keep-size"));
const QCommandLineOption stretchOption(QStringLiteral("stretch"));
const QCommandLineOption stampTextOption(QStringLiteral("stamp-text"), {}, QStringLiteral("T"));
const QCommandLineOption stampXOption(QStringLiteral("stamp-x"), {}, QStringLiteral("X"));
const QCommandLineOption stampYOption(QStringLiteral("stamp-y"), {}, QStringLiteral("Y"));
const QCommandLineOption stampSizeOption(QStringLiteral("stamp-size"), {}, QStringLiteral("S"));
const QCommandLineOption stampColorOption(QStringLiteral("stamp-color"), {},
                                          QStringLiteral("#RRGGBB"));
const QCommandLineOption filesFromOption(QStringLiteral("files-from"), {}, QStringLiteral("FILE"));
// Where an option has a short and a long name, the long one stands last: longName() depends on
// that order.
const QCommandLineOption nulOption(QStringList{QStringLiteral("0"), QStringLiteral("null")});
const QCommandLineOption outputDirOption(QStringList{QStringLiteral("o"),
                                                     QStringLiteral("output-dir")},
                                         {}, QStringLiteral("DIR"));
const QCommandLineOption overwriteOption(QStringLiteral("overwrite"));
const QCommandLineOption dryRunOption(QStringList{QStringLiteral("n"), QStringLiteral("dry-run")});
const QCommandLineOption onlySmallerOption(QStringLiteral("only-smaller"));
const QCommandLineOption preserveTimesOption(QStringList{QStringLiteral("p"),
                                                         QStringLiteral("preserve-times")});
const QCommandLineOption quietOption(QStringList{QStringLiteral("q"), QStringLiteral("quiet")});
const QCommandLineOption jsonOption(QStringLiteral("json"));
const QCommandLineOption jobsOption(QStringList{QStringLiteral("j"), QStringLiteral("jobs")}, {},
                                    QStringLiteral("N"));
const QCommandLineOption shardOption(QStringLiteral("shard"), {}, QStringLiteral("I/N"));
const QCommandLineOption skipExistingOption(QStringLiteral("skip-existing"));
const QCommandLineOption noPreserveRootOption(QStringLiteral("no-preserve-root"));
const QCommandLineOption jsonFileOption(QStringLiteral("json-file"), {}, QStringLiteral("FILE"));
const QCommandLineOption keepOption(QStringLiteral("keep"), {}, QStringLiteral("LIST"));
const QCommandLineOption stripLocationOption(QStringLiteral("strip-location"));
const QCommandLineOption stripAllOption(QStringLiteral("strip-all"));
const QCommandLineOption stripIccOption(QStringLiteral("strip-icc"));
const QCommandLineOption formatsOption(QStringLiteral("formats"), {}, QStringLiteral("LIST"));
const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
const QCommandLineOption versionOption(QStringList{QStringLiteral("V"), QStringLiteral("version")});

// Both quality bounds are inclusive: 1 and 100 are accepted, 0 and 101 are usage errors.
constexpr int MinQuality = 1;
constexpr int MaxQuality = 100;

// Usage errors travel as this inside the parser only.
struct UsageError
{
    // Already translated and complete, since it becomes ParsedCommandLine::message unchanged.
    QString message;
};

// Must run before parse(). An option missing from these lists is reported as unknown when a user
// gives it, and asking the parser about it yields only "not set" and a Qt warning.
void addOptions(QCommandLineParser &parser)
{
    // -qn is -q -n, and -oDIR is -o DIR, as in other Unix tools.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    for (const QCommandLineOption &option :
         {widthOption,       heightOption,        qualityOption,    noBackupOption,
          keepSizeOption,    stretchOption,       stampTextOption,  stampXOption,
          stampYOption,      stampSizeOption,     stampColorOption, filesFromOption,
          nulOption,         outputDirOption,     overwriteOption,  dryRunOption,
          onlySmallerOption, preserveTimesOption, quietOption,      jsonOption,
          jobsOption,        helpOption,          versionOption,    formatsOption})
        parser.addOption(option);
    for (const QCommandLineOption &option :
         {shardOption, skipExistingOption, jsonFileOption, noPreserveRootOption})
        parser.addOption(option);
    for (const QCommandLineOption &option :
         {keepOption, stripLocationOption, stripAllOption, stripIccOption})
        parser.addOption(option);
    // ApplySizeOptions() is handed the same parser later, in optionsFrom().
    parser.addOptions(SizeOptions());
}

QString longName(const QCommandLineOption &option)
{
    // Takes the last name, so {"j", "jobs"} gives "--jobs" even if the user typed -j. An option
    // with a single name gives that one.
    return QStringLiteral("--") + option.names().last();
}

// An option's integer; a text that is not one is a usage error naming the option.
int integerOf(const QCommandLineParser &parser, const QCommandLineOption &option, int fallback)
{
    // The fallback is returned as it is, with no check here.
    if (!parser.isSet(option))
        return fallback;
    // If the option was given several times, Qt returns the last value.
    const QString text = parser.value(option);
    if (const std::optional<std::int32_t> value = ParseInteger(text))
        return *value;
    // Both texts go into one arg() call so that a "%1" or "%2" typed by the user is not itself
    // replaced, as could happen with chained calls.
    throw UsageError{
        CommandLine::tr("%1: '%2' is not a valid integer value").arg(longName(option), text)};
}

// Reads an integer and demands least <= value <= most. The fallback goes through the same check,
// so a caller whose default lies outside the range must test isSet() first, as jobsFrom() does.
int integerWithin(const QCommandLineParser &parser, const QCommandLineOption &option, int fallback,
                  int least, int most)
{
    const int value = integerOf(parser, option, fallback);
    if (value < least || value > most)
        throw UsageError{CommandLine::tr("%1: %2 is outside %3 to %4")
                             .arg(longName(option))
                             .arg(value)
                             .arg(least)
                             .arg(most)};
    return value;
}

QRgb stampColour(const QCommandLineParser &parser)
{
    // Opaque red when no colour is given.
    if (!parser.isSet(stampColorOption))
        return qRgb(255, 0, 0);
    const QString text = parser.value(stampColorOption);
    // The pattern is checked first so that the hexadecimal conversions below cannot fail and need
    // no success flag.
    static const QRegularExpression form(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!form.match(text).hasMatch())
        throw UsageError{CommandLine::tr("%1: '%2' is not a colour of the form #RRGGBB")
                             .arg(longName(stampColorOption), text)};
    // Two digits for each channel after the "#": "#FF8000" gives FF = 255 red, 80 = 128 green and
    // 00 = 0 blue.
    return qRgb(text.mid(1, 2).toInt(nullptr, 16), text.mid(3, 2).toInt(nullptr, 16),
                text.mid(5, 2).toInt(nullptr, 16));
}

// The stamp is placed and sized in whole pixels and points, so its numbers are integers.
std::optional<TextStamp> stampFrom(const QCommandLineParser &parser)
{
    TextStamp stamp;
    stamp.text = parser.value(stampTextOption);
    // The numbers and the colour are read before the test for --stamp-text, so a malformed
    // --stamp-x is an error even when no stamp is asked for. Well-formed ones without a text only
    // earn a warning in warningsFor().
    stamp.x = integerOf(parser, stampXOption, 0);
    stamp.y = integerOf(parser, stampYOption, 0);
    stamp.size = integerOf(parser, stampSizeOption, 20);
    stamp.colour = stampColour(parser);
    stamp.dpi = 96;
    // Tests whether the option was given, not whether its text is non-empty: an empty --stamp-text
    // still returns a stamp.
    if (!parser.isSet(stampTextOption))
        return std::nullopt;
    return stamp;
}

bool anySet(const QCommandLineParser &parser, std::initializer_list<QCommandLineOption> options)
{
    return std::any_of(options.begin(), options.end(),
                       [&](const QCommandLineOption &option) { return parser.isSet(option); });
}

// The metadata kinds of a --keep list, by the names people know them by.
unsigned keptKinds(const QString &list)
{
    static const std::pair<QString, unsigned> names[] = {{QStringLiteral("exif"), KeepExif},
                                                         {QStringLiteral("xmp"), KeepXmp},
                                                         {QStringLiteral("iptc"), KeepIptc},
                                                         {QStringLiteral("icc"), KeepIcc},
                                                         {QStringLiteral("com"), KeepComments}};
    // Starting from no kinds means that a list without names, such as ",", keeps no metadata at
    // all.
    unsigned kinds = 0;
    // Empty parts are dropped, so "exif,,icc" is accepted. A part of blanks alone is not empty at
    // this point; it is trimmed to nothing afterwards and rejected as an unknown name.
    for (const QString &given : list.split(u',', Qt::SkipEmptyParts)) {
        const QString name = given.trimmed();
        const auto found =
            std::find_if(std::begin(names), std::end(names), [&name](const auto &kind) {
                return name.compare(kind.first, Qt::CaseInsensitive) == 0;
            });
        if (found == std::end(names))
            throw UsageError{CommandLine::tr("%1: '%2' is none of exif, xmp, iptc, icc, com")
                                 .arg(longName(keepOption), name)};
        // Or-ing makes order and repetition irrelevant: "icc,exif,icc" equals "exif,icc".
        kinds |= found->second;
    }
    return kinds;
}

// Writes the job's metadata mask in steps that build on one another; with none of the options
// given, the job's own default mask stays.
void setMetadata(const QCommandLineParser &parser, CompressionJob &job)
{
    // Both options assign the whole mask, so together the later assignment would silently discard
    // the --keep list.
    if (parser.isSet(keepOption) && parser.isSet(stripAllOption))
        throw UsageError{CommandLine::tr("--keep and --strip-all cannot be used together")};
    if (parser.isSet(keepOption))
        job.KeepMetadata = keptKinds(parser.value(keepOption));
    // The colour profile survives --strip-all; dropping it as well takes --strip-icc.
    if (parser.isSet(stripAllOption))
        job.KeepMetadata = KeepIcc;
    // Has to follow both assignments, because it removes one bit from whatever they left: "--keep
    // exif,icc --strip-icc" ends with KeepExif, and "--strip-all --strip-icc" ends with 0.
    if (parser.isSet(stripIccOption))
        job.KeepMetadata &= ~unsigned{KeepIcc};
    job.StripLocation = parser.isSet(stripLocationOption);
}

// Builds the job from its default values, each replaced only where an option says so; the defaults
// therefore act as the fallbacks of the range checks.
CompressionJob jobFrom(const QCommandLineParser &parser)
{
    if (parser.isSet(keepSizeOption) && parser.isSet(stretchOption))
        throw UsageError{CommandLine::tr("--keep-size and --stretch cannot be used together")};
    CompressionJob job;
    // Keeping the size is the default, so --keep-size changes nothing by itself; it only conflicts
    // with --stretch.
    job.KeepSize = !parser.isSet(stretchOption);
    // A side below 1 would fail every file; beyond that the engine's pixel limit decides.
    // Unused sides are only read.
    const int least = job.KeepSize ? std::numeric_limits<int>::min() : 1;
    constexpr int most = std::numeric_limits<int>::max();
    // With --stretch, "--width 0" is refused as outside 1 to 2147483647. Without it the lower
    // bound is the smallest int, so the same value passes and warningsFor() says that it has no
    // effect.
    job.Width = integerWithin(parser, widthOption, job.Width, least, most);
    job.Height = integerWithin(parser, heightOption, job.Height, least, most);
    job.Quality = integerWithin(parser, qualityOption, job.Quality, MinQuality, MaxQuality);
    job.NoBackup = parser.isSet(noBackupOption);
    job.Overwrite = parser.isSet(overwriteOption);
    job.DryRun = parser.isSet(dryRunOption);
    job.OnlySmaller = parser.isSet(onlySmallerOption);
    job.PreserveTimes = parser.isSet(preserveTimesOption);
    job.SkipExisting = parser.isSet(skipExistingOption);
    // In place the picture is its own result: "done" could never be told from "to do".
    if (job.SkipExisting && !parser.isSet(outputDirOption))
        throw UsageError{CommandLine::tr("--skip-existing needs --output-dir")};
    setMetadata(parser, job);
    return job;
}

// Collects options that are valid but idle because the option they depend on is absent. Nothing
// here throws.
QStringList warningsFor(const QCommandLineParser &parser)
{
    QStringList warnings;
    if (!parser.isSet(stretchOption) && anySet(parser, {widthOption, heightOption}))
        warnings.append(CommandLine::tr(
            "--width and --height have no effect without --stretch: each picture keeps its size"));
    if (!parser.isSet(stampTextOption) &&
        anySet(parser, {stampXOption, stampYOption, stampSizeOption, stampColorOption}))
        warnings.append(CommandLine::tr("the --stamp options have no effect without --stamp-text"));
    if (parser.isSet(nulOption) && !parser.isSet(filesFromOption))
        warnings.append(CommandLine::tr("--null has no effect without --files-from"));
    if (parser.isSet(overwriteOption) && !parser.isSet(outputDirOption))
        warnings.append(CommandLine::tr("--overwrite has no effect without --output-dir"));
    return warnings;
}

// A folder that is there or can be made; an existing entry of another kind is a usage error
// before any file is read.
QString outputDirFrom(const QCommandLineParser &parser)
{
    if (!parser.isSet(outputDirOption))
        return {};
    const QString folder = parser.value(outputDirOption);
    struct stat info = {};
    // An empty name must be refused because an empty outputDir means "in place": passing it on
    // would rewrite the sources. A name that cannot be looked up is let through, and no folder is
    // created here.
    if (folder.isEmpty() || (StatFileName(folder, info) && !S_ISDIR(info.st_mode)))
        throw UsageError{CommandLine::tr("%1: '%2' is not a folder")
                             .arg(longName(outputDirOption), DisplayFileName(folder))};
    return folder;
}

QList<PictureFormat> formatsFrom(const QCommandLineParser &parser)
{
    if (!parser.isSet(formatsOption))
        return {};
    // Receives the name that ParseFormatList() did not recognise, for the message.
    QString unknown;
    const std::optional<QList<PictureFormat>> formats =
        ParseFormatList(parser.value(formatsOption), &unknown);
    if (!formats)
        throw UsageError{CommandLine::tr("%1: unknown format '%2' (png, webp, tiff, heic or all)")
                             .arg(longName(formatsOption), unknown)};
    return *formats;
}

// Threads start only as rows need them; a thousand are more than any machine here has.
int jobsFrom(const QCommandLineParser &parser)
{
    // The isSet() test is needed because the default 0, one file a processor, lies outside the
    // accepted 1 to kMaxJobs and would fail the range check.
    return parser.isSet(jobsOption) ? integerWithin(parser, jobsOption, 0, 1, kMaxJobs) : 0;
}

Shard shardFrom(const QCommandLineParser &parser)
{
    // Without the option the default Shard is used.
    if (!parser.isSet(shardOption))
        return {};
    const QString text = parser.value(shardOption);
    if (const std::optional<Shard> shard = ParseShard(text))
        return *shard;
    throw UsageError{CommandLine::tr("%1: '%2' is not of the form I/N with 1 <= I <= N")
                         .arg(longName(shardOption), text)};
}

QString jsonFileFrom(const QCommandLineParser &parser)
{
    const QString name = parser.value(jsonFileOption);
    // An empty name already means "no JSON file" to the rest of the program, so an explicitly
    // empty one is refused instead of being quietly ignored.
    if (parser.isSet(jsonFileOption) && name.isEmpty())
        throw UsageError{CommandLine::tr("%1: no file name given").arg(longName(jsonFileOption))};
    return name;
}

// "-" alone: one picture through a pipe. What names, lists or writes files has no place there.
bool filterFrom(const QCommandLineParser &parser)
{
    // Only positional arguments count: in "--files-from -" the dash is that option's value and
    // does not turn on filter mode.
    const QStringList targets = parser.positionalArguments();
    if (!targets.contains(QStringLiteral("-")))
        return false;
    // "- a.jpg" has two targets and is refused, as is a dash combined with a list of further
    // names.
    if (targets.size() > 1 || parser.isSet(filesFromOption))
        throw UsageError{CommandLine::tr("- (standard input) must be the only FILE")};
    for (const QCommandLineOption &option :
         {outputDirOption, overwriteOption, dryRunOption, preserveTimesOption, skipExistingOption,
          shardOption, jsonOption, jsonFileOption, nulOption})
        if (parser.isSet(option))
            throw UsageError{
                CommandLine::tr("%1 cannot be used with - (standard input)").arg(longName(option))};
    return true;
}

// Gathers every setting. Since each helper throws at its first problem, the order of the calls
// decides which of several mistakes the user is told about.
CommandLineOptions optionsFrom(const QCommandLineParser &parser)
{
    CommandLineOptions options;
    options.job = jobFrom(parser);
    options.stamp = stampFrom(parser);
    options.jobs = jobsFrom(parser);
    options.formats = formatsFrom(parser);
    options.targets = parser.positionalArguments();
    options.filesFrom = parser.value(filesFromOption);
    options.nulSeparated = parser.isSet(nulOption);
    options.outputDir = outputDirFrom(parser);
    options.verbosity = parser.isSet(quietOption) ? Verbosity::Quiet : Verbosity::Normal;
    options.json = parser.isSet(jsonOption);
    options.shard = shardFrom(parser);
    options.jsonFile = jsonFileFrom(parser);
    options.filter = filterFrom(parser);
    options.preserveRoot = !parser.isSet(noPreserveRootOption);
    options.warnings = warningsFor(parser);
    // Needs the job and the warnings already filled in, because it works on both; assigning either
    // one after this call would discard what it put there.
    if (const QString error = ApplySizeOptions(parser, options.job, options.warnings);
        !error.isEmpty())
        throw UsageError{error};
    // Comes last, so "--quality 0" without a file is reported as a bad quality, not as a missing
    // target. --files-from counts as a source of targets.
    if (options.targets.isEmpty() && !parser.isSet(filesFromOption))
        throw UsageError{CommandLine::tr("no FILE or FOLDER given")};
    return options;
}

// Qt's parser words its errors in English; they are said again here in the program's words, so
// that they follow its translation. An error of another form is passed on as Qt wrote it.
QString parserError(const QCommandLineParser &parser)
{
    // Unknown options are taken from the parser's own list, which needs no matching of error text.
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.size() == 1)
        return CommandLine::tr("Unknown option '%1'.").arg(unknown.first());
    if (unknown.size() > 1)
        return CommandLine::tr("Unknown options: %1.").arg(unknown.join(QStringLiteral(", ")));
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.*)'\\.$"));
    static const QRegularExpression unexpected(
        QStringLiteral("^Unexpected value after '(.*)'\\.$"));
    // For "--json=1" Qt reports an unexpected value after '--json'; the second pattern captures
    // the option name, which is put into the translated sentence.
    const QString text = parser.errorText();
    if (const QRegularExpressionMatch match = missing.match(text); match.hasMatch())
        return CommandLine::tr("Missing value after '%1'.").arg(match.captured(1));
    if (const QRegularExpressionMatch match = unexpected.match(text); match.hasMatch())
        return CommandLine::tr("Unexpected value after '%1'.").arg(match.captured(1));
    return text;
}

} // namespace

// The outcome starts as UsageError, so the failing paths only have to fill in the message.
ParsedCommandLine ParseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    addOptions(parser);
    ParsedCommandLine parsed;
    // parse() merely reports failure, whereas Qt's process() would print and end the program
    // itself.
    if (!parser.parse(arguments)) {
        parsed.message = parserError(parser);
        return parsed;
    }
    // Help and version are answered before any value is checked, so "--help --quality 0" still
    // shows the help. An error from parse() comes first, though, and help wins over version.
    if (parser.isSet(helpOption)) {
        parsed.outcome = ParsedCommandLine::Outcome::Help;
        parsed.message = CommandLineHelp();
        return parsed;
    }
    if (parser.isSet(versionOption)) {
        parsed.outcome = ParsedCommandLine::Outcome::Version;
        parsed.message = CommandLineVersion();
        return parsed;
    }
    try {
        // If optionsFrom() throws, neither this assignment nor the next takes place: the options
        // keep their defaults and the outcome stays UsageError.
        parsed.options = optionsFrom(parser);
        parsed.outcome = ParsedCommandLine::Outcome::Run;
    } catch (const UsageError &error) {
        parsed.message = error.message;
    }
    return parsed;
}

QString CommandLineVersion()
{
    // CORVANE_VERSION must be a string literal, as it is joined to its neighbours at compile time.
    return QStringLiteral("corvane-compress " CORVANE_VERSION "\n");
}
