#include "cli/compressrun.h"

#include "batch/batchrun.h"
#include "cli/consoleoutput.h"
#include "common/filename.h"
#include "filelist/folderscan.h"

namespace {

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

} // namespace

int RunCommandLine(const CommandLineOptions &options, std::FILE *out, std::FILE *bar)
{
    FileList list;
    listTargets(list, options.targets);
    ConsoleOutput console(out, bar);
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
    const BatchTotals totals = RunBatch(options.inputs, services);
    console.ClearProgress();
    return totals.failed == 0 ? 0 : 1;
}
