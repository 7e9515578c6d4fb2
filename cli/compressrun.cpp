#include "cli/compressrun.h"

#include "batch/batchrun.h"
#include "cli/consoleoutput.h"
#include "cli/runreport.h"
#include "common/error.h"
#include "common/filename.h"
#include "filelist/folderscan.h"

#include <QCoreApplication>
#include <QFile>

namespace {

class CompressRun
{
    Q_DECLARE_TR_FUNCTIONS(CompressRun)
};

void listTargets(FileList &list, const QStringList &targets)
{
    for (const QString &target : targets) {
        struct stat info = {};
        if (StatFileName(target, info) && S_ISDIR(info.st_mode))
            AppendFolder(list, target);
        else
            list.AddEntry(target);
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
    listTargets(list, options.targets);
    if (!options.filesFrom.isEmpty())
        listTargets(list, namesFrom(options.filesFrom, options.nulSeparated));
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
    services.RowFinished = [&](int, const QString &path, const CompressOutcome &outcome) {
        report.RowFinished(path, outcome);
    };
    const BatchTotals totals = RunJob(options.job, services);
    console.ClearProgress();
    report.Finish();
    return totals.failed == 0 ? 0 : 1;
}
