/*
 * Holds the main window together: it fills the list from files and folders, starts batch runs over
 * it and shows their progress until the last has ended. Handlers wired through guarded turn
 * exceptions into an error box, and questions go out through m_dialogs. m_options carries the
 * extra switches from the settings or the options dialog into jobOptions and runServices, which
 * describe a run. Runs may overlap in m_runs and share the log, the workers, the progress bar and
 * m_summary; the first starts the refresh timer and runEnded stops it after the last.
 */
#include "tf_compression.h"

#include "dialogs.h"
#include "errorbox.h"
#include "memolog.h"
#include "moreoptionsdialog.h"
#include "widgets/bevelpanel.h"
#include "widgets/buttonedit.h"
#include "widgets/colourswatch.h"
#include "widgets/filegrid.h"
#include "widgets/linklabel.h"
#include "widgets/numericedit.h"
#include "widgets/previewbox.h"
#include "widgets/progressbar.h"

#include "batch/batchrun.h"
#include "batch/batchworkers.h"
#include "batch/outcometext.h"
#include "common/asciicase.h"
#include "common/error.h"
#include "common/filename.h"
#include "common/pictureformat.h"
#include "filelist/filelist.h"
#include "filelist/filelistsortproxy.h"
#include "filelist/folderscan.h"
#include "settings/settings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QUrl>

#include <filesystem>

namespace {
// A frame of a 60 Hz screen: during a run the log, the list and the bar show what happened
// that often, however many rows of tiny files finished meanwhile.
constexpr int kRefreshIntervalMs = 16;
} // namespace

// A Dialogs passed in stays the caller's; without one the window creates and owns a
// ToolkitDialogs, and m_dialogs points to whichever applies.
TF_Compression::TF_Compression(Dialogs *dialogs, const QString &settingsDir, QWidget *parent)
    : QWidget(parent)
    , m_ownDialogs(dialogs ? nullptr : std::make_unique<ToolkitDialogs>())
    , m_dialogs(dialogs ? dialogs : m_ownDialogs.get())
    , m_settingsDir(settingsDir)
    , m_list(new FileList(this))
    , m_proxy(new FileListSortProxy(this))
    , m_workers(std::make_unique<BatchWorkers>())
{
    m_proxy->setSourceModel(m_list);
    m_list->SetOutcomeDescriber(OutcomeText);
    setObjectName(QStringLiteral("F_Compression"));
    setWindowTitle(QStringLiteral("Corvane-图片压缩工具"));
    QFont windowFont;
    // Tahoma has no CJK glyphs (and is rarely installed here): CJK-capable faces follow it.
    windowFont.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("WenQuanYi Micro Hei"),
                            QStringLiteral("Noto Sans CJK SC"),
                            QStringLiteral("Droid Sans Fallback")});
    windowFont.setPixelSize(11);
    setFont(windowFont);
    setWindowIcon(QIcon(QStringLiteral(":/corvane/icon.png")));
    createControls();
    placeControls();
    setCaptions();
    setInitialStates();
    setTabOrders();
    // The log writes into cxMemo1, so it needs the controls first. The handlers are connected
    // after it, so the initial states set above trigger none of them.
    m_log = std::make_unique<MemoLog>(cxMemo1);
    connectHandlers();
    move(318, 182);
    // The designed 728 x 459, and a status line below it.
    resize(728, 471);
}

// Runs still under way end with the window: the workers finish the rows in flight, whose
// pictures are then whole, and nothing is logged any more.
TF_Compression::~TF_Compression()
{
    // The runs were given plain pointers to m_log and m_workers, so they must go while these
    // members still live. The list is emptied first, so that it never holds a deleted run.
    qDeleteAll(std::exchange(m_runs, {}));
}

FileList *TF_Compression::fileList() const
{
    return m_list;
}

// Qt does not carry exceptions through its event loop, so a handler's errors must end here.
// CorvaneError is caught first so that its own message is shown as it stands; other standard
// exceptions carry bytes in the local encoding.
template<typename Handler>
void TF_Compression::guarded(Handler handler)
{
    try {
        handler();
    } catch (const CorvaneError &error) {
        ShowErrorBox(error.message());
    } catch (const std::exception &error) {
        ShowErrorBox(QString::fromLocal8Bit(error.what()));
    }
}

