#pragma once

#include "engine/textstamp.h"

#include <QColor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QWidget>

#include <memory>

class BatchWorkers;
class BevelPanel;
class ButtonEdit;
class ColourSwatch;
class Dialogs;
class FileGrid;
class FileList;
class LinkLabel;
class MemoLog;
class NumericEdit;
class PreviewBox;
class ProgressBar;
class QAction;
class QCheckBox;
class QColorDialog;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// The program's window (module M_Compression). Its controls keep their designer names and are
// laid out at fixed positions; only Panel2 follows the window's size. The window shows and wires
// the other modules: the list and folder fill, the batch run, the settings file, the preview.
//
// `dialogs` answers every dialog and message box (the toolkit's own when null; the window does
// not own it). `settingsDir` is the folder of the settings file (when empty, the program's folder
// or the per-user one, as SettingsFolder chooses).
class TF_Compression : public QWidget
{
    Q_OBJECT

public:
    explicit TF_Compression(Dialogs *dialogs = nullptr, const QString &settingsDir = {},
                            QWidget *parent = nullptr);
    ~TF_Compression() override;

    // The text stamp as the controls stand now, with the screen's logical dpi.
    TextStamp CurrentTextStamp() const;
    // Lets pending window events run, after showing what the run has done since they last ran;
    // the batch run calls it between two files. Within 16 ms of the last time it does nothing:
    // rows of tiny files finish far faster than a screen refreshes.
    void PumpEvents();
    FileList *fileList() const;

    // Appends files and folders as a drop on the list does: a file ending in ".jpg" or ".bmp"
    // (a-z in any case) as the file picker adds it, a folder as its scan (".jpg" pass, then
    // ".bmp" pass); anything else is ignored. Relative paths are taken from the current folder.
    void AddPaths(const QStringList &paths);

    // Fills the list from `folder` as the folder chooser would, then previews the row the list
    // focuses first. For showing the window with pictures (the program's --show-folder).
    void ShowFolder(const QString &folder);

    // Controls, in declaration order of the designed window.
    BevelPanel *Panel2;
    QLabel *StaticText1;
    QGroupBox *grp1;
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QPushButton *Button_Print;
    QPushButton *Button_Close;
    QRadioButton *cxRadioButton1;
    QRadioButton *cxRadioButton2;
    ButtonEdit *edt_Files;
    ButtonEdit *edt_Dir;
    QGroupBox *GroupBox1;
    ProgressBar *cxProgressBar1;
    FileGrid *cxTreeList1;
    LinkLabel *Label4;
    NumericEdit *edt_Height;
    NumericEdit *edt_width;
    NumericEdit *edt_Compression;
    QPushButton *cxButton1;
    QPushButton *cxButton2;
    QPlainTextEdit *cxMemo1;
    QCheckBox *cxCheckBox2;
    QMenu *PopupMenu1;
    QAction *N1;
    QAction *N2;
    QFileDialog *OpenDialog1;
    QGroupBox *GroupBox2;
    PreviewBox *Image1;
    QLabel *Image2;
    QCheckBox *cxCheckBox1;
    QLabel *Label5;
    QGroupBox *GroupBox3;
    QCheckBox *cxCheckBox3;
    QLineEdit *edt_FontStr;
    QLabel *Label6;
    QLabel *Label7;
    NumericEdit *edt_Left;
    NumericEdit *edt_Top;
    QLabel *Label8;
    QLabel *Label9;
    NumericEdit *edt_Size;
    ColourSwatch *Panel1;
    QLabel *Label10;
    QColorDialog *ColorDialog1;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void createControls();
    void placeControls();
    void setCaptions();
    void setInitialStates();
    void setTabOrders();
    void connectHandlers();
    template<typename Handler>
    void guarded(Handler handler);
    void ShowErrorBox(const QString &message);
    bool ConfirmDelete();
    void PickFiles(bool showFirstInField);
    void PickFolder(const QString &chosen);
    // Shows what the run has done so far (the log's pending lines, the worked row), then runs
    // the pending events.
    void letEventsRun(QEventLoop::ProcessEventsFlags flags);

    // Event handlers, named after the control and event they serve.
    void FormShow();
    void cxRadioButton1Click();
    void edt_FilesPropertiesButtonClick();
    void cxButtonEdit2PropertiesButtonClick();
    void N1Click();
    void N2Click();
    void cxTreeList1Click();
    void cxCheckBox1Click();
    void Panel1Click();
    void cxButton1Click();
    void cxButton2Click();
    void Button_PrintClick();
    void Button_CloseClick();
    void Label4Click();

    std::unique_ptr<Dialogs> m_ownDialogs;
    Dialogs *m_dialogs;
    QString m_settingsDir;
    std::unique_ptr<MemoLog> m_log;
    QColor m_confirmedColour = Qt::black;    // where ColorDialog1 opens
    std::unique_ptr<BatchWorkers> m_workers; // shared by every run, nested ones too
    QElapsedTimer m_sinceEvents;             // since events last ran during a run
    int m_runDepth = 0;
    bool m_closeWhenIdle = false;
};
