#include "language.h"
#include "tf_compression.h"

#include <QApplication>
#include <QIcon>
#include <QStringList>

namespace {

// "--show-folder DIR" opens the window with the list filled from DIR and its first picture
// previewed, as if chosen in the folder chooser; it exists for scripts/screenshot.sh.
QString folderToShow(const QStringList &arguments)
{
    const qsizetype option = arguments.indexOf(QStringLiteral("--show-folder"));
    return option >= 0 && option + 1 < arguments.size() ? arguments.at(option + 1) : QString();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    InstallToolkitChinese(application);
    // The window's fixed pixel layout was drawn for this style's metrics.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/corvane/icon.png")));
    TF_Compression F_Compression;
    F_Compression.show();
    if (const QString folder = folderToShow(QApplication::arguments()); !folder.isEmpty())
        F_Compression.ShowFolder(folder);
    return application.exec();
}
