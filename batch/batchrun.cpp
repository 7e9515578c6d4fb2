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
               const CompressionJob &job, const StampForCanvas *stamp, const QString &output,
               FolderFlushes *flushes)
{
    MemoryLog engineLog;
    CompressionServices engine;
    engine.log = &engineLog;
    engine.preparedStamp = stamp;
    engine.folderFlushes = flushes;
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

// What a worker finds out about a row ahead of it, worked out once however often it waits.
struct RowFacts
{
    QString shown;    // the full form of its path, as the log shows it
    QStringList keys; // the file it reads, and the one it writes elsewhere, if any
    QString output;   // where it writes instead of over the picture; empty: in place
    qint64 bytes = 0; // estimated memory
    qint64 cost = 0;  // estimated work, for the order the rows go out in
    PictureHeader header;
};

// The work a picture takes, in decoded pixels: all scans of a progressive JPEG are decoded
// whole, about twice the work of a baseline one of its size.
qint64 estimatedCost(const PictureHeader &header)
{
    const qint64 pixels = qint64(header.width) * header.height;
    return header.multipleScans ? 2 * pixels : pixels;
}

// A picture of at most this many pixels takes well under a millisecond.
constexpr qint64 kQuickCost = qint64{256} * 256;

// On a worker.
RowFacts surveyRow(const QString &path, const CompressionJob &job, const BatchServices &services)
{
    RowFacts facts;
    facts.shown = fullForm(path);
    facts.keys = {fileKey(path, facts.shown)};
    if (services.OutputPath) {
        facts.output = services.OutputPath(path);
        if (!facts.output.isEmpty())
            facts.keys.append(fileKey(facts.output, fullForm(facts.output)));
    }
    if (services.EstimateMemory) {
        facts.bytes = services.EstimateMemory(path, job);
    } else {
        facts.header = ReadPictureHeader(path);
        facts.bytes = EstimatedCompressionMemory(facts.header, job);
        facts.cost = estimatedCost(facts.header);
    }
    return facts;
}

} // namespace

// One row of a run, from the moment it is looked at to its lines in the log.
struct BatchRun::Slot
{
    enum class State {
        Waiting,   // not looked at yet
        Surveying, // on a worker, being looked at
        Surveyed,  // waiting to be reached
        Gone,      // removed before it was reached
        Skipped,   // compressed already
        InFlight,
        Finished,
    };

    QPersistentModelIndex row;
    State state = State::Waiting;
    QString path;
    bool announced = false;   // its "正在压缩" line is in the log
    bool outputTaken = false; // another row of the run writes its output
    CompressOutcome outcome;
    QStringList lines; // logged by the engine
    RowFacts facts;
};

// A row's path as the run looked at it, and what a worker found out.
struct BatchRun::Surveyed
{
    int index;
    QString path;
    RowFacts facts;
};

bool BatchRun::Order::operator()(int a, int b) const
{
    if (largestFirst) {
        const qint64 costA = (*rows)[a].facts.cost;
        const qint64 costB = (*rows)[b].facts.cost;
        if (costA != costB)
            return costA < costB;
    }
    return a > b;
}

BatchRun::BatchRun(const CompressionJob &job, const BatchServices &services, QObject *parent)
    : QObject(parent)
    , m_job(std::make_shared<const CompressionJob>(job))
    , m_compress(std::make_shared<const OutcomeCompressor>(compressorOf(services)))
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
    m_unreached = int(m_slots.size());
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
    if (!m_finished && workers.hasTurn(this)) {
        queueSurveyed();
        handOut();
        lookAhead();
        if (m_unreached == 0)
            workers.lastRowHandedOut();
    }
    logReady();
    if (!m_finished && (m_stopped || m_unreached == 0) && m_inFlight == 0 &&
        m_logged == int(m_slots.size()))
        finish();
}

void BatchRun::begin()
{
    m_begun = true;
    m_services.workers->beginRun();
    m_waiting = decltype(m_waiting)(Order{m_services.workers->count() > 1, &m_slots});
    m_reachAhead = 8 * m_services.workers->count();
    appendLog(QStringLiteral("准备压缩"));
    if (m_services.progress)
        m_services.progress->SetMaximum(m_services.list->Count());
}

