/*
 * Turns the size, limit and coding options of the command line into fields of a CompressionJob.
 * SizeOptions gives the option objects to register with the parser; once the parser has run,
 * ApplySizeOptions looks the same objects up in it. Each value goes through a parser from
 * cli/sizevalues.h, and a value or combination that does not fit is thrown as a UsageError, which
 * ApplySizeOptions catches and returns as text. At most one size mode may be chosen, and the
 * warnings come last because they depend on the job already filled in.
 */
#include "cli/sizeoptions.h"

#include "cli/sizevalues.h"

#include <QCoreApplication>

#include <optional>

namespace {

// Exists to give tr() a translation context. The QT_TRANSLATE_NOOP calls below repeat its name,
// since a text is looked up by context and source text together.
class CommandLine
{
    Q_DECLARE_TR_FUNCTIONS(CommandLine)
};

// An option with a value name takes a value; those declared without one (no-enlarge, optimize,
// progressive) are plain flags.
const QCommandLineOption fitOption(QStringLiteral("fit"), {}, QStringLiteral("WxH"));
const QCommandLineOption longEdgeOption(QStringLiteral("long-edge"), {}, QStringLiteral("N"));
const QCommandLineOption shortEdgeOption(QStringLiteral("short-edge"), {}, QStringLiteral("N"));
const QCommandLineOption widthOnlyOption(QStringLiteral("width-only"), {}, QStringLiteral("W"));
const QCommandLineOption heightOnlyOption(QStringLiteral("height-only"), {}, QStringLiteral("H"));
const QCommandLineOption scaleOption(QStringLiteral("scale"), {}, QStringLiteral("P"));
const QCommandLineOption noEnlargeOption(QStringLiteral("no-enlarge"));
const QCommandLineOption maxSizeOption(QStringLiteral("max-size"), {}, QStringLiteral("SIZE"));
const QCommandLineOption minGainOption(QStringLiteral("min-gain"), {}, QStringLiteral("P"));
const QCommandLineOption optimizeOption(QStringLiteral("optimize"));
const QCommandLineOption progressiveOption(QStringLiteral("progressive"));

// Usage errors travel as this inside this file only.
struct UsageError
{
    QString message;
};

QString longName(const QCommandLineOption &option)
{
    return QStringLiteral("--") + option.names().last();
}

// Reads and converts the option's value, or throws. `form` is the untranslated description, marked
// with QT_TRANSLATE_NOOP where it is written and translated here only on failure. All three texts
// go into a single arg() call, so a "%1" typed by the user is not itself replaced.
template<typename Value>
Value valueOf(const QCommandLineParser &parser, const QCommandLineOption &option,
              std::optional<Value> (*parse)(QStringView), const char *form)
{
    const QString text = parser.value(option);
    if (const std::optional<Value> value = parse(text))
        return *value;
    throw UsageError{
        CommandLine::tr("%1: '%2' is not %3").arg(longName(option), text, CommandLine::tr(form))};
}

// Ties an option to the mode it selects. It holds a reference, so the option must outlive it, as
// the constants above do.
struct Mode
{
    const QCommandLineOption &option;
    ProportionalSize::Mode mode;
};

const Mode kModes[] = {
    {fitOption, ProportionalSize::Mode::Fit},
    {longEdgeOption, ProportionalSize::Mode::LongEdge},
    {shortEdgeOption, ProportionalSize::Mode::ShortEdge},
    {widthOnlyOption, ProportionalSize::Mode::Width},
    {heightOnlyOption, ProportionalSize::Mode::Height},
    {scaleOption, ProportionalSize::Mode::Scale},
};

// The one size mode given; --stretch and --keep-size count as modes too.
const Mode *chosenMode(const QCommandLineParser &parser)
{
    // Collects every mode given, in a fixed order and not that of the command line, so the error
    // names the first two of this list: --scale 50 --fit 10x10 --stretch reports --stretch and
    // --fit.
    QStringList given;
    for (const QString &other : {QStringLiteral("stretch"), QStringLiteral("keep-size")})
        if (parser.isSet(other))
            given.append(QStringLiteral("--") + other);
    const Mode *chosen = nullptr;
    for (const Mode &mode : kModes) {
        if (parser.isSet(mode.option)) {
            given.append(longName(mode.option));
            chosen = &mode;
        }
    }
    // Without a mode from kModes, `chosen` is null and nothing is thrown here, even with both
    // --stretch and --keep-size set.
    if (given.size() > 1 && chosen)
        throw UsageError{
            CommandLine::tr("%1 and %2 cannot be used together").arg(given[0], given[1])};
    return chosen;
}

ProportionalSize sizeFrom(const QCommandLineParser &parser)
{
    ProportionalSize size;
    const Mode *mode = chosenMode(parser);
    // No mode leaves the default size, and --no-enlarge is then not even recorded; warnAbout tells
    // the user so.
    if (!mode)
        return size;
    size.mode = mode->mode;
    size.noEnlarge = parser.isSet(noEnlargeOption);
    if (mode->mode == ProportionalSize::Mode::Fit) {
        size.box = valueOf(parser, fitOption, ParseBox,
                           QT_TRANSLATE_NOOP("CommandLine", "a size WxH of 1 to 65500 pixels"));
    } else if (mode->mode == ProportionalSize::Mode::Scale) {
        // A per cent in ten-thousandths is the same number as a factor in millionths: "50" gives
        // 500,000, which is 0.5. No conversion is needed.
        size.scaleMillionths =
            valueOf(parser, scaleOption, ParsePerCent,
                    QT_TRANSLATE_NOOP("CommandLine", "a per cent above 0 and up to 10000"));
        // ParsePerCent checks only the form, so "0" and overly large numbers get this far and are
        // refused here with the same message.
        if (size.scaleMillionths <= 0 || size.scaleMillionths > kMaxScaleMillionths)
            throw UsageError{CommandLine::tr("%1: '%2' is not %3")
                                 .arg(longName(scaleOption), parser.value(scaleOption),
                                      CommandLine::tr("a per cent above 0 and up to 10000"))};
    } else {
        size.length = valueOf(parser, mode->option, ParseSide,
                              QT_TRANSLATE_NOOP("CommandLine", "a side of 1 to 65500 pixels"));
    }
    return size;
}

double minGainFrom(const QCommandLineParser &parser)
{
    if (!parser.isSet(minGainOption))
        return 0;
    const char *form = QT_TRANSLATE_NOOP("CommandLine", "a per cent from 0 to below 100");
    const qint64 tenThousandths = valueOf(parser, minGainOption, ParsePerCent, form);
    // 100 per cent is 1,000,000 ten-thousandths and is refused; "12.5" arrives as 125,000 and is
    // returned as 12.5. A negative value needs no check, as ParsePerCent accepts no sign.
    if (tenThousandths >= qint64{100} * 10000)
        throw UsageError{
            CommandLine::tr("%1: '%2' is not %3")
                .arg(longName(minGainOption), parser.value(minGainOption), CommandLine::tr(form))};
    return double(tenThousandths) / 10000;
}

void warnAbout(const QCommandLineParser &parser, const CompressionJob &job, QStringList &warnings)
{
    // Looks at job.Resize, so it must run after sizeFrom has filled it.
    if (parser.isSet(noEnlargeOption) && !job.Resize.isSet())
        warnings.append(CommandLine::tr("--no-enlarge has no effect without --fit, --long-edge, "
                                        "--short-edge, --width-only, --height-only or --scale"));
}

} // namespace

