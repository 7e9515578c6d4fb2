#include "batch/batchrun.h"

#include "common/filename.h"
#include "common/integertext.h"
#include "engine/compressimage.h"
#include "engine/pictureheader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>

#include <cstdlib>

namespace {

int numberFromText(const QString &text, int whenEmpty)
{
    return text.isEmpty() ? whenEmpty : StrToInt(text);
}

// The full form of a path, as the log shows it; the compressor still gets the path as stored.
QString fullForm(const QString &path)
{
    return DisplayFileName(
        QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath())));
}

using OutcomeCompressor = std::function<CompressOutcome(
    const QString &path, const CompressionJob &job, const CompressionServices &engine)>;

OutcomeCompressor compressorOf(const BatchServices &services)
{
    if (services.compress) {
        return [compress = services.compress](const QString &path, const CompressionJob &job,
                                              const CompressionServices &) {
            CompressOutcome outcome;
            if (compress(path, job) != 1)
                outcome.reason = FailureReason::Other;
            return outcome;
        };
    }
    // Timed here, on whichever thread compresses, so that parallel rows get their own times.
    return [](const QString &path, const CompressionJob &job, const CompressionServices &engine) {
        QElapsedTimer timer;
        timer.start();
        CompressOutcome outcome = Compress(path, job, engine);
        outcome.milliseconds = timer.elapsed();
        return outcome;
    };
}

QString totalsLine(const BatchTotals &totals)
{
    return QStringLiteral("成功：%1个；失败：%2未处理：%3")
        .arg(totals.succeeded)
        .arg(totals.failed)
        .arg(totals.skipped);
}

// Two rows are on the same file when their paths lead to the same one, links resolved.
QString fileKey(const QString &path, const QString &shown)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(EncodeFileName(path).constData(), nullptr), std::free);
    return resolved ? DecodeFileName(resolved.get()) : shown;
}

void workOnRow(FinishedRow &row, const OutcomeCompressor &compress, const QString &path,
               const CompressionJob &job, const StampForCanvas *stamp, const QString &output)
{
    MemoryLog engineLog;
    CompressionServices engine;
    engine.log = &engineLog;
    engine.preparedStamp = stamp;
    if (!output.isEmpty())
        engine.outputPath = [output](const QString &) {
            return output;
        };
    try {
        row.outcome = compress(path, job, engine);
    } catch (...) {
        row.outcome.reason = FailureReason::Other;
    }
    row.lines = engineLog.lines();
}

} // namespace

// One row of a run, from the moment it is reached to its lines in the log.
struct BatchRun::Slot
{
    enum class State { Waiting, Gone, Skipped, InFlight, Finished };

    QPersistentModelIndex row;
    State state = State::Waiting;
    QString path;
    QString shown;
    bool announced = false; // its "正在压缩" line is in the log
    CompressOutcome outcome;
    QStringList lines; // logged by the engine
    // Worked out once, however often the row waits.
    QStringList keys; // the file it reads, and the one it writes elsewhere, if any
    QString output;
    qint64 bytes = -1;
    PictureHeader header;
};

BatchRun::BatchRun(const CompressionJob &job, const BatchServices &services, QObject *parent)
    : QObject(parent)
    , m_job(job)
    , m_services(services)
{}

BatchRun::~BatchRun()
{
    if (!m_finished)
        m_services.workers->leave(this);
}

int BatchRun::rowCount() const
{
    return int(m_slots.size());
}

// Rows are followed by identity from here, so that removals before and during the run do not
// shift what it works on; rows added meanwhile wait for the next run.
void BatchRun::start()
{
    const FileList &list = *m_services.list;
    m_slots.resize(list.Count());
    for (int i = 0; i < list.Count(); ++i)
        m_slots[i].row = QPersistentModelIndex(list.index(i, FileList::StatusColumn));
    m_services.workers->enter(this);
    connect(m_services.workers, &BatchWorkers::mayContinue, this, &BatchRun::advance);
    QMetaObject::invokeMethod(this, &BatchRun::advance, Qt::QueuedConnection);
}

void BatchRun::stop()
{
    if (std::exchange(m_stopped, true) || !m_begun)
        return;
    QMetaObject::invokeMethod(this, &BatchRun::advance, Qt::QueuedConnection);
}

