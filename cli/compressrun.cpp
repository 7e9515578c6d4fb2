#include "cli/compressrun.h"

#include "batch/batchrun.h"
#include "cli/consoleoutput.h"
#include "cli/runreport.h"
#include "common/error.h"
#include "common/filename.h"
#include "filelist/folderscan.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

class CompressRun
{
    Q_DECLARE_TR_FUNCTIONS(CompressRun)
};

// A file's name below the output folder: a folder argument's sub-folders kept, a file
// argument's own name.
using RelativeNames = QHash<QString, QString>;

// A file listed twice goes where it was listed first.
void note(RelativeNames &relative, const QString &path, const QString &name)
{
    if (!relative.contains(path))
        relative.insert(path, name);
}

void listTargets(FileList &list, const QStringList &targets, RelativeNames &relative)
{
    for (const QString &target : targets) {
        struct stat info = {};
        if (StatFileName(target, info) && S_ISDIR(info.st_mode)) {
            const int first = list.Count();
            AppendFolder(list, target);
            const QString prefix = target.endsWith(u'/') ? target : target + u'/';
            for (int row = first; row < list.Count(); ++row) {
                const QString path = list.Path(row);
                note(relative, path,
                     path.startsWith(prefix) ? path.mid(prefix.size())
                                             : QFileInfo(path).fileName());
            }
        } else {
            list.AddEntry(target);
            note(relative, target, QFileInfo(target).fileName());
        }
    }
}

QStringList namesFrom(const QString &listName, bool nulSeparated)
{
    QFile file;
    const bool opened = listName == QStringLiteral("-")
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : (file.setFileName(listName), file.open(QIODevice::ReadOnly));
    if (!opened)
        throw CorvaneError(
            CompressRun::tr("%1: cannot read: %2").arg(listName, file.errorString()));
    return ReadNameList(file, nulSeparated);
}

} // namespace

QStringList ReadNameList(QIODevice &device, bool nulSeparated)
{
    QStringList names;
    for (const QByteArray &name : device.readAll().split(nulSeparated ? '\0' : '\n'))
        if (!name.isEmpty())
            names.append(DecodeFileName(name));
    return names;
}

int RunCommandLine(const CommandLineOptions &options, std::FILE *out, std::FILE *err,
                   bool errIsTerminal)
{
    FileList list;
    RelativeNames relative;
    listTargets(list, options.targets, relative);
    if (!options.filesFrom.isEmpty())
        listTargets(list, namesFrom(options.filesFrom, options.nulSeparated), relative);
    const bool chatty = options.verbosity == Verbosity::Normal;
    ConsoleOutput console(out, chatty && errIsTerminal ? err : nullptr);
    if (options.json || !chatty)
        console.HideLog();
    RunReport report(options, console, {out, err, errIsTerminal});
    for (const QString &warning : options.warnings)
        report.Warn(CompressRun::tr("warning: %1").arg(warning));
    if (list.Count() == 0)
        report.Warn(CompressRun::tr("warning: no JPEG or BMP file found"));

    ProgressState progress;
    QObject::connect(&progress, &ProgressState::changed, [&] { console.ShowProgress(progress); });
    BatchServices services;
    services.list = &list;
    services.log = &console;
    services.progress = &progress;
    if (options.stamp)
        services.CurrentTextStamp = [stamp = *options.stamp] {
            return stamp;
        };
    if (!options.outputDir.isEmpty()) {
        const QString folder =
            options.outputDir.endsWith(u'/') ? options.outputDir : options.outputDir + u'/';
        services.OutputPath = [folder, &relative](const QString &path) {
            return folder + relative.value(path);
        };
    }
    services.RowFinished = [&](int, const QString &path, const CompressOutcome &outcome) {
        report.RowFinished(path, outcome);
    };
    const BatchTotals totals = RunJob(options.job, services);
    console.ClearProgress();
    report.Finish();
    return totals.failed == 0 ? 0 : 1;
}
