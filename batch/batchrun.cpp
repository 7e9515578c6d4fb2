#include "batch/batchrun.h"

#include "common/filename.h"
#include "common/integertext.h"
#include "engine/compressimage.h"
#include "engine/pictureheader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QList>
#include <QPersistentModelIndex>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

int numberFromText(const QString &text, int whenEmpty)
{
    return text.isEmpty() ? whenEmpty : StrToInt(text);
}

void appendLog(const BatchServices &services, const QString &line)
{
    if (services.log)
        services.log->Append(line);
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

// Rows are followed by identity, so that removals during the run do not shift what it works on.
QList<QPersistentModelIndex> rowsAtStart(const FileList &list)
{
    QList<QPersistentModelIndex> rows;
    rows.reserve(list.Count());
    for (int i = 0; i < list.Count(); ++i)
        rows.append(QPersistentModelIndex(list.index(i, FileList::StatusColumn)));
    return rows;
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

// One row of a run, from the moment it is reached to its lines in the log.
struct Slot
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

class Run
{
public:
    Run(const CompressionJob &job, const BatchServices &services)
        : m_job(job)
        , m_services(services)
        , m_compress(compressorOf(services))
    {
        for (const QPersistentModelIndex &row : rowsAtStart(*services.list)) {
            m_slots.emplace_back();
            m_slots.back().row = row;
        }
    }

    BatchTotals run();
    // A row of this run finished on a worker.
    void finished(FinishedRow &&row);

private:
    bool done() const;
    bool handOut();
    bool reach(int index);
    bool startOnWorker(int index);
    void compressHere(Slot &slot);
    void logReady();
    void announce(Slot &slot);
    void logFinished(Slot &slot);

    const CompressionJob m_job;
    const BatchServices &m_services;
    const OutcomeCompressor m_compress;
    std::vector<Slot> m_slots;
    int m_reached = 0; // rows [0, m_reached) are reached
    int m_logged = 0;  // rows [0, m_logged) are logged
    int m_inFlight = 0;
    bool m_stopped = false;
    int m_unpumped = 0; // rows logged since events last ran
    BatchTotals m_totals;
};

// Routes the rows the workers finished to the runs that started them; a run that has ended
// (unwound by an exception) no longer takes any.
class Runs
{
public:
    static void deliver(BatchWorkers &workers)
    {
        for (FinishedRow &row : workers.takeFinished()) {
            auto *run = static_cast<Run *>(const_cast<void *>(row.owner));
            if (live().contains(run))
                run->finished(std::move(row));
        }
    }
    static QList<Run *> &live()
    {
        static QList<Run *> runs; // the front end's thread only
        return runs;
    }
};

class LiveRun
{
public:
    explicit LiveRun(Run *run)
        : m_run(run)
    {
        Runs::live().append(run);
    }
    ~LiveRun() { Runs::live().removeOne(m_run); }

private:
    Run *m_run;
};

BatchTotals Run::run()
{
    const LiveRun live(this);
    for (;;) {
        if (m_services.workers)
            Runs::deliver(*m_services.workers);
        const bool handed = handOut();
        logReady();
        // Once a row, as ever, but not from inside logReady: rows finished while a nested run
        // waits are logged there, and events must not run inside that.
        const bool logged = m_unpumped > 0;
        for (; m_unpumped > 0; --m_unpumped) {
            if (m_services.PumpEvents)
                m_services.PumpEvents();
        }
        if (done())
            break;
        if (!handed && !logged && m_services.workers)
            m_services.workers->waitForFinished(m_services.WaitForEvents);
    }
    return m_totals;
}

bool Run::done() const
{
    const bool nothingLeft = m_stopped || m_reached == int(m_slots.size());
    return nothingLeft && m_logged == m_reached;
}

// Reaches rows in list order: on the caller's thread one a turn, so that events run between
// two rows; on workers as many as may start now.
bool Run::handOut()
{
    bool any = false;
    while (!m_stopped && m_reached < int(m_slots.size())) {
        if (m_services.ShouldStop && m_services.ShouldStop()) {
            m_stopped = true;
            break;
        }
        if (!reach(m_reached))
            break;
        ++m_reached;
        any = true;
        if (!m_services.workers)
            break;
    }
    return any;
}

// False when the row must wait.
bool Run::reach(int index)
{
    Slot &slot = m_slots[index];
    if (!slot.row.isValid()) {
        slot.state = Slot::State::Gone;
        return true;
    }
    FileList &list = *m_services.list;
    slot.path = list.Path(slot.row.row());
    slot.shown = fullForm(slot.path);
    if (list.Status(slot.row.row()) == StatusCompressed) {
        slot.state = Slot::State::Skipped;
        return true;
    }
    if (!m_services.workers) {
        if (index == m_logged)
            announce(slot);
        compressHere(slot);
        return true;
    }
    return startOnWorker(index);
}

void Run::compressHere(Slot &slot)
{
    MemoryLog engineLog;
    CompressionServices engine;
    engine.log = &engineLog;
    engine.currentTextStamp = m_services.CurrentTextStamp;
    engine.outputPath = m_services.OutputPath;
    slot.outcome = m_compress(slot.path, m_job, engine);
    slot.lines = engineLog.lines();
    slot.state = Slot::State::Finished;
}

bool Run::startOnWorker(int index)
{
    Slot &slot = m_slots[index];
    BatchWorkers &workers = *m_services.workers;
    if (slot.bytes < 0) {
        slot.keys = {fileKey(slot.path, slot.shown)};
        if (m_services.OutputPath)
            slot.output = m_services.OutputPath(slot.path);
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
    workers.start(this, index, slot.keys, slot.bytes,
                  [compress = m_compress, path = slot.path, job = m_job, stamp = std::move(stamp),
                   output = slot.output](FinishedRow &row) {
                      MemoryLog engineLog;
                      CompressionServices engine;
                      engine.log = &engineLog;
                      engine.preparedStamp = stamp.get();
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
                  });
    slot.state = Slot::State::InFlight;
    ++m_inFlight;
    if (index == m_logged)
        announce(slot);
    return true;
}

void Run::finished(FinishedRow &&row)
{
    Slot &slot = m_slots[row.slot];
    slot.outcome = std::move(row.outcome);
    slot.lines = std::move(row.lines);
    slot.state = Slot::State::Finished;
    --m_inFlight;
    // Logged at once, also while a run started inside this one waits for its rows.
    logReady();
}

// Logs the rows that are ready, in list order.
void Run::logReady()
{
    while (m_logged < m_reached) {
        Slot &slot = m_slots[m_logged];
        if (slot.state == Slot::State::InFlight) {
            announce(slot);
            break;
        }
        if (slot.state == Slot::State::Skipped) {
            appendLog(m_services, slot.shown + QStringLiteral(" 已经压缩。"));
            ++m_totals.skipped;
        } else if (slot.state == Slot::State::Finished) {
            logFinished(slot);
        }
        if (slot.state != Slot::State::Gone) {
            if (m_services.progress)
                m_services.progress->SetPosition(m_services.progress->Position() + 1);
            ++m_unpumped;
        }
        ++m_logged;
    }
}

void Run::announce(Slot &slot)
{
    if (std::exchange(slot.announced, true))
        return;
    appendLog(m_services, QStringLiteral("正在压缩") + slot.shown + QStringLiteral("..."));
}

void Run::logFinished(Slot &slot)
{
    announce(slot);
    for (const QString &line : std::as_const(slot.lines))
        appendLog(m_services, line);
    const bool ok = slot.outcome.ok();
    appendLog(m_services, slot.shown + (ok ? StatusCompressed : StatusFailed));
    // The row may have been removed meanwhile.
    if (slot.row.isValid())
        m_services.list->SetStatus(slot.row.row(), ok ? StatusCompressed : StatusFailed);
    ++(ok ? m_totals.succeeded : m_totals.failed);
    if (m_services.RowFinished)
        m_services.RowFinished(slot.row.isValid() ? slot.row.row() : -1, slot.path, slot.outcome);
}

// A run that starts while rows are in flight lets them finish first, so that it begins as
// though it had been started between two rows.
void finishRowsInFlight(const BatchServices &services)
{
    if (!services.workers)
        return;
    while (services.workers->inFlight() > 0) {
        services.workers->waitForFinished(services.WaitForEvents);
        Runs::deliver(*services.workers);
    }
    services.workers->beginRun();
}

BatchTotals runRows(const CompressionJob &job, const BatchServices &services)
{
    if (services.progress)
        services.progress->SetMaximum(services.list->Count());
    const BatchTotals totals = Run(job, services).run();
    appendLog(services, totalsLine(totals));
    if (services.progress)
        services.progress->SetPosition(0);
    return totals;
}

} // namespace

CompressionJob BuildJob(const BatchInputs &inputs)
{
    CompressionJob job; // its defaults stand for empty texts
    job.Height = numberFromText(inputs.heightText, job.Height);
    job.Width = numberFromText(inputs.widthText, job.Width);
    job.Quality = numberFromText(inputs.qualityText, job.Quality);
    job.NoBackup = !inputs.backupTicked;
    job.KeepSize = inputs.keepSizeTicked;
    return job;
}

BatchTotals RunBatch(const BatchInputs &inputs, const BatchServices &services)
{
    finishRowsInFlight(services);
    appendLog(services, QStringLiteral("准备压缩"));
    return runRows(BuildJob(inputs), services);
}

BatchTotals RunJob(const CompressionJob &job, const BatchServices &services)
{
    finishRowsInFlight(services);
    appendLog(services, QStringLiteral("准备压缩"));
    return runRows(job, services);
}
