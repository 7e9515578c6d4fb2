#include "dialogs.h"

#include <QColorDialog>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>

namespace {

// Moves the dialog to the middle of the work area when it has opened and knows its size.
class CentreOnShow : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *dialog = static_cast<QWidget *>(watched);
            if (const QScreen *screen = QGuiApplication::primaryScreen())
                dialog->move(
                    CentredTopLeft(screen->availableGeometry(), dialog->frameGeometry().size()));
        }
        return false;
    }
};

} // namespace

QPoint CentredTopLeft(const QRect &workArea, const QSize &size)
{
    return {workArea.width() / 2 - size.width() / 2, workArea.height() / 2 - size.height() / 2};
}

QString SelectFolder(const QString &title)
{
    QFileDialog dialog(nullptr, title, QDir::homePath());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    CentreOnShow centre;
    dialog.installEventFilter(&centre);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}

void SetUpOpenDialog(QFileDialog &dialog)
{
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters({QStringLiteral("JPG文件 (*.jpg)"), QStringLiteral("BMP文件 (*.bmp)")});
    // The entries read "JPG文件" and "BMP文件", without the patterns.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setSizeGripEnabled(true);
}

QStringList ToolkitDialogs::ChooseFiles(QFileDialog &dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return {};
    QStringList files = dialog.selectedFiles();
    for (QString &file : files)
        file = QDir::toNativeSeparators(file);
    return files;
}

QString ToolkitDialogs::ChooseFolder(const QString &title)
{
    return SelectFolder(title);
}

std::optional<QColor> ToolkitDialogs::ChooseColour(QColorDialog &dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedColor();
}

QMessageBox::StandardButton ToolkitDialogs::Message(QWidget *owner, QMessageBox::Icon icon,
                                                    const QString &caption, const QString &text,
                                                    QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, caption, text, buttons, owner);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
