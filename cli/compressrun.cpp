#include "cli/compressrun.h"

#include "batch/batchrun.h"
#include "cli/consoleoutput.h"
#include "cli/runreport.h"
#include "cli/shard.h"
#include "cli/stopsignals.h"
#include "common/error.h"
#include "common/filename.h"
#include "common/pictureformat.h"
#include "filelist/folderscan.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>

namespace {

class CompressRun
{
    Q_DECLARE_TR_FUNCTIONS(CompressRun)
};

constexpr qint64 kListChunk = qint64{64} * 1024;

// The rows to compress, and each one's name below the output folder: a folder argument's
// sub-folders kept, a file argument's own name.
struct Listing
{
    // A row left out because an earlier row writes to the same output file.
    struct Refused
    {
        QString path;
        QString output;
        QString first; // the row that writes it
    };

    FileList list;
    QHash<QString, QString> relative;
    QHash<QString, QString> listed; // the name each path was listed with, below its folder
    QString outputDir;              // as given, with a trailing separator; empty: none
    QString outputFolder;           // absolute, with a trailing separator; empty: none
    int leftOut = 0;                // found in a folder below the output folder
    QList<Refused> refused;
    bool preserveRoot = true;
    bool namesNeeded = true;      // by -o and --shard; a plain run needs none of them
    QStringList refusedRoots;     // folder arguments that are "/", as given
    QList<PictureFormat> formats; // scanned for after .jpg and .bmp

    QString outputOf(const QString &path) const { return outputDir + relative.value(path); }