QList<QCommandLineOption> SizeOptions()
{
    return {fitOption,        longEdgeOption, shortEdgeOption,  widthOnlyOption,
            heightOnlyOption, scaleOption,    noEnlargeOption,  maxSizeOption,
            minGainOption,    optimizeOption, progressiveOption};
}

QString ApplySizeOptions(const QCommandLineParser &parser, CompressionJob &job,
                         QStringList &warnings)
{
    // The fields are set one after another, so an error leaves the earlier ones changed: a bad
    // --max-size comes after Resize was stored. A job is complete only when the returned text is
    // empty.
    try {
        job.Resize = sizeFrom(parser);
        if (parser.isSet(maxSizeOption))
            job.MaxBytes =
                valueOf(parser, maxSizeOption, ParseByteSize,
                        QT_TRANSLATE_NOOP("CommandLine", "a size in bytes above 0 (200K, 1.5M)"));
        job.MinGain = minGainFrom(parser);
        // Only ever switched on here, so a true value set earlier stays. Even --min-gain 0
        // switches it on, since being given is what counts.
        job.OnlySmaller = job.OnlySmaller || parser.isSet(minGainOption);
        job.Optimize = parser.isSet(optimizeOption);
        job.Progressive = parser.isSet(progressiveOption);
        warnAbout(parser, job, warnings);
    } catch (const UsageError &error) {
        return error.message;
    }
    return {};
}
