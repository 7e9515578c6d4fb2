/*
 * Turns the outcome of each finished file into text lines and JSON objects, and adds it to the
 * totals for a closing summary. RowFinished does this file by file; Finish then writes the totals
 * and last asks the console whether a write has failed. The console is shared by all of these
 * lines, and it remembers the write errors, so nothing here checks a write itself. WriteJsonTo has
 * to come before the first RowFinished if the JSON file is to hold every object.
 */
#include "cli/runreport.h"

#include "batch/outcometext.h"
#include "common/asciicase.h"
#include "common/filename.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace {

// A negative number means the value is not known and becomes JSON null; 0 is a real value and
// stays 0.
QJsonValue knownOrNull(qint64 value)
{
    return value < 0 ? QJsonValue() : QJsonValue(value);
}

// QSize counts as empty when either side is 0 or less, so width and height turn null together: for
// 0 x 600 the height is null too, not 600.
QJsonValue sideOrNull(const QSize &size, int side)
{
    return size.isEmpty() ? QJsonValue() : QJsonValue(side);
}

// A JPEG that was read as a bitmap because of its name: one named as people often name JPEGs
// (.jpeg, .jpe, .jfif), or one the engine found to hold JPEG data (a bitmap compressed before,
// say). The content only explains the failure; it never chooses how a file is read.
bool jpegReadAsBitmap(const QString &path, const CompressOutcome &outcome)
{
    // The suffix is what follows the last dot, without it: "a.b.JPEG" gives "JPEG", which matches
    // "jpeg" since case is ignored.
    const QString suffix = QFileInfo(path).suffix();
    for (const char *other : {"jpeg", "jpe", "jfif"})
        if (SameIgnoringAsciiCase(suffix, QString::fromLatin1(other)))
            return true;
    return outcome.jpegData;
}

// The order of the tests decides where flags overlap: a failure outranks both others, and an
// outcome with both alreadyDone and kept set reads "already-done".
QString statusOf(const CompressOutcome &outcome)
{
    if (!outcome.ok())
        return QStringLiteral("failed");
    if (outcome.alreadyDone)
        return QStringLiteral("already-done");
    return outcome.kept ? QStringLiteral("kept") : QStringLiteral("compressed");
}

QString outcomeMessage(const QString &path, const CompressOutcome &outcome)
{
    return outcome.ok() ? OutcomeText(outcome) : FailureMessage(path, outcome);
}

} // namespace

RunReport::RunReport(const CommandLineOptions &options, ConsoleOutput &console, Streams streams)
    : m_verbosity(options.verbosity)
    , m_json(options.json)
    , m_dryRun(options.job.DryRun)
    , m_console(console)
    , m_streams(streams)
{
    // The clock runs from construction, so the time in both summaries also covers whatever the
    // caller does between creating the report and the first file.
    m_run.start();
}

void RunReport::WriteJsonTo(std::FILE *stream, const QString &name)
{
    m_jsonFile = stream;
    m_jsonFileName = name;
}

void RunReport::RowFinished(const QString &path, const CompressOutcome &outcome)
{
    m_summary.Add(outcome);
    writeJson(path, outcome);
    const QString shown = DisplayFileName(path);
    // A file gets at most one text line. Failures and warnings take the branches that ignore
    // verbosity, which leaves the last branch to files that went through without either, and only
    // on a terminal.
    if (!outcome.ok())
        Warn(shown + QStringLiteral(": ") + FailureMessage(path, outcome));
    else if (outcome.warnings > 0 ||
             outcome.firstFrameOnly) // shown also when quiet, with the change
        Warn(shown + QStringLiteral(": ") + OutcomeText(outcome));
    else if (m_verbosity == Verbosity::Normal && m_streams.errIsTerminal)
        m_console.WriteLine(m_streams.err, shown + QStringLiteral(": ") + OutcomeText(outcome));
}

void RunReport::Finish(bool interrupted)
{
    writeJsonSummary(interrupted);
    if (m_verbosity == Verbosity::Normal)
        writeSummary();
    // Asked after the summaries are written, so that an error met while writing the JSON summary
    // is reported as well.
    if (const QString failure = writeFailure(); !failure.isEmpty())
        Warn(failure);
}

void RunReport::writeSummary()
{
    m_console.WriteLine(m_streams.err, m_summary.Text(m_run.elapsed(), m_dryRun));
}

void RunReport::Warn(const QString &text)
{
    m_console.WriteLine(m_streams.err, QStringLiteral("corvane-compress: ") + text);
}

void RunReport::writeJson(const QString &path, const CompressOutcome &outcome)
{
    if (!m_json && !m_jsonFile)
        return;
    // The message is null only for a file compressed with nothing to remark on; one that failed,
    // was kept, had warnings or gave only its first frame carries text. QJsonObject sorts its
    // keys, so the order here is not the order in the output.
    const QJsonObject object{
        {QStringLiteral("path"), DisplayFileName(path)},
        {QStringLiteral("status"), statusOf(outcome)},
        {QStringLiteral("reason"), outcome.ok() ? QJsonValue() : ReasonCode(outcome.reason)},
        {QStringLiteral("message"),
         outcome.ok() && !outcome.kept && outcome.warnings == 0 && !outcome.firstFrameOnly
             ? QJsonValue()
             : QJsonValue(outcomeMessage(path, outcome))},
        {QStringLiteral("bytes_before"), knownOrNull(outcome.bytesBefore)},
        {QStringLiteral("bytes_after"), knownOrNull(outcome.bytesAfter)},
        {QStringLiteral("width_in"), sideOrNull(outcome.sizeIn, outcome.sizeIn.width())},
        {QStringLiteral("height_in"), sideOrNull(outcome.sizeIn, outcome.sizeIn.height())},
        {QStringLiteral("width_out"), sideOrNull(outcome.sizeOut, outcome.sizeOut.width())},
        {QStringLiteral("height_out"), sideOrNull(outcome.sizeOut, outcome.sizeOut.height())},
        {QStringLiteral("warnings"), outcome.warnings},
        {QStringLiteral("milliseconds"), knownOrNull(outcome.milliseconds)},
    };
    writeJsonLine(object);
}