    // A file listed twice goes where it was listed first, and counts in that listing's shard;
    // another format's picture goes there as NAME.jpg.
    void note(const QString &path, const QString &name, const QString &listedAs)
    {
        if (!namesNeeded || relative.contains(path))
            return;
        relative.insert(path, IsConvertedFormat(FormatOfName(path)) ? ConvertedName(name) : name);
        listed.insert(path, listedAs);
    }
    void addFolder(const QString &folder);
    void add(const QStringList &targets);
    void refuseSharedOutputs();
    void keepShard(const Shard &shard);
    void refuseTakenNamesBeside();
};

QString absolute(const QString &path)
{
    return QDir::cleanPath(QDir::isRelativePath(path) ? QDir::currentPath() + u'/' + path : path);
}

bool sameFile(const QString &one, const QString &other)
{
    struct stat first = {};
    struct stat second = {};
    if (absolute(one) == absolute(other))
        return true;
    return StatFileName(one, first) && StatFileName(other, second) &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Results of an earlier run in an output folder below a source folder are not sources again.
void Listing::addFolder(const QString &folder)
{
    const int first = list.Count();
    AppendFolder(list, folder, formats);
    if (outputFolder.isEmpty() && !namesNeeded)
        return;
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    for (int row = list.Count() - 1; row >= first; --row) {
        const QString path = list.Path(row);
        if (!outputFolder.isEmpty() && absolute(path).startsWith(outputFolder)) {
            list.RemoveAt(row);
            ++leftOut;
            continue;
        }
        const QString name =
            path.startsWith(prefix) ? path.mid(prefix.size()) : QFileInfo(path).fileName();
        note(path, name, name);
    }
}

void Listing::add(const QStringList &targets)
{
    for (const QString &target : targets) {
        struct stat info = {};
        if (StatFileName(target, info) && S_ISDIR(info.st_mode)) {
            if (preserveRoot && IsRootFolder(target))
                refusedRoots.append(target);
            else
                addFolder(target);
        } else {
            list.AddEntry(target);
            note(target, QFileInfo(target).fileName(), target);
        }
    }
}

// Two rows with one output file (x.jpg from two folders) would leave only the last result
// there, each reported as done: the rows after the first are refused. The same file named twice
// (a folder and a file in it, a file listed twice) is one row, the first.
void Listing::refuseSharedOutputs()
{
    if (outputDir.isEmpty())
        return;
    QHash<QString, QString> writer; // the output, cleaned, and the first row's path
    QList<int> rows;
    for (int row = 0; row < list.Count(); ++row) {
        const QString path = list.Path(row);
        const QString output = outputOf(path);
        const auto first = writer.constFind(QDir::cleanPath(output));
        if (first == writer.constEnd()) {
            writer.insert(QDir::cleanPath(output), path);
            continue;
        }
        if (!sameFile(path, *first))
            refused.append({path, output, *first});
        rows.prepend(row);
    }
    for (const int row : rows)
        list.RemoveAt(row);
}

// In place, another format's picture writes NAME.jpg beside it: never over a picture of the run
// (--overwrite or not), nor over what an earlier such row writes.
void Listing::refuseTakenNamesBeside()
{
    if (!outputDir.isEmpty())
        return;
    // Only another format's picture writes beside itself under a new name: a batch of JPEGs
    // and bitmaps alone has nothing to look at.
    bool anyConverted = false;
    for (int row = 0; row < list.Count() && !anyConverted; ++row)
        anyConverted = IsConvertedFormat(FormatOfName(list.Path(row)));
    if (!anyConverted)
        return;
    QHash<QString, QString> writer; // the file, cleaned and absolute, and the row writing it
    for (int row = 0; row < list.Count(); ++row)
        writer.insert(absolute(list.Path(row)), list.Path(row));
    QList<int> rows;
    for (int row = 0; row < list.Count(); ++row) {
        const QString path = list.Path(row);
        if (!IsConvertedFormat(FormatOfName(path)))
            continue;
        const QString output = ConvertedName(path);
        const auto first = writer.constFind(absolute(output));
        if (first == writer.constEnd()) {
            writer.insert(absolute(output), path);
            continue;
        }
        refused.append({path, output, *first});
        rows.prepend(row);
    }
    for (const int row : rows)
        list.RemoveAt(row);
}

// After the refusals, which look at the whole list: a shard refuses what the one run would.
// The list is rebuilt, since removing rows one by one from millions takes hours.
void Listing::keepShard(const Shard &shard)
{
    if (shard.count <= 1)
        return;
    QStringList kept;
    for (int row = 0; row < list.Count(); ++row)
        if (shard.Takes(listed.value(list.Path(row))))
            kept.append(list.Path(row));
    list.Clear();
    list.AddEntries(kept);
    refused.removeIf([&](const Refused &row) { return !shard.Takes(listed.value(row.path)); });
}

// The list is opened by its name's bytes, and may be a pipe (a shell's <(find ...)).
QStringList namesFrom(const QString &listName, bool nulSeparated)
{
    QFile file;
    if (listName == QStringLiteral("-")) {
        file.open(stdin, QIODevice::ReadOnly);
    } else {
        const int descriptor = open(EncodeFileName(listName).constData(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            throw CorvaneError(
                CompressRun::tr("%1: cannot read: %2")
                    .arg(DisplayFileName(listName), QString::fromLocal8Bit(std::strerror(errno))));
        file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    }
    try {
        return ReadNameList(file, nulSeparated);
    } catch (const CorvaneError &error) {
        throw CorvaneError(
            QStringLiteral("%1: %2").arg(DisplayFileName(listName), error.message()));
    }
}

} // namespace

QStringList ReadNameList(QIODevice &device, bool nulSeparated)
{
    const char separator = nulSeparated ? '\0' : '\n';
    QStringList names;
    QByteArray name;
    qsizetype entries = 0;
    for (QByteArray chunk = device.read(kListChunk); !chunk.isEmpty();
         chunk = device.read(kListChunk)) {
        for (qsizetype at = 0; at < chunk.size();) {
            const qsizetype end = chunk.indexOf(separator, at);
            name.append(chunk.constData() + at, (end < 0 ? chunk.size() : end) - at);
            if (name.size() >= PATH_MAX)
                throw CorvaneError(CompressRun::tr("a name in the list is longer than %1 bytes")
                                       .arg(PATH_MAX - 1));
            if (end < 0)
                break;
            // Empty entries count too: -0 on a stream of NULs must end.
            if (++entries > kMaxListedNames)
                throw CorvaneError(
                    CompressRun::tr("the list has more than %1 entries").arg(kMaxListedNames));
            if (!name.isEmpty())
                names.append(DecodeFileName(name));
            name.clear();
            at = end + 1;
        }
    }
    if (!name.isEmpty())
        names.append(DecodeFileName(name));
    return names;
}

namespace {

void listTargets(Listing &listing, const CommandLineOptions &options)
{
    if (!options.outputDir.isEmpty()) {
        listing.outputDir =
            options.outputDir.endsWith(u'/') ? options.outputDir : options.outputDir + u'/';
        listing.outputFolder = absolute(options.outputDir) + u'/';
    }
    listing.preserveRoot = options.preserveRoot;
    listing.namesNeeded = !listing.outputDir.isEmpty() || options.shard.count > 1;
    listing.formats = options.formats;
    listing.add(options.targets);
    if (!options.filesFrom.isEmpty())
        listing.add(namesFrom(options.filesFrom, options.nulSeparated));
    listing.refuseSharedOutputs();
    listing.refuseTakenNamesBeside();
    listing.keepShard(options.shard);
}

void warnBeforeTheRun(RunReport &report, const CommandLineOptions &options, const Listing &listing)
{
    for (const QString &warning : options.warnings)
        report.Warn(CompressRun::tr("warning: %1").arg(warning));
    if (listing.leftOut > 0)
        report.Warn(CompressRun::tr("warning: %n file(s) already below the output folder left out",
                                    nullptr, listing.leftOut));
    for (const QString &root : listing.refusedRoots)
        report.Warn(CompressRun::tr("%1: every picture of the machine is below it; refused "
                                    "(--no-preserve-root takes it)")
                        .arg(DisplayFileName(root)));
    if (listing.list.Count() == 0)
        report.Warn(CompressRun::tr("warning: no JPEG or BMP file found"));
    for (const Listing::Refused &row : listing.refused) {
        CompressOutcome outcome;
        outcome.reason = FailureReason::OutputTaken;
        outcome.note = CompressRun::tr("%1, written from %2")
                           .arg(DisplayFileName(row.output), DisplayFileName(row.first));
        report.RowFinished(row.path, outcome);
    }
}

// Each row's result at the output folder, below the name it was listed with.
std::function<QString(const QString &)> outputPathFor(const Listing &listing)
{
    if (listing.outputDir.isEmpty())
        return {};
    return [&listing](const QString &path) {
        return listing.outputOf(path);
    };
}

// --json-file's stream, opened before any picture is read: a report that cannot be written
// stops the run before it starts.
class JsonFile
{
public:
    explicit JsonFile(const QString &name)
        : m_name(name)
    {
        if (name.isEmpty())
            return;
        m_stream = std::fopen(EncodeFileName(name).constData(), "we");
        if (!m_stream)
            throw ReportNotWritten(
                CompressRun::tr("%1: cannot write: %2")
                    .arg(DisplayFileName(name), QString::fromLocal8Bit(std::strerror(errno))));
    }
    ~JsonFile()
    {
        if (m_stream)
            std::fclose(m_stream);
    }
    JsonFile(const JsonFile &) = delete;
    JsonFile &operator=(const JsonFile &) = delete;

    std::FILE *stream() const { return m_stream; }
    const QString &name() const { return m_name; }

    // The reason, when the file could not be closed with everything in it; empty otherwise.
    QString close()
    {
        if (!m_stream)
            return {};
        const int status = std::fclose(m_stream);
        m_stream = nullptr;
        if (status == 0)
            return {};
        return CompressRun::tr("%1: cannot write: %2")
            .arg(DisplayFileName(m_name), QString::fromLocal8Bit(std::strerror(errno)));
    }

private:
    QString m_name;
    std::FILE *m_stream = nullptr;
};

// A report not written whole comes first: whatever else happened cannot be known from it.
int exitStatus(bool reportWritten, const BatchTotals &totals, const Listing &listing)
{
    if (!reportWritten)
        return kReportNotWritten;
    if (const int signal = StopSignals::Received())
        return StopSignals::ExitStatus(signal);
    return totals.failed == 0 && listing.refused.isEmpty() && listing.refusedRoots.isEmpty() ? 0
                                                                                             : 1;
}

} // namespace

int RunCommandLine(const CommandLineOptions &options, std::FILE *out, std::FILE *err,
                   bool errIsTerminal)
{
    const StopSignals stopSignals;
    JsonFile jsonFile(options.jsonFile);
    Listing listing;
    listTargets(listing, options);
    const bool chatty = options.verbosity == Verbosity::Normal;
    ConsoleOutput console(out, chatty && errIsTerminal ? err : nullptr);
    RunReport report(options, console, {out, err, errIsTerminal});
    if (jsonFile.stream())
        report.WriteJsonTo(jsonFile.stream(), jsonFile.name());
    warnBeforeTheRun(report, options, listing);

    ProgressState progress;
    QObject::connect(&progress, &ProgressState::changed, [&] { console.ShowProgress(progress); });
    BatchServices services;
    services.list = &listing.list;
    listing.list.HoldChanges(true); // no view to tell of each row's status
    // Quiet, or standard output carries JSON: the log's lines are not even put together.
    services.log = chatty && !options.json ? &console : nullptr;
    services.progress = &progress;
    if (options.stamp)
        services.CurrentTextStamp = [stamp = *options.stamp] {
            return stamp;
        };
    services.OutputPath = outputPathFor(listing);
    BatchWorkers workers(options.jobs > 0 ? options.jobs : AvailableProcessors());
    services.workers = &workers;
    // Files done with no report of them would be lost to whoever reads it: stop as on Ctrl+C.
    services.ShouldStop = [&report] {
        return StopSignals::Received() != 0 || report.WriteFailed();
    };
    services.RowFinished = [&](int, const QString &path, const CompressOutcome &outcome) {
        report.RowFinished(path, outcome);
    };
    const BatchTotals totals = RunJob(options.job, services);
    console.ClearProgress();
    if (workers.count() < workers.wanted())
        report.Warn(CompressRun::tr("warning: the system let only %1 of %2 workers start; the "
                                    "run went on with those")
                        .arg(workers.count())
                        .arg(workers.wanted()));
    report.Finish(StopSignals::Received() != 0);
    const QString closing = jsonFile.close();
    if (!closing.isEmpty())
        report.Warn(closing);
    return exitStatus(closing.isEmpty() && !report.WriteFailed(), totals, listing);
}
