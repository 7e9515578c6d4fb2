/*
 * Runs each dialog modally and hands its answer back as a plain value, so that callers deal with
 * lists, paths, colours and buttons instead of dialog codes. A file dialog belongs to the caller:
 * it is set up here, may have its filters replaced later, and is run by ChooseFiles. Folder
 * requests pass through SelectFolder to a FolderChooser, and both kinds of message box are widened
 * to their caption before they run.
 */
#include "dialogs.h"

#include "common/filename.h"
#include "errorbox.h"
#include "folderchooser.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QPushButton>

// The halves are taken separately, which decides the odd pixel: an area 1366 wide and a window 321
// wide give 683 - 160 = 523, where halving the difference would give 522. A window larger than the
// area gets negative coordinates.
QPoint CentredTopLeft(const QRect &workArea, const QSize &size)
{
    return {workArea.width() / 2 - size.width() / 2, workArea.height() / 2 - size.height() / 2};
}

int CaptionWidth(const QString &caption)
{
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    return QFontMetrics(titleFont).horizontalAdvance(caption) + TitleBarAllowance;
}

// A message box sizes itself to its text and fixes that size when shown; a spacer row is the one
// way to make it wider.
void FitCaption(QMessageBox &box)
{
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        // rowCount() is the first free row, and the spacer spans every column so that it widens
        // the box as a whole. The grid owns the item from here on.
        grid->addItem(new QSpacerItem(CaptionWidth(box.windowTitle()), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

QString SelectFolder(const QString &title)
{
    FolderChooser chooser(title);
    return chooser.exec() == QDialog::Accepted ? chooser.chosenFolder() : QString();
}

namespace {

// Qt's file model writes dates in the system's locale, whatever the program's: the window's is
// Chinese, like its texts.
class DatesInProgramLocale : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || index.column() != DateColumn || !files)
            return QIdentityProxyModel::data(index, role);
        // The index is the proxy's, so it must be mapped before the file model can look it up.
        // QLocale() is the default locale, the one InstallToolkitChinese sets.
        return QLocale().toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
    }

private:
    static constexpr int DateColumn = 3; // QFileSystemModel's "Date Modified"
};

} // namespace

void SetOpenDialogFormats(QFileDialog &dialog, bool otherFormats)
{
    QStringList filters{QStringLiteral("JPG文件 (*.jpg)"), QStringLiteral("BMP文件 (*.bmp)")};
    if (otherFormats)
        filters << QStringLiteral("PNG文件 (*.png)") << QStringLiteral("WebP文件 (*.webp)")
                << QStringLiteral("TIFF文件 (*.tif *.tiff)")
                << QStringLiteral("HEIC文件 (*.heic *.heif)");
    // Replaces the whole list, so the function can be called again whenever the option changes:
    // two entries without the other formats, six with them.
    dialog.setNameFilters(filters);
}

void SetUpOpenDialog(QFileDialog &dialog)
{
    dialog.setProxyModel(new DatesInProgramLocale(&dialog));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    SetOpenDialogFormats(dialog, false);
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
        file = RecoverFileName(QDir::toNativeSeparators(file)); // the dialog decodes lossily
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
    FitCaption(box);
    // The box holds standard buttons alone, so exec returns the value of the one pressed.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool ToolkitDialogs::ConfirmStopAndExit(QWidget *owner, const QString &text)
{
    QMessageBox box(QMessageBox::Question, ApplicationTitle(), text, QMessageBox::NoButton, owner);
    QPushButton *stop = box.addButton(QStringLiteral("停止并退出"), QMessageBox::AcceptRole);
    QPushButton *go = box.addButton(QStringLiteral("继续压缩"), QMessageBox::RejectRole);
    box.setDefaultButton(stop);
    // Esc and closing the box count as going on, so that neither stops a run.
    box.setEscapeButton(go);
    FitCaption(box);
    box.exec();
    // The number exec returns does not identify a button added by hand, so the answer comes from
    // the button's pointer.
    return box.clickedButton() == stop;
}

bool ToolkitDialogs::Run(QDialog &dialog)
{
    return dialog.exec() == QDialog::Accepted;
}