void TF_Compression::connectHandlers()
{
    // The lambda takes no arguments, so a signal's own, such as the checked flag of toggled, are
    // dropped and handlers without parameters can serve any of these signals.
    const auto wire = [this](auto *sender, auto signal, void (TF_Compression::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    for (QRadioButton *radio : {cxRadioButton1, cxRadioButton2}) {
        // One choice toggles both radio buttons, one off and one on; reacting to the checked one
        // runs the handler once.
        connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                guarded([this] { cxRadioButton1Click(); });
        });
    }
    wire(edt_Files, &ButtonEdit::buttonClicked, &TF_Compression::edt_FilesPropertiesButtonClick);
    wire(edt_Dir, &ButtonEdit::buttonClicked, &TF_Compression::cxButtonEdit2PropertiesButtonClick);
    wire(N1, &QAction::triggered, &TF_Compression::N1Click);
    wire(N2, &QAction::triggered, &TF_Compression::N2Click);
    wire(cxTreeList1, &FileGrid::gridClicked, &TF_Compression::cxTreeList1Click);
    connect(cxTreeList1, &FileGrid::pathsDropped, this,
            [this](const QStringList &paths) { guarded([&] { AddPaths(paths); }); });
    wire(cxCheckBox1, &QCheckBox::toggled, &TF_Compression::cxCheckBox1Click);
    wire(cxCheckBox3, &QCheckBox::toggled, &TF_Compression::cxCheckBox1Click);
    wire(Panel1, &ColourSwatch::clicked, &TF_Compression::Panel1Click);
    wire(cxButton1, &QPushButton::clicked, &TF_Compression::cxButton1Click);
    wire(cxButton2, &QPushButton::clicked, &TF_Compression::cxButton2Click);
    wire(Button_Print, &QPushButton::clicked, &TF_Compression::Button_PrintClick);
    wire(Button_Close, &QPushButton::clicked, &TF_Compression::Button_CloseClick);
    wire(Button_Stop, &QPushButton::clicked, &TF_Compression::Button_StopClick);
    wire(Button_More, &QPushButton::clicked, &TF_Compression::Button_MoreClick);
    // Only during a run: otherwise Esc stays with the fields and dialogs that use it.
    m_stopShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // updateRunControls enables the shortcut, together with the stop button, as long as a run can
    // still be stopped.
    m_stopShortcut->setEnabled(false);
    connect(m_stopShortcut, &QShortcut::activated, this, &TF_Compression::StopRuns);
    m_refresh.setInterval(kRefreshIntervalMs);
    connect(&m_refresh, &QTimer::timeout, this, &TF_Compression::showProgress);
    wire(Label4, &LinkLabel::clicked, &TF_Compression::Label4Click);
    connect(edt_width, &NumericEdit::outOfRange, this,
            [this] { ShowErrorBox(QStringLiteral("值超出范围")); });
    // A scroll area reports the position relative to its viewport, so the viewport has to map it;
    // the grid itself would be off by its frame and header.
    connect(cxTreeList1, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        PopupMenu1->popup(cxTreeList1->viewport()->mapToGlobal(at));
    });
    cxTreeList1->setDeleteConfirmation([this] { return ConfirmDelete(); });
    Image1->setErrorSink([this](const QString &message) { ShowErrorBox(message); });
}

void TF_Compression::ShowErrorBox(const QString &message)
{
    m_dialogs->Message(this, QMessageBox::Critical, ApplicationTitle(), ErrorBoxText(message),
                       QMessageBox::Ok);
}