// Hands the next rows to the workers to be looked at, a few at a time, never too far ahead of
// the rows reached: enough for the order to matter, little held for a long list.
void BatchRun::lookAhead()
{
    constexpr int kAhead = 256;
    constexpr int kRowsATask = 16;
    const FileList &list = *m_services.list;
    while (!m_stopped && m_lookedAt < int(m_slots.size()) && m_ahead < kAhead) {
        auto rows = std::make_shared<std::vector<Surveyed>>();
        for (; m_lookedAt < int(m_slots.size()) && int(rows->size()) < kRowsATask; ++m_lookedAt) {
            Slot &slot = m_slots[m_lookedAt];
            if (slot.row.isValid())
                slot.path = list.Path(slot.row.row());
            if (!slot.row.isValid() || Succeeded(list.Status(slot.row.row()))) {
                // Reached here: nothing to find out, nothing to hold up the rows after it.
                reach(m_lookedAt);
                continue;
            }
            slot.state = Slot::State::Surveying;
            ++m_ahead;
            rows->push_back({m_lookedAt, slot.path, {}});
        }
        if (rows->empty())
            continue;
        m_services.workers->survey(
            [rows, job = m_job, services = m_services] {
                for (Surveyed &row : *rows)
                    row.facts = surveyRow(row.path, *job, services);
            },
            [run = QPointer<BatchRun>(this), rows] {
                if (run)
                    run->surveyed(std::move(*rows));
            });
    }
}

void BatchRun::surveyed(std::vector<Surveyed> &&rows)
{
    for (Surveyed &row : rows) {
        Slot &slot = m_slots[row.index];
        if (slot.state != Slot::State::Surveying)
            continue;
        slot.facts = std::move(row.facts);
        slot.state = Slot::State::Surveyed;
    }
}

// Surveyed rows wait to be reached from here; their output files are claimed in list order, so
// that of two rows onto one output the first in the list writes it. Only rows a few rounds of
// the workers ahead of the first row not yet reached wait so: the largest of those goes first,
// which keeps a long picture from starting last, and every row starts within a few rounds of
// its turn in the list, so that the log and the progress move on steadily instead of waiting
// for the small first rows until every large one has gone out.
void BatchRun::queueSurveyed()
{
    while (m_firstUnreached < int(m_slots.size()) &&
           m_slots[m_firstUnreached].state > Slot::State::Surveyed)
        ++m_firstUnreached;
    for (; m_queued < m_lookedAt && m_queued < m_firstUnreached + m_reachAhead; ++m_queued) {
        Slot &slot = m_slots[m_queued];
        if (slot.state == Slot::State::Surveying)
            break;
        if (slot.state != Slot::State::Surveyed)
            continue;
        slot.outputTaken = !takeOutput(slot);
        m_waiting.push(m_queued);
    }
}

// Reaches waiting rows, largest first, as many as may start now.
void BatchRun::handOut()
{
    BatchWorkers &workers = *m_services.workers;
    std::vector<int> fileBusy; // they wait for a row on their file; the others may go ahead
    while (!m_stopped && !m_waiting.empty()) {
        if (m_services.ShouldStop && m_services.ShouldStop()) {
            m_stopped = true;
            break;
        }
        const int index = m_waiting.top();
        const Slot &slot = m_slots[index];
        const bool needsWorker = slot.row.isValid() && !slot.outputTaken &&
                                 !Succeeded(m_services.list->Status(slot.row.row()));
        if (needsWorker && !workers.filesFree(slot.facts.keys)) {
            m_waiting.pop();
            fileBusy.push_back(index);
            continue;
        }
        if (needsWorker && !workers.canStart(slot.facts.keys, slot.facts.bytes, isQuick(slot)))
            break;
        m_waiting.pop();
        reach(index);
    }
    for (const int index : fileBusy)
        m_waiting.push(index);
}

// A row whose work is known to be small (a run with its own compressor knows nothing of it).
bool BatchRun::isQuick(const Slot &slot) const
{
    return !m_services.compress && !m_services.EstimateMemory && slot.facts.cost <= kQuickCost;
}