// Everything a run does happens here, whenever something it may wait for has changed.
void BatchRun::advance()
{
    if (m_finished)
        return;
    BatchWorkers &workers = *m_services.workers;
    if (!m_begun) {
        // Also a run stopped before it began: it logs its preparation and its totals, as the
        // command line does when stopped before the first file.
        if (!workers.hasTurn(this) || workers.inFlight() > 0)
            return;
        begin();
    }
    // Logged before more rows go out, so that what the log's readers do between two rows (a
    // row removed, say) comes before the next row is reached, as with one worker it must.
    // What rowLogged's receivers do may run this again inside itself (a test's event loop):
    // the inner call may have finished the run.
    logReady();
    if (!m_finished && workers.hasTurn(this))
        handOut();
    logReady();
    if (!m_finished && (m_stopped || m_reached == int(m_slots.size())) && m_logged == m_reached)
        finish();
}

void BatchRun::begin()
{
    m_begun = true;
    m_services.workers->beginRun();
    appendLog(QStringLiteral("准备压缩"));
    if (m_services.progress)
        m_services.progress->SetMaximum(m_services.list->Count());
}

// Reaches rows in list order, as many as may start now.
void BatchRun::handOut()
{
    while (!m_stopped && m_reached < int(m_slots.size())) {
        if (m_services.ShouldStop && m_services.ShouldStop()) {
            m_stopped = true;
            break;
        }
        if (!reach(m_reached))
            break;
        ++m_reached;
    }
}

// False when the row must wait.
bool BatchRun::reach(int index)
{
    Slot &slot = m_slots[index];
    if (!slot.row.isValid()) {
        slot.state = Slot::State::Gone;
        return true;
    }
    const FileList &list = *m_services.list;
    slot.path = list.Path(slot.row.row());
    slot.shown = fullForm(slot.path);
    if (Succeeded(list.Status(slot.row.row()))) {
        slot.state = Slot::State::Skipped;
        return true;
    }
    if (m_services.OutputPath && !takeOutput(slot)) {
        slot.state = Slot::State::Finished;
        return true;
    }
    return startOnWorker(index);
}

// Of two rows of the run with one output file, the second would replace what the first wrote,
// each reported as done: the second fails instead. The same file listed twice may write again.
bool BatchRun::takeOutput(Slot &slot)
{
    if (slot.output.isEmpty())
        slot.output = m_services.OutputPath(slot.path);
    if (slot.output.isEmpty())
        return true;
    const QString output = fullForm(slot.output);
    const auto first = m_outputs.constFind(output);
    if (first == m_outputs.constEnd() || *first == slot.shown) {
        m_outputs.insert(output, slot.shown);
        return true;
    }
    slot.outcome.reason = FailureReason::OutputTaken;
    slot.outcome.detail = *first;
    return false;
}

bool BatchRun::startOnWorker(int index)
{
    Slot &slot = m_slots[index];
    BatchWorkers &workers = *m_services.workers;
    if (slot.bytes < 0) {
        slot.keys = {fileKey(slot.path, slot.shown)};
        if (!slot.output.isEmpty())
            slot.keys.append(fileKey(slot.output, fullForm(slot.output)));
        if (m_services.EstimateMemory) {
            slot.bytes = m_services.EstimateMemory(slot.path, m_job);
        } else {
            slot.header = ReadPictureHeader(slot.path);
            slot.bytes = EstimatedCompressionMemory(slot.header, m_job);
        }
    }
    if (!workers.canStart(slot.keys, slot.bytes))
        return false;
    // The stamp is fetched and its glyphs drawn here, on the thread that owns the window and
    // Qt's fonts; the worker only reads what was prepared.
    std::shared_ptr<const StampForCanvas> stamp;
    if (m_services.CurrentTextStamp && !m_services.compress)
        stamp = std::make_shared<const StampForCanvas>(
            PrepareStampForCanvas(m_services.CurrentTextStamp(), slot.header, m_job));
    workers.start(
        slot.keys, slot.bytes,
        [compress = compressorOf(m_services), path = slot.path, job = m_job,
         stamp = std::move(stamp), output = slot.output](FinishedRow &row) {
            workOnRow(row, compress, path, job, stamp.get(), output);
        },
        [run = QPointer<BatchRun>(this), index](FinishedRow &&row) {
            if (run)
                run->rowDone(index, std::move(row));
        });
    slot.state = Slot::State::InFlight;
    if (index == m_logged)
        announce(slot);
    return true;
}

