#pragma once

#include <QColor>
#include <QMessageBox>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class QColorDialog;
class QDialog;
class QFileDialog;
class QWidget;

// Where the window asks the user: the file, folder and colour choosers and the message boxes.
// The window shows its dialogs only through this seam, so that tests can answer them.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // Runs the file-open dialog; the chosen files as full paths, in the dialog's order; empty
    // when the user cancelled.
    virtual QStringList ChooseFiles(QFileDialog &dialog) = 0;
    // The folder chooser with `title`; the chosen folder's path, empty when cancelled.
    virtual QString ChooseFolder(const QString &title) = 0;
    // Runs the colour dialog, opened on its current colour; the confirmed colour, or nullopt.
    virtual std::optional<QColor> ChooseColour(QColorDialog &dialog) = 0;
    // A message box; the button the user pressed.
    virtual QMessageBox::StandardButton Message(QWidget *owner, QMessageBox::Icon icon,
                                                const QString &caption, const QString &text,
                                                QMessageBox::StandardButtons buttons) = 0;
    // Closing during a run: true for "停止并退出" (the default, Enter), false for "继续压缩" (Esc).
    virtual bool ConfirmStopAndExit(QWidget *owner, const QString &text) = 0;
    // Runs a dialog of the window's own; true when the user accepted it.
    virtual bool Run(QDialog &dialog) = 0;
};

// The real dialogs of the toolkit.
class ToolkitDialogs : public Dialogs
{
public:
    QStringList ChooseFiles(QFileDialog &dialog) override;
    QString ChooseFolder(const QString &title) override;
    std::optional<QColor> ChooseColour(QColorDialog &dialog) override;
    QMessageBox::StandardButton Message(QWidget *owner, QMessageBox::Icon icon,
                                        const QString &caption, const QString &text,
                                        QMessageBox::StandardButtons buttons) override;
    bool ConfirmStopAndExit(QWidget *owner, const QString &text) override;
    bool Run(QDialog &dialog) override;
};

// Room a title bar takes beside its caption: the window's icon, three buttons and the padding
// (measured on common window managers, about 24 px each).
inline constexpr int TitleBarAllowance = 120;
// The width a window needs for its title bar to show `caption` whole, in bold application font.
int CaptionWidth(const QString &caption);
// Makes a message box at least CaptionWidth of its caption wide: a short text alone would leave
// the caption cut ("值超出范围" under "corvane-image").
void FitCaption(QMessageBox &box);

// Runs the folder chooser (FolderChooser) showing `title`: the chosen folder's path, or empty
// when the user cancels or chooses nothing.
QString SelectFolder(const QString &title);

// Where a window of `size` goes in the middle of a work area: half the area's width less half
// the window's (each halved rounding toward zero), likewise for the height. The area's own
// offsets are not added.
QPoint CentredTopLeft(const QRect &workArea, const QSize &size);

// Sets up the file-open dialog: "JPG文件" (*.jpg) and "BMP文件" (*.bmp), shown by their names
// only; several existing files, no read-only choice, resizable; dates in the program's locale.
void SetUpOpenDialog(QFileDialog &dialog);
// The dialog's filters: JPG and BMP, and with `otherFormats` PNG, WebP, TIFF and HEIC too.
void SetOpenDialogFormats(QFileDialog &dialog, bool otherFormats);
