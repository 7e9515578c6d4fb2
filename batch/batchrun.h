#pragma once

#include "batch/batchworkers.h"
#include "batch/progress.h"
#include "common/compressionjob.h"
#include "engine/compressoutcome.h"
#include "engine/folderflushes.h"
#include "engine/processlog.h"
#include "engine/textstamp.h"
#include "filelist/filelist.h"

#include <QHash>
#include <QObject>
#include <QPersistentModelIndex>
#include <QString>

#include <functional>
#include <memory>
#include <queue>
#include <vector>

struct CompressionServices;

// What the user set in the window when Compress was pressed: the size and quality as the fields
// show them, converted by the run.
struct BatchInputs
{
    QString heightText;
    QString widthText;
    QString qualityText;
    bool backupTicked = true;
    bool keepSizeTicked = true;
};

struct BatchTotals
{
    int succeeded = 0;
    int failed = 0;
    int skipped = 0;
};

// Compresses one file with a job: 1 on success, 0 on failure. Stands in for the engine, which
// reports an outcome; a row it compresses gets an outcome with only the reason set.
using Compressor = std::function<int(const QString &path, const CompressionJob &job)>;

// Told of every row the run compressed (not of skipped ones), once its status is set: its row
// in the list at that moment (-1 when it was removed meanwhile), its path and what happened.
using RowFinishedHandler =
    std::function<void(int row, const QString &path, const CompressOutcome &outcome)>;

// Estimated memory, in bytes, of compressing a file with a job.
using MemoryEstimate = std::function<qint64(const QString &path, const CompressionJob &job)>;

// What a run needs from its front end (the window or the command line). Nothing is owned: the
// list, log, progress and workers must outlive the run. Every service is called on the thread
// the run lives on, except those said to be called on workers.
struct BatchServices
{
    FileList *list = nullptr;          // required
    BatchWorkers *workers = nullptr;   // required; shared by every run of the front end
    ProcessLog *log = nullptr;         // may be null: nothing is logged
    ProgressState *progress = nullptr; // may be null
    TextStampSource CurrentTextStamp;  // passed to the engine; may be empty
    // Empty: the engine, with the log, CurrentTextStamp and OutputPath. Set: called on workers;
    // an exception from it fails that row.
    Compressor compress;
    RowFinishedHandler RowFinished; // may be empty
    // Where the engine writes a row's result instead of over the picture (the path as stored
    // comes in); empty, or an empty path returned: in place. Called on workers.
    std::function<QString(const QString &path)> OutputPath;
    // Asked before each row is reached; true stops the run there, as stop() does. May be empty.
    std::function<bool()> ShouldStop;
    // What a row is expected to take. Empty: the engine's estimate from the picture's header.
    // Called on workers.
    MemoryEstimate EstimateMemory;
};

// Heights, widths and quality from their texts (CompressionJob's defaults for empty texts),
// converted in that order, and the two switches, over `beyond`; throws ConversionError naming
// the first text that is not a 32-bit integer.
CompressionJob BuildJob(const BatchInputs &inputs, const CompressionJob &beyond = {});

// One run of the batch over the rows present when it begins, driven by the events of the thread
// it lives on: rows go out to the workers and come back as events, so nothing of it waits on
// that thread's stack, and a dialog's own event loop keeps it going.
//
// When it begins it logs "准备压缩" and sets the progress maximum. Workers look ahead at the rows
// (their files resolved, their headers read, their cost and memory estimated), and rows go out
// to the workers largest first, so that no long picture starts last while the other workers
// run idle; with one worker, in list order. Each row still present when it is reached (handed to
// a worker: the status is checked, the text stamp fetched then) is skipped if it succeeded and
// compressed if not. Rows are logged whole, status, totals and progress following, in list
// order, as each row and every row before it finished. It ends with the totals line and the
// position back to 0, then emits finished.
//
// A row on the same file as one in flight waits for it, so a file listed twice is worked on in
// list order; a row whose estimated memory does not fit into what the workers' budget leaves
// waits too, and so do the rows that would start after it. A row removed after it was reached is
// still finished (its work cannot be taken back): it is logged and counted, but has no status to
// set (RowFinished gets -1). A run started while another is under way (Compress pressed again)
// takes the turn: it begins once the rows in flight have finished, each logged by its own run,
// and the other goes on after it has ended, as if it had been started between two rows.
class BatchRun : public QObject
{
    Q_OBJECT

public:
    BatchRun(const CompressionJob &job, const BatchServices &services, QObject *parent = nullptr);
    ~BatchRun() override;

