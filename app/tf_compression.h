#pragma once

#include "batch/runsummary.h"
#include "common/pictureformat.h"
#include "engine/textstamp.h"
#include "settings/settings.h"

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <memory>

struct BatchServices;
struct CompressionJob;
class BatchRun;
class BatchWorkers;
class BevelPanel;
class ButtonEdit;
class ColourSwatch;
class Dialogs;
class FileGrid;
class FileList;
class FileListSortProxy;
class LinkLabel;
class LogBox;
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
class QPushButton;
class QRadioButton;
class QShortcut;

// The program's window (module M_Compression). Its controls keep their designer names and are
// laid out at fixed positions; only Panel2 follows the window's size. The window shows and wires
// the other modules: the list and folder fill, the batch run, the settings file, the preview.
// It owns the file list and its sorting proxy, which the grid shows, and the batch runs, which
// go on through the event loop while the user works (or a dialog is open) until they end or
// are stopped.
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
    FileList *fileList() const;
    // A batch run is under way (or stopping).
    bool IsRunning() const { return !m_runs.isEmpty(); }
    // The options of the "更多选项" dialog, as loaded, or as last confirmed there.
    const WindowOptions &Options() const { return m_options; }

    // Appends files and folders as a drop on the list does: a file ending in ".jpg" or ".bmp"
    // (a-z in any case), or in an extension of another format the engine reads (".png" ...), as
    // the file picker adds it, a folder as its scan (".jpg" pass, then ".bmp" pass, then with the
    // 更多选项 switch on the other formats); anything else is ignored. Relative paths are taken
    // from the current folder.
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
    LogBox *cxMemo1;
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
    // Beyond the designed window: stopping a run, the further options, what the last run did.
    QPushButton *Button_Stop;
    QPushButton *Button_More;
    QLabel *Label_Summary;

signals:
    // The last run under way has ended: the list, the log and the summary show what it did.
    void RunsEnded();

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
    // Shows what the runs have done since the last time (the log's new lines, the worked row).
    void showProgress();
    // What the dialog's options add to the job the fields make.
    CompressionJob jobOptions() const;
    QList<PictureFormat> scannedFormats() const; // what folder scans add: the 更多选项 switch
    void putSizeOptions(CompressionJob &job) const;
    BatchServices runServices();
    void runEnded(BatchRun *run);
    void StopRuns();
    void updateRunControls();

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
    void Button_StopClick();
    void Button_MoreClick();
    void Label4Click();

    std::unique_ptr<Dialogs> m_ownDialogs;
    Dialogs *m_dialogs;
    QString m_settingsDir;
    FileList *m_list;
    FileListSortProxy *m_proxy;
    std::unique_ptr<MemoLog> m_log;
    QColor m_confirmedColour = Qt::black; // where ColorDialog1 opens
    WindowOptions m_options;
    std::unique_ptr<BatchWorkers> m_workers; // shared by every run, nested ones too
    QList<BatchRun *> m_runs;                // under way, the newest last
    QTimer m_refresh;                        // shows the runs' progress once a frame
    QShortcut *m_stopShortcut = nullptr;     // Esc, during a run
    QStringList m_folders;                   // filled from: a result keeps the tree below them
    RunSummary m_summary;                    // of the runs since none was under way
    QElapsedTimer m_runTime;
    bool m_closeWhenIdle = false; // "停止并退出": the window closes once the runs have ended
};
