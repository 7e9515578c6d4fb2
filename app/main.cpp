#include "language.h"
#include "startarguments.h"
#include "tf_compression.h"

#include "batch/batchworkers.h"
#include "common/translation.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>

int main(int argc, char *argv[])
{
    KeepRunMemoryReturnable();
    QApplication application(argc, argv);
    InstallToolkitChinese(application);
    // The window speaks Chinese whatever the locale, its tooltips' reasons included.
    InstallProgramTranslation(application, QLocale(QLocale::Chinese, QLocale::China));
    // The window's fixed pixel layout was drawn for this style's metrics.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/corvane/icon.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral("example.corvane.Image"));
    const StartArguments arguments = ParseStartArguments(argc, argv);
    TF_Compression F_Compression;
    F_Compression.AddPaths(arguments.paths);
    F_Compression.show();
    if (!arguments.showFolder.isEmpty())
        F_Compression.ShowFolder(arguments.showFolder);
    return application.exec();
}
