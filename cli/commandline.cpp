#include "cli/commandline.h"

#include "common/error.h"
#include "common/integertext.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <functional>
#include <utility>

namespace {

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
const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});

// Usage errors travel as this inside the parser only.
struct UsageError
{
    QString message;
};

void addOptions(QCommandLineParser &parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const QCommandLineOption &option :
         {widthOption, heightOption, qualityOption, noBackupOption, keepSizeOption, stretchOption,
          stampTextOption, stampXOption, stampYOption, stampSizeOption, stampColorOption,
          helpOption})
        parser.addOption(option);
}

// Runs a conversion of an option's text; its ConversionError becomes a usage error naming the
// option.
int convertedFor(const QCommandLineOption &option, const std::function<int()> &convert)
{
    try {
        return convert();
    } catch (const ConversionError &error) {
        throw UsageError{QStringLiteral("--%1: %2").arg(option.names().first(), error.message())};
    }
}

// The stamp is placed and sized in whole pixels and points, so its numbers are integers.
int stampNumber(const QCommandLineParser &parser, const QCommandLineOption &option, int fallback)
{
    if (!parser.isSet(option))
        return fallback;
    return convertedFor(option, [&] { return StrToInt(parser.value(option)); });
}

QColor stampColour(const QCommandLineParser &parser)
{
    if (!parser.isSet(stampColorOption))
        return Qt::red;
    const QString text = parser.value(stampColorOption);
    static const QRegularExpression form(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!form.match(text).hasMatch())
        throw UsageError{
            QStringLiteral("--stamp-color: '%1' is not a colour of the form #RRGGBB").arg(text)};
    return QColor(text);
}

std::optional<TextStamp> stampFrom(const QCommandLineParser &parser)
{
    TextStamp stamp;
    stamp.text = parser.value(stampTextOption);
    stamp.x = stampNumber(parser, stampXOption, 0);
    stamp.y = stampNumber(parser, stampYOption, 0);
    stamp.size = stampNumber(parser, stampSizeOption, 20);
    stamp.colour = stampColour(parser);
    stamp.dpi = 96;
    if (!parser.isSet(stampTextOption))
        return std::nullopt;
    return stamp;
}

QString textOf(const QCommandLineParser &parser, const QCommandLineOption &option,
               const QString &fallback)
{
    return parser.isSet(option) ? parser.value(option) : fallback;
}

// The texts are checked the way the batch will convert them, so that a bad one is a usage
// error before anything is logged.
void checkJobTexts(const BatchInputs &inputs)
{
    const std::pair<const QCommandLineOption &, QString> texts[] = {
        {heightOption, inputs.heightText},
        {widthOption, inputs.widthText},
        {qualityOption, inputs.qualityText}};
    // Captured by name: clang 14 cannot capture a structured binding.
    for (const auto &[option, text] : texts)
        convertedFor(option, [&text = text] {
            return BuildJob({text, {}, {}, true, true}).Height;
        });
}

CommandLineOptions optionsFrom(const QCommandLineParser &parser)
{
    if (parser.isSet(keepSizeOption) && parser.isSet(stretchOption))
        throw UsageError{QStringLiteral("--keep-size and --stretch cannot be used together")};
    CommandLineOptions options;
    options.inputs.heightText = textOf(parser, heightOption, options.inputs.heightText);
    options.inputs.widthText = textOf(parser, widthOption, options.inputs.widthText);
    options.inputs.qualityText = textOf(parser, qualityOption, options.inputs.qualityText);
    options.inputs.backupTicked = !parser.isSet(noBackupOption);
    options.inputs.keepSizeTicked = !parser.isSet(stretchOption);
    checkJobTexts(options.inputs);
    options.stamp = stampFrom(parser);
    options.targets = parser.positionalArguments();
    if (options.targets.isEmpty())
        throw UsageError{QStringLiteral("no FILE or FOLDER given")};
    return options;
}

} // namespace

ParsedCommandLine ParseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    addOptions(parser);
    ParsedCommandLine parsed;
    if (!parser.parse(arguments)) {
        parsed.message = parser.errorText();
        return parsed;
    }
    if (parser.isSet(helpOption)) {
        parsed.outcome = ParsedCommandLine::Outcome::Help;
        parsed.message = CommandLineHelp();
        return parsed;
    }
    try {
        parsed.options = optionsFrom(parser);
        parsed.outcome = ParsedCommandLine::Outcome::Run;
    } catch (const UsageError &error) {
        parsed.message = error.message;
    }
    return parsed;
}

QString CommandLineHelp()
{
    constexpr CompressionJob defaults;
    return QStringLiteral(
               "Usage: corvane-compress [OPTION]... FILE|FOLDER...\n"
               "Re-encode JPEG and BMP pictures in place as JPEG.\n"
               "\n"
               "A FILE argument adds that file; a FOLDER argument adds every .jpg file of its "
               "tree,\n"
               "then every .bmp file. Files whose name ends in .jpg (any case) are read as JPEG,\n"
               "all others as Windows bitmaps; the result is JPEG data under the file's own name.\n"
               "Each file is logged on standard output; a progress bar is drawn on standard error\n"
               "when it is a terminal.\n"
               "\n"
               "Options:\n"
               "  --width W            target width in pixels when stretching (default %1)\n"
               "  --height H           target height in pixels when stretching (default %2)\n"
               "  --quality Q          JPEG quality, taken modulo 256 (default %3)\n"
               "  --no-backup          do not keep the original as FILE.bak (default: keep it,\n"
               "                       written once and never overwritten)\n"
               "  --keep-size          keep each picture's own size (the default)\n"
               "  --stretch            stretch each picture to W x H, proportions not kept\n"
               "  --stamp-text T       write the line of text T onto every picture\n"
               "  --stamp-x X          left edge of the text in pixels (default 0)\n"
               "  --stamp-y Y          top edge of the text in pixels (default 0)\n"
               "  --stamp-size S       font size in points at 96 dpi (default 20)\n"
               "  --stamp-color #RRGGBB  colour of the text (default #FF0000, red)\n"
               "  -h, --help           show this help and exit\n"
               "\n"
               "W, H, Q, X, Y and S are 32-bit integers (decimal, or hexadecimal after $ or 0x).\n"
               "\n"
               "Exit status: 0 when every file succeeded, 1 when any failed, 2 for a usage "
               "error.\n")
        .arg(defaults.Width)
        .arg(defaults.Height)
        .arg(defaults.Quality);
}
