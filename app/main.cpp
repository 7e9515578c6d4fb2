#include "language.h"
#include "tf_compression.h"

#include "common/filename.h"
#include "common/translation.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QStringList>

namespace {

const QString showFolderOption = QStringLiteral("--show-folder");

// "--show-folder DIR" opens the window with the list filled from DIR and its first picture
// previewed, as if chosen in the folder chooser; it exists for scripts/screenshot.sh.
QString folderToShow(const QStringList &arguments)
{
    const qsizetype option = arguments.indexOf(showFolderOption);
    return option >= 0 && option + 1 < arguments.size() ? arguments.at(option + 1) : QString();
}

// The files and folders a file manager opens the program with (the menu entry's %F), from their
// own bytes so that any name survives; Qt has taken its own options out of argv.
QStringList pathsToOpen(int argc, char *argv[])
{
    QStringList paths;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == showFolderOption.toLatin1())
            ++i;
        else
            paths.append(DecodeFileName(argv[i]));
    }
    return paths;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    InstallToolkitChinese(application);
    // The window speaks Chinese whatever the locale, its tooltips' reasons included.
    InstallProgramTranslation(application, QLocale(QLocale::Chinese, QLocale::China));
    // The window's fixed pixel layout was drawn for this style's metrics.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/corvane/icon.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral("example.corvane.Image"));
    TF_Compression F_Compression;
    F_Compression.AddPaths(pathsToOpen(argc, argv));
    F_Compression.show();
    if (const QString folder = folderToShow(QApplication::arguments()); !folder.isEmpty())
        F_Compression.ShowFolder(folder);
    return application.exec();
}