bool TF_Compression::ConfirmDelete()
{
    return m_dialogs->Message(this, QMessageBox::Question, QStringLiteral("确认"),
                              QStringLiteral("确定删除记录吗?"),
                              QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

TextStamp TF_Compression::CurrentTextStamp() const
{
    TextStamp stamp;
    stamp.enabled = cxCheckBox3->isChecked();
    stamp.text = edt_FontStr->text();
    stamp.x = edt_Left->value();
    stamp.y = edt_Top->value();
    stamp.size = edt_Size->value();
    // rgb() drops any transparency: the stamp's colour is opaque.
    stamp.colour = Panel1->colour().rgb();
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen, 96 dots per inch are assumed.
    stamp.dpi = screen ? screen->logicalDotsPerInch() : 96;
    return stamp;
}

// The timer calls this during a run and runEnded calls it once at the end. The held list changes
// are released first, so the grid turns to the worked row with the list up to date.
void TF_Compression::showProgress()
{
    m_list->FlushChanges();
    m_log->Flush();
    cxTreeList1->ShowWorkedRow();
}

void TF_Compression::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored. Loading the settings then would overwrite what the user has typed since.
    if (!event->spontaneous())
        guarded([this] { FormShow(); });
}

// During a run the user chooses: stop it and close as soon as the rows in flight are done (each
// picture then whole), or go on as if nothing had been pressed.
void TF_Compression::closeEvent(QCloseEvent *event)
{
    if (!IsRunning()) {
        QWidget::closeEvent(event);
        return;
    }
    // The window stays open for now, whatever the answer; a later close, made once nothing runs,
    // takes the branch above.
    event->ignore();
    // The user has already agreed to stop, so a further press asks nothing.
    if (m_closeWhenIdle)
        return;
    int done = 0;
    int rows = 0;
    // Overlapping runs are added up: 3 of 10 and 5 of 20 show as 8 / 30.
    for (const BatchRun *run : std::as_const(m_runs)) {
        done += run->rowsDone();
        rows += run->rowCount();
    }
    const QString question =
        QStringLiteral("正在压缩：已处理 %1 / %2 个文件。\n停止压缩并退出吗？").arg(done).arg(rows);
    if (!m_dialogs->ConfirmStopAndExit(this, question))
        return;
    // Set before the check below: runEnded closes the window if a run is still active, but a run
    // that ended during the question found the flag unset, so the close has to be queued here.
    m_closeWhenIdle = true;
    // The rows went on while the question was open; the run may have ended meanwhile.
    if (IsRunning())
        StopRuns();
    else
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TF_Compression::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Panel2->setGeometry(rect());
}

// Without saved settings the fields keep their initial values. Otherwise the fields are filled
// first and the states they depend on are settled at the end.
void TF_Compression::FormShow()
{
    const std::optional<Settings> settings = LoadSettings(m_settingsDir);
    if (!settings)
        return;
    edt_Height->setValue(settings->Height);
    edt_width->setValue(settings->width);
    edt_Compression->setValue(settings->Compression);
    // Only a stored 1 turns a switch on; any other number leaves it off.
    cxCheckBox2->setChecked(settings->IsCopyFile == 1);
    cxCheckBox1->setChecked(settings->AoutSize == 1);
    m_options = LoadWindowOptions(m_settingsDir);
    SetOpenDialogFormats(*OpenDialog1, m_options.OtherFormats);
    // Called directly because a box that already had its value emits no signal, and because an
    // earlier signal would have seen the old m_options.
    cxCheckBox1Click();
}

void TF_Compression::cxRadioButton1Click()
{
    const bool files = cxRadioButton1->isChecked();
    edt_Files->setEnabled(files);
    edt_Dir->setEnabled(!files);
}

// Both ways of picking add every chosen file to the list; the flag decides whether the first one
// also appears in the file field. Cancelling changes neither.
void TF_Compression::PickFiles(bool showFirstInField)
{
    const QStringList files = m_dialogs->ChooseFiles(*OpenDialog1);
    if (files.isEmpty())
        return;
    fileList()->AddPickedFiles(files);
    if (showFirstInField)
        edt_Files->setText(files.constFirst());
}

void TF_Compression::edt_FilesPropertiesButtonClick()
{
    PickFiles(true);
}

void TF_Compression::N1Click()
{
    PickFiles(false);
}

void TF_Compression::cxButtonEdit2PropertiesButtonClick()
{
    StaticText1->setText(QStringLiteral("处理进度："));
    PickFolder(m_dialogs->ChooseFolder(QStringLiteral("请指定图片所在的文件夹！")));
}

// What the folder scans are told to take in addition; an empty list while the option is off.
QList<PictureFormat> TF_Compression::scannedFormats() const
{
    return m_options.OtherFormats ? ConvertedFormats() : QList<PictureFormat>();
}

void TF_Compression::PickFolder(const QString &chosen)
{
    edt_Dir->setText(chosen);
    FillFromFolder(*fileList(), edt_Dir->text(), scannedFormats());
    // Remembered for outputPathBelow, which needs the scanned folders to rebuild their subfolders
    // in the output folder. Folders add up over several picks.
    m_folders.append(edt_Dir->text());
    // The bar is scaled to the whole list, not just to this folder's pictures, and starts again
    // from 0.
    cxProgressBar1->state()->SetMaximum(fileList()->Count());
    cxProgressBar1->state()->SetPosition(0);
}

// Paths may hold escaped bytes (common/filename.h): they are judged and completed as text, and
// reach the system only through EncodeFileName.
void TF_Compression::AddPaths(const QStringList &paths)
{
    // Folders are scanned with the formats now switched on. A single file is judged by its name
    // alone and taken in a convertible format even when that option is off; "a.Jpg" passes, as
    // case is ignored, and a name of another kind is skipped silently.
    for (const QString &path : paths) {
        // A relative path is completed from the current directory: "../a.jpg" started in
        // /home/u/pics becomes /home/u/a.jpg. An absolute path is not cleaned.
        const QString full = QDir::toNativeSeparators(
            QDir::isRelativePath(path) ? QDir::cleanPath(QDir::currentPath() + u'/' + path) : path);
        // With an error code the check returns false instead of throwing, so a path that cannot be
        // examined goes on to the test of its name.
        std::error_code error;
        if (std::filesystem::is_directory(EncodeFileName(full).toStdString(), error)) {
            AppendFolder(*fileList(), full, scannedFormats());
            m_folders.append(full);
        } else if (SameIgnoringAsciiCase(QStringView(full).right(4), u".JPG") ||
                   SameIgnoringAsciiCase(QStringView(full).right(4), u".BMP") ||
                   IsConvertedFormat(FormatOfName(full)))
            fileList()->AddPickedFiles({full});
    }
}

void TF_Compression::ShowFolder(const QString &folder)
{
    cxRadioButton2->setChecked(true);
    PickFolder(folder);
    // The preview follows the focused row, so one must be focused first; an empty list leaves none
    // and the preview as it was.
    cxTreeList1->FocusFirstAddedIfNone();
    cxTreeList1Click();
}

void TF_Compression::N2Click()
{
    cxTreeList1->DeleteFocused();
}

void TF_Compression::cxTreeList1Click()
{
    // A negative row means that nothing is focused.
    const int row = cxTreeList1->Focused();
    if (row >= 0)
        Image1->Load(fileList()->Path(row));
}

void TF_Compression::cxCheckBox1Click()
{
    // The long edge, like the own size, leaves the width and height aside.
    const bool fieldsUsed = !cxCheckBox1->isChecked() && m_options.LongEdge == 0;
    // Greyed fields keep their numbers, which count again once neither the own size nor a long
    // edge is chosen.
    edt_Height->setEnabled(fieldsUsed);
    edt_width->setEnabled(fieldsUsed);
}

void TF_Compression::Panel1Click()
{
    // The dialog is reused, so a colour tried and then cancelled would still be current in it; it
    // starts from the last confirmed one instead.
    ColorDialog1->setCurrentColor(m_confirmedColour);
    const std::optional<QColor> chosen = m_dialogs->ChooseColour(*ColorDialog1);
    if (!chosen)
        return;
    m_confirmedColour = *chosen;
    Panel1->setColour(*chosen);
}

void TF_Compression::cxButton1Click()
{
    SaveSettings(edt_Height->text(), edt_width->text(), edt_Compression->text(),
                 cxCheckBox2->isChecked(), cxCheckBox1->isChecked(), m_settingsDir);
}

// Changes the fields alone; the stored settings stay until cxButton1Click saves them.
void TF_Compression::cxButton2Click()
{
    edt_Height->setValue(DefaultValues.Height);
    edt_width->setValue(DefaultValues.width);
    edt_Compression->setValue(DefaultValues.Compression);
}

CompressionJob TF_Compression::jobOptions() const
{
    CompressionJob job;
    job.OnlySmaller = m_options.OnlySmaller;
    job.PreserveTimes = m_options.PreserveTimes;
    // The options dialog keeps Overwrite checked while it is greyed, so it counts only together
    // with ToFolder.
    job.Overwrite = m_options.ToFolder && m_options.Overwrite;
    job.StripLocation = m_options.StripLocation;
    if (m_options.StripAll)
        job.KeepMetadata = KeepIcc;
    // Has to follow the assignment of OnlySmaller above, which it may turn on.
    putSizeOptions(job);
    return job;
}

// The proportional sizes stand in for the stretch, so 保留原始大小 keeps its meaning; the fit's
// box comes from the width and height fields when the batch reads them.
void TF_Compression::putSizeOptions(CompressionJob &job) const
{
    if (!cxCheckBox1->isChecked() && (m_options.LongEdge > 0 || m_options.FitProportions)) {
        // A long edge takes precedence over the fit, in which case length holds its pixels; for
        // the fit length is 0.
        job.Resize.mode =
            m_options.LongEdge > 0 ? ProportionalSize::Mode::LongEdge : ProportionalSize::Mode::Fit;
        job.Resize.length = m_options.LongEdge;
        job.Resize.noEnlarge = m_options.NoEnlarge;
    }
    // Widened before multiplying, so the product is reckoned in 64 bits: 200 KB become 204800
    // bytes, and 0, the switch turned off, stays 0.
    job.MaxBytes = qint64{m_options.MaxKilobytes} * 1024;
    if (m_options.MinGain > 0) {
        // A least gain makes sense only if results that miss it are dropped, so it implies
        // OnlySmaller even when that switch is off.
        job.OnlySmaller = true;
        job.MinGain = m_options.MinGain;
    }
    job.Optimize = m_options.Optimize;
}

namespace {

// Below the output folder a picture keeps its place in the folder it was found in (the longest
// such folder, as the deepest scan named it); a picture added by itself goes there by name.
QString outputPathBelow(const QString &outputFolder, const QStringList &folders,
                        const QString &path)
{
    const QString cleaned = QDir::cleanPath(path);
    QString relative = QFileInfo(cleaned).fileName();
    const bool converted = IsConvertedFormat(FormatOfName(cleaned));
    qsizetype longest = 0;
    for (const QString &folder : folders) {
        // The closing slash keeps /p/trip from matching /p/trip2/a.jpg.
        const QString prefix = QDir::cleanPath(folder) + u'/';
        // The longest match wins whatever the order of the list: with /p and /p/trip scanned,
        // /p/trip/day1/a.jpg becomes day1/a.jpg below the output folder, not trip/day1/a.jpg. A
        // folder listed twice changes nothing.
        if (prefix.size() > longest && cleaned.startsWith(prefix)) {
            longest = prefix.size();
            relative = cleaned.mid(prefix.size());
        }
    }
    return QDir::cleanPath(outputFolder) + u'/' + (converted ? ConvertedName(relative) : relative);
}

} // namespace

BatchServices TF_Compression::runServices()
{
    BatchServices services;
    services.list = fileList();
    services.log = m_log.get();
    services.progress = cxProgressBar1->state();
    services.workers = m_workers.get();
    // A callback rather than a value: each call reads the controls as they are at that moment.
    services.CurrentTextStamp = [this] {
        return CurrentTextStamp();
    };
    services.RowFinished = [this](int, const QString &, const CompressOutcome &outcome) {
        m_summary.Add(outcome);
    };
    // The folder and the scanned folders are copied into the callback, so a run keeps its
    // destinations when the user changes the options or adds folders meanwhile. With ToFolder off
    // no callback is set.
    if (m_options.ToFolder)
        services.OutputPath = [folder = m_options.OutputFolder,
                               folders = m_folders](const QString &path) {
            return outputPathBelow(folder, folders, path);
        };
    return services;
}

// A press during a run starts another run, which goes first (BatchRun); the window follows
// them all until the last has ended.
void TF_Compression::Button_PrintClick()
{
    const BatchInputs inputs{edt_Height->text(), edt_width->text(), edt_Compression->text(),
                             cxCheckBox2->isChecked(), cxCheckBox1->isChecked()};
    const int workers = m_options.Workers > 0 ? m_options.Workers : AvailableProcessors();
    // Runs hold a pointer to the workers, so the set is replaced only while none is active. If the
    // system granted fewer threads than asked, say 10 of 16, the counts differ and the next start
    // tries again.
    if (!IsRunning() && m_workers->count() != workers)
        m_workers = std::make_unique<BatchWorkers>(workers);
    BatchRun *run = nullptr;
    try {
        run = StartBatch(inputs, runServices(), this, jobOptions());
    } catch (...) {
        m_log->Flush(); // "准备压缩" shows before the error box
        throw;
    }
    connect(run, &BatchRun::finished, this, [this, run] { runEnded(run); });
    // Tested before the new run joins m_runs, so only the first of overlapping runs resets the
    // summary and the clock and starts the timer; later ones add to the same totals.
    if (!IsRunning()) {
        m_summary = {};
        m_runTime.start();
        Label_Summary->clear();
        cxTreeList1->FollowRun(fileList()->Count());
        m_list->HoldChanges(true); // shown once a frame, with the log
        m_refresh.start();
    }
    m_runs.append(run);
    updateRunControls();
}

void TF_Compression::runEnded(BatchRun *run)
{
    m_runs.removeOne(run);
    // This is called from the run's own signal, so the run may be deleted only after control has
    // returned to the event loop.
    run->deleteLater();
    if (IsRunning())
        return;
    m_refresh.stop();
    // Ends the hold begun in Button_PrintClick; the call after it brings out what came in since
    // the last tick of the timer.
    m_list->HoldChanges(false);
    showProgress();
    cxTreeList1->StopFollowing();
    QString summary = m_summary.Text(m_runTime.elapsed());
    // A system that refused threads (a cgroup's pids.max) left the run to fewer workers.
    if (m_workers->count() < m_workers->wanted())
        summary += QStringLiteral("（系统只允许 %1 / %2 个线程同时压缩）")
                       .arg(m_workers->count())
                       .arg(m_workers->wanted());
    Label_Summary->setText(summary);
    updateRunControls();
    ReleaseIdleMemory();
    if (m_closeWhenIdle)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    // The close above is only queued, so listeners hear of the end while the window is still open.
    emit RunsEnded();
}

// Only asks the runs to stop: each stays in m_runs until its finished signal reaches runEnded.
void TF_Compression::StopRuns()
{
    for (BatchRun *run : std::as_const(m_runs))
        run->stop();
    updateRunControls();
}

void TF_Compression::updateRunControls()
{
    // One run not yet stopping is enough, so starting a new run after a stop enables the button
    // again; with no runs the result is false.
    const bool stoppable = std::any_of(m_runs.begin(), m_runs.end(),
                                       [](const BatchRun *run) { return !run->isStopping(); });
    Button_Stop->setEnabled(stoppable);
    m_stopShortcut->setEnabled(stoppable);
}

void TF_Compression::Button_StopClick()
{
    StopRuns();
}

void TF_Compression::Button_MoreClick()
{
    // The dialog works on a copy of the options, so cancelling leaves m_options and the stored
    // options alone.
    MoreOptionsDialog dialog(*m_dialogs, AvailableProcessors(), this);
    dialog.setOptions(m_options);
    if (!m_dialogs->Run(dialog))
        return;
    m_options = dialog.options();
    SetOpenDialogFormats(*OpenDialog1, m_options.OtherFormats);
    SaveWindowOptions(m_options, m_settingsDir);
    // A long edge may have been switched on or off, which decides whether the width and height
    // fields are in use.
    cxCheckBox1Click();
}

void TF_Compression::Button_CloseClick()
{
    // Goes through closeEvent, so the button asks the same question during a run as the title bar
    // does.
    close();
}

void TF_Compression::Label4Click()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral(CORVANE_MAKER_URL)));
}
