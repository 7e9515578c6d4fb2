#pragma once

#include "batch/batchworkers.h"
#include "batch/progress.h"
#include "common/compressionjob.h"
#include "engine/compressoutcome.h"
#include "engine/processlog.h"
#include "engine/textstamp.h"
#include "filelist/filelist.h"

#include <QString>

#include <functional>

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
// that called the run, except `compress` on workers.
struct BatchServices
{
    FileList *list = nullptr;          // required
    ProcessLog *log = nullptr;         // may be null: nothing is logged
    ProgressState *progress = nullptr; // may be null
    std::function<void()> PumpEvents;  // lets pending events run between two rows; may be empty
    TextStampSource CurrentTextStamp;  // passed to the engine; may be empty
    Compressor compress;            // empty: the engine, with log, CurrentTextStamp and OutputPath
    RowFinishedHandler RowFinished; // may be empty
    // Where the engine writes a row's result instead of over the picture (the path as stored
    // comes in); empty, or an empty path returned: in place.
    std::function<QString(const QString &path)> OutputPath;
    // Null: each row is compressed on the caller's thread, one after the other. Set: rows are
    // handed, in list order, to these workers (then `compress` must be safe on any thread; an
    // exception from it fails that row).
    BatchWorkers *workers = nullptr;
    // With workers: the caller's event loop, run while no row can be handed out or logged
    // (the window passes processEvents waiting for events). Empty: the run sleeps meanwhile.
    std::function<void()> WaitForEvents;
    // Asked before each row is reached; true stops the run there: no further row starts, those
    // in flight finish and are logged, then the totals line. May be empty.
    std::function<bool()> ShouldStop;
    // With workers: what a row is expected to take. Empty: the engine's estimate from the
    // picture's header.
    MemoryEstimate EstimateMemory;
};

// Heights, widths and quality from their texts (CompressionJob's defaults for empty texts),
// converted in that order; throws ConversionError naming the first text that is not a 32-bit
// integer.
CompressionJob BuildJob(const BatchInputs &inputs);

// Runs the batch over the rows present when it starts. Logs "准备压缩", builds the job (a
// ConversionError propagates before any file is touched), then for each row still present when
// it is reached: skips "压缩成功" rows, compresses the others, sets their status, advances the
// progress and pumps events. Ends with the totals line and the position back to 0. An exception
// from the compressor or from PumpEvents propagates and leaves the run where it stopped.
//
// With workers, what the user sees stays as it is with one: a row is reached when it is handed
// to a worker (its status checked, the text stamp fetched then); rows are logged whole, status,
// totals and progress following, in list order, as each row and every row before it finished.
// A row on the same file as one in flight waits for it, so a file listed twice is worked on in
// list order; a row whose estimated memory does not fit into what the workers' budget leaves
// waits too, and so do the rows after it. A row removed after it was reached is still finished
// (its work cannot be taken back): its lines are logged and it counts in the totals, but there
// is no status to set (RowFinished gets -1). A run started while rows are in flight (a press of
// "压缩" during a run) first lets them finish, each logged by its own run, then begins, as if
// started between two rows: what the outer run finished is skipped or retried by its rules.
BatchTotals RunBatch(const BatchInputs &inputs, const BatchServices &services);

// RunBatch with a job already built: nothing to convert, so nothing is thrown before the rows.
BatchTotals RunJob(const CompressionJob &job, const BatchServices &services);
