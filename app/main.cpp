#include "language.h"
#include "tf_compression.h"

#include <QApplication>
#include <QIcon>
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

// The files and folders a file manager opens the program with (the menu entry's %F).
QStringList pathsToOpen(QStringList arguments)
{
    arguments.removeFirst();
    if (const qsizetype option = arguments.indexOf(showFolderOption); option >= 0)
        arguments.remove(option, qMin<qsizetype>(2, arguments.size() - option));
    return arguments;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    InstallToolkitChinese(application);
    // The window's fixed pixel layout was drawn for this style's metrics.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/corvane/icon.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral("example.corvane.Image"));
    TF_Compression F_Compression;
    F_Compression.AddPaths(pathsToOpen(QApplication::arguments()));
    F_Compression.show();
    if (const QString folder = folderToShow(QApplication::arguments()); !folder.isEmpty())
        F_Compression.ShowFolder(folder);
    return application.exec();
}