void RunReport::writeJsonLine(const QJsonObject &object)
{
    // The compact form has no line breaks, and those inside strings are escaped, so each object
    // stays on one line and a reader can parse the output line by line.
    const QString line = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (m_json)
        m_console.WriteLine(m_streams.out, line);
    if (m_jsonFile)
        m_console.WriteLine(m_jsonFile, line);
}

// Told apart from the files' objects by its "summary" key; bytes as the text summary counts them.
void RunReport::writeJsonSummary(bool interrupted)
{
    if (!m_json && !m_jsonFile)
        return;
    // The compressed count is what remains: 10 files with 1 failed, 2 kept and 3 already done give
    // 4. This needs the three counts to be disjoint; a file counted in two of them would be
    // subtracted twice.
    writeJsonLine(QJsonObject{
        {QStringLiteral("summary"), true},
        {QStringLiteral("files"), m_summary.files()},
        {QStringLiteral("compressed"),
         m_summary.files() - m_summary.failed() - m_summary.kept() - m_summary.alreadyDone()},
        {QStringLiteral("kept"), m_summary.kept()},
        {QStringLiteral("already_done"), m_summary.alreadyDone()},
        {QStringLiteral("failed"), m_summary.failed()},
        {QStringLiteral("bytes_before"), m_summary.bytesBefore()},
        {QStringLiteral("bytes_after"), m_summary.bytesAfter()},
        {QStringLiteral("milliseconds"), m_run.elapsed()},
        {QStringLiteral("dry_run"), m_dryRun},
        {QStringLiteral("interrupted"), interrupted},
    });
}

// Standard output counts only when it carries something: the log lines or JSON.
QString RunReport::writeFailure() const
{
    // strerror answers in the locale's encoding, hence the local 8-bit conversion.
    const auto reason = [](int error) {
        return QString::fromLocal8Bit(std::strerror(error));
    };
    // An error of 0 means no failed write. Standard output is asked first, so when both
    // destinations failed only it is named.
    if (const int error = m_console.WriteError(m_streams.out))
        return tr("standard output: cannot write: %1").arg(reason(error));
    if (const int error = m_jsonFile ? m_console.WriteError(m_jsonFile) : 0)
        return tr("%1: cannot write: %2").arg(DisplayFileName(m_jsonFileName), reason(error));
    return {};
}

// The hint about names is added for NotABitmap alone. A file "scan.jpeg" that failed so gets the
// reason followed by the hint in brackets; the same file failing with CannotRead gets the reason
// only.
QString FailureMessage(const QString &path, const CompressOutcome &outcome)
{
    QString message = FailureText(outcome);
    if (outcome.reason == FailureReason::NotABitmap && jpegReadAsBitmap(path, outcome))
        message +=
            QCoreApplication::translate("CompressOutcome", " (%1)",
                                        "the system's own words after a reason")
                .arg(RunReport::tr("only names ending in .jpg are read as JPEG; others as BMP"));
    return message;
}

QString ReasonCode(FailureReason reason)
{
    // There is no default label, so a compiler that checks enum switches can point out a reason
    // added without a code here. Scripts match these strings, so changing one breaks them.
    switch (reason) {
    case FailureReason::None:
        return {};
    case FailureReason::MissingFile:
        return QStringLiteral("missing-file");
    case FailureReason::NotRegularFile:
        return QStringLiteral("not-a-regular-file");
    case FailureReason::NotABitmap:
        return QStringLiteral("not-a-bmp");
    case FailureReason::NotAJpeg:
        return QStringLiteral("not-a-jpeg");
    case FailureReason::UnsupportedColourSpace:
        return QStringLiteral("unsupported-colour-space");
    case FailureReason::TooLarge:
        return QStringLiteral("too-large");
    case FailureReason::CanvasOutOfRange:
        return QStringLiteral("target-size-out-of-range");
    case FailureReason::DamagedData:
        return QStringLiteral("damaged-data");
    case FailureReason::OutOfMemory:
        return QStringLiteral("out-of-memory");
    case FailureReason::CannotRead:
        return QStringLiteral("cannot-read");
    case FailureReason::CannotWrite:
        return QStringLiteral("cannot-write");
    case FailureReason::ReadOnly:
        return QStringLiteral("read-only");
    case FailureReason::BackupFailed:
        return QStringLiteral("backup-failed");
    case FailureReason::StampFailed:
        return QStringLiteral("stamp-failed");
    case FailureReason::ChangedMeanwhile:
        return QStringLiteral("changed-meanwhile");
    case FailureReason::OutputExists:
        return QStringLiteral("output-exists");
    case FailureReason::OutputIsSource:
        return QStringLiteral("output-is-source");
    case FailureReason::OutputTaken:
        return QStringLiteral("output-taken");
    case FailureReason::CannotFit:
        return QStringLiteral("cannot-fit");
    case FailureReason::Other:
        break;
    }
    // Reached by Other and by a value that has no case above, so a failure never goes without a
    // code.
    return QStringLiteral("other");
}