// The row leaves the rows waiting: gone, skipped, failed for its output, or on a worker.
void BatchRun::reach(int index)
{
    Slot &slot = m_slots[index];
    --m_unreached;
    if (slot.state != Slot::State::Waiting)
        --m_ahead;
    if (!slot.row.isValid())
        slot.state = Slot::State::Gone;
    else if (Succeeded(m_services.list->Status(slot.row.row())))
        slot.state = Slot::State::Skipped;
    else if (slot.outputTaken)
        slot.state = Slot::State::Finished;
    else
        startOnWorker(index);
}

// Of two rows of the run with one output file, the second would replace what the first wrote,
// each reported as done: the second fails instead. The same file listed twice may write again.
bool BatchRun::takeOutput(Slot &slot)
{
    if (slot.facts.output.isEmpty())
        return true;
    const QString output = fullForm(slot.facts.output);
    const auto first = m_outputs.constFind(output);
    if (first == m_outputs.constEnd() || *first == slot.facts.shown) {
        m_outputs.insert(output, slot.facts.shown);
        return true;
    }
    slot.outcome.reason = FailureReason::OutputTaken;
    slot.outcome.detail = *first;
    return false;
}

void BatchRun::startOnWorker(int index)
{
    Slot &slot = m_slots[index];
    // The stamp is fetched and its glyphs drawn here, on the thread that owns the window and
    // Qt's fonts; the worker only reads what was prepared.
    std::shared_ptr<const StampForCanvas> stamp;
    if (m_services.CurrentTextStamp && !m_services.compress)
        stamp = std::make_shared<const StampForCanvas>(
            PrepareStampForCanvas(m_services.CurrentTextStamp(), slot.facts.header, *m_job));
    m_services.workers->start(
        slot.facts.keys, slot.facts.bytes,
        [compress = m_compress, path = slot.path, job = m_job, stamp = std::move(stamp),
         output = slot.facts.output, flushes = m_flushes](FinishedRow &row) {
            workOnRow(row, *compress, path, *job, stamp.get(), output, flushes.get());
        },
        [run = QPointer<BatchRun>(this), index](FinishedRow &&row) {
            if (run)
                run->rowDone(index, std::move(row));
        });
    slot.state = Slot::State::InFlight;
    ++m_inFlight;
    if (index == m_logged)
        announce(slot);
}

void BatchRun::rowDone(int index, FinishedRow &&row)
{
    Slot &slot = m_slots[index];
    slot.outcome = std::move(row.outcome);
    slot.lines = std::move(row.lines);
    slot.state = Slot::State::Finished;
    --m_inFlight;
}

// Logs the rows that are ready, in list order; once the run stops, past the rows it will not
// reach.
void BatchRun::logReady()
{
    using State = Slot::State;
    while (!m_finished && m_logged < int(m_slots.size())) {
        Slot &slot = m_slots[m_logged];
        if (slot.state == State::InFlight) {
            announce(slot);
            break;
        }
        const bool reached = slot.state > State::Surveyed;
        if (!reached && !m_stopped)
            break;
        if (slot.state == State::Skipped) {
            if (m_services.log)
                appendLog(shownOf(slot) + QStringLiteral(" 已经压缩。"));
            ++m_totals.skipped;
        } else if (slot.state == State::Finished) {
            logFinished(slot);
        }
        ++m_logged;
        if (reached && slot.state != State::Gone) {
            if (m_services.progress)
                m_services.progress->SetPosition(m_services.progress->Position() + 1);
            emit rowLogged();
        }
    }
}

void BatchRun::announce(Slot &slot)
{
    if (std::exchange(slot.announced, true) || !m_services.log)
        return;
    appendLog(QStringLiteral("正在压缩") + shownOf(slot) + QStringLiteral("..."));
}

// A row passed over without a survey has its full form worked out only when logged.
const QString &BatchRun::shownOf(Slot &slot) const
{
    if (slot.facts.shown.isEmpty())
        slot.facts.shown = fullForm(slot.path);
    return slot.facts.shown;
}

void BatchRun::logFinished(Slot &slot)
{
    const bool ok = slot.outcome.ok();
    if (m_services.log) {
        announce(slot);
        for (const QString &line : std::as_const(slot.lines))
            appendLog(line);
        appendLog(shownOf(slot) + (ok ? StatusCompressed : StatusFailed));
    }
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
    m_flushes->Flush(); // the totals line says the run is done: durable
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