void BatchRun::rowDone(int index, FinishedRow &&row)
{
    Slot &slot = m_slots[index];
    slot.outcome = std::move(row.outcome);
    slot.lines = std::move(row.lines);
    slot.state = Slot::State::Finished;
}

// Logs the rows that are ready, in list order.
void BatchRun::logReady()
{
    while (!m_finished && m_logged < m_reached) {
        Slot &slot = m_slots[m_logged];
        if (slot.state == Slot::State::InFlight) {
            announce(slot);
            break;
        }
        if (slot.state == Slot::State::Skipped) {
            appendLog(slot.shown + QStringLiteral(" 已经压缩。"));
            ++m_totals.skipped;
        } else if (slot.state == Slot::State::Finished) {
            logFinished(slot);
        }
        ++m_logged;
        if (slot.state != Slot::State::Gone) {
            if (m_services.progress)
                m_services.progress->SetPosition(m_services.progress->Position() + 1);
            emit rowLogged();
        }
    }
}

void BatchRun::announce(Slot &slot)
{
    if (std::exchange(slot.announced, true))
        return;
    appendLog(QStringLiteral("正在压缩") + slot.shown + QStringLiteral("..."));
}

void BatchRun::logFinished(Slot &slot)
{
    announce(slot);
    for (const QString &line : std::as_const(slot.lines))
        appendLog(line);
    const bool ok = slot.outcome.ok();
    appendLog(slot.shown + (ok ? StatusCompressed : StatusFailed));
    // The row may have been removed meanwhile.
    if (slot.row.isValid())
        m_services.list->SetOutcome(slot.row.row(), slot.outcome);
    ++(ok ? m_totals.succeeded : m_totals.failed);
    if (m_services.RowFinished)
        m_services.RowFinished(slot.row.isValid() ? slot.row.row() : -1, slot.path, slot.outcome);
}

void BatchRun::finish()
{
    m_finished = true;
    appendLog(totalsLine(m_totals));
    if (m_services.progress)
        m_services.progress->SetPosition(0);
    m_services.workers->leave(this);
    emit finished(m_totals);
}

void BatchRun::appendLog(const QString &line)
{
    if (m_services.log)
        m_services.log->Append(line);
}

CompressionJob BuildJob(const BatchInputs &inputs, const CompressionJob &beyond)
{
    constexpr CompressionJob defaults; // they stand for empty texts
    CompressionJob job = beyond;
    job.Height = numberFromText(inputs.heightText, defaults.Height);
    job.Width = numberFromText(inputs.widthText, defaults.Width);
    job.Quality = numberFromText(inputs.qualityText, defaults.Quality);
    job.NoBackup = !inputs.backupTicked;
    job.KeepSize = inputs.keepSizeTicked;
    // A fit asked for without a box of its own fits inside the width and height fields.
    if (job.Resize.mode == ProportionalSize::Mode::Fit && job.Resize.box.isEmpty())
        job.Resize.box = QSize(job.Width, job.Height);
    return job;
}

BatchRun *StartBatch(const BatchInputs &inputs, const BatchServices &services, QObject *parent,
                     const CompressionJob &beyond)
{
    CompressionJob job;
    try {
        job = BuildJob(inputs, beyond);
    } catch (...) {
        if (services.log)
            services.log->Append(QStringLiteral("准备压缩"));
        throw;
    }
    auto *run = new BatchRun(job, services, parent);
    run->start();
    return run;
}

namespace {

BatchTotals runToEnd(BatchRun &run)
{
    QEventLoop loop;
    QObject::connect(&run, &BatchRun::finished, &loop, &QEventLoop::quit);
    if (!run.isFinished())
        loop.exec();
    return run.totals();
}

} // namespace

BatchTotals RunJob(const CompressionJob &job, const BatchServices &services)
{
    BatchRun run(job, services);
    run.start();
    return runToEnd(run);
}

BatchTotals RunBatch(const BatchInputs &inputs, const BatchServices &services)
{
    const std::unique_ptr<BatchRun> run(StartBatch(inputs, services, nullptr));
    return runToEnd(*run);
}