    // Takes the rows present now and the turn; the run begins from the event loop.
    void start();
    // No further row starts; the rows in flight finish and are logged, then the totals line.
    void stop();

    bool isStopping() const { return m_stopped; }
    bool isFinished() const { return m_finished; }
    const BatchTotals &totals() const { return m_totals; }
    // Rows logged so far, and of how many the run began with.
    int rowsDone() const { return m_logged; }
    int rowCount() const;

signals:
    // A row is logged, its status set and the progress advanced (skipped rows too).
    void rowLogged();
    // After the totals line.
    void finished(const BatchTotals &totals);

private:
    struct Slot;
    struct Surveyed;
    // Rows surveyed and waiting to be reached: largest first, then in list order.
    struct Order
    {
        bool largestFirst = false;
        const std::vector<Slot> *rows = nullptr;
        bool operator()(int a, int b) const; // a after b
    };

    void advance();
    void begin();
    void lookAhead();
    void surveyed(std::vector<Surveyed> &&rows);
    void queueSurveyed();
    void handOut();
    void reach(int index);
    bool isQuick(const Slot &slot) const;
    bool takeOutput(Slot &slot);
    void startOnWorker(int index);
    void rowDone(int index, FinishedRow &&row);
    void logReady();
    void announce(Slot &slot);
    const QString &shownOf(Slot &slot) const;
    void logFinished(Slot &slot);
    void finish();
    void appendLog(const QString &line);

    using OutcomeCompressor = std::function<CompressOutcome(
        const QString &path, const CompressionJob &job, const CompressionServices &engine)>;

    const std::shared_ptr<const CompressionJob> m_job;
    const std::shared_ptr<const OutcomeCompressor> m_compress; // shared by every row
    const BatchServices m_services;
    std::vector<Slot> m_slots;
    bool m_begun = false;
    bool m_stopped = false;
    bool m_finished = false;
    int m_lookedAt = 0;       // rows [0, m_lookedAt) are surveyed or on their way
    int m_queued = 0;         // rows [0, m_queued) surveyed are in m_waiting, or reached
    int m_ahead = 0;          // rows looked at and not reached yet
    int m_unreached = 0;      // rows not reached yet
    int m_inFlight = 0;       // rows of this run on workers
    int m_logged = 0;         // rows [0, m_logged) are logged
    int m_firstUnreached = 0; // the first row not reached yet
    int m_reachAhead = 0;     // rows [m_firstUnreached, + m_reachAhead) may be reached
    std::priority_queue<int, std::vector<int>, Order> m_waiting;
    BatchTotals m_totals;
    QHash<QString, QString> m_outputs; // each output file of the run, and the row writing it
    // Flushed before the totals line; shared with the rows in flight, which may outlive the run.
    std::shared_ptr<FolderFlushes> m_flushes = std::make_shared<FolderFlushes>();
};

// Builds the job from the window's inputs over `beyond` (the options the fields do not set) and
// starts a run of it, owned by `parent`. A ConversionError propagates after "准备压缩" is logged,
// before any file is touched.
BatchRun *StartBatch(const BatchInputs &inputs, const BatchServices &services, QObject *parent,
                     const CompressionJob &beyond = {});

// Starts a run of the job over the list, then serves the calling thread's events until it has
// finished: for the command line and the tests, which have nothing else to do meanwhile.
BatchTotals RunJob(const CompressionJob &job, const BatchServices &services);

// RunJob with the job built from the window's inputs, as StartBatch builds it.
BatchTotals RunBatch(const BatchInputs &inputs, const BatchServices &services);
