#include "batch/batchrun.h"

#include "common/filename.h"
#include "common/integertext.h"
#include "engine/compressimage.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QPersistentModelIndex>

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

using OutcomeCompressor =
    std::function<CompressOutcome(const QString &path, const CompressionJob &job)>;

OutcomeCompressor compressorOf(const BatchServices &services)
{
    if (services.compress) {
        return [compress = services.compress](const QString &path, const CompressionJob &job) {
            CompressOutcome outcome;
            if (compress(path, job) != 1)
                outcome.reason = FailureReason::Other;
            return outcome;
        };
    }
    const CompressionServices engine{services.log, services.CurrentTextStamp, nullptr,
                                     services.OutputPath};
    return [engine](const QString &path, const CompressionJob &job) {
        return Compress(path, job, engine);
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

class Run
{
public:
    Run(const CompressionJob &job, const BatchServices &services)
        : m_job(job)
        , m_services(services)
        , m_compress(compressorOf(services))
    {}

    void processRow(const QPersistentModelIndex &row);
    const BatchTotals &totals() const { return m_totals; }

private:
    void compressRow(const QPersistentModelIndex &row, const QString &path, const QString &shown);

    const CompressionJob m_job;
    const BatchServices &m_services;
    const OutcomeCompressor m_compress;
    BatchTotals m_totals;
};

void Run::processRow(const QPersistentModelIndex &row)
{
    FileList &list = *m_services.list;
    const QString path = list.Path(row.row());
    const QString shown = fullForm(path);
    if (list.Status(row.row()) == StatusCompressed) {
        appendLog(m_services, shown + QStringLiteral(" 已经压缩。"));
        ++m_totals.skipped;
    } else {
        compressRow(row, path, shown);
    }
}

void Run::compressRow(const QPersistentModelIndex &row, const QString &path, const QString &shown)
{
    appendLog(m_services, QStringLiteral("正在压缩") + shown + QStringLiteral("..."));
    const CompressOutcome outcome = m_compress(path, m_job);
    const bool ok = outcome.ok();
    appendLog(m_services, shown + (ok ? StatusCompressed : StatusFailed));
    // A compressor that lets events run may have seen the row removed meanwhile.
    if (row.isValid())
        m_services.list->SetStatus(row.row(), ok ? StatusCompressed : StatusFailed);
    ++(ok ? m_totals.succeeded : m_totals.failed);
    if (m_services.RowFinished)
        m_services.RowFinished(row.isValid() ? row.row() : -1, path, outcome);
}

void advanceProgress(ProgressState *progress)
{
    if (progress)
        progress->SetPosition(progress->Position() + 1);
}

QString totalsLine(const BatchTotals &totals)
{
    return QStringLiteral("成功：%1个；失败：%2未处理：%3")
        .arg(totals.succeeded)
        .arg(totals.failed)
        .arg(totals.skipped);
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

namespace {

BatchTotals runRows(const CompressionJob &job, const BatchServices &services)
{
    Run run(job, services);
    FileList &list = *services.list;
    if (services.progress)
        services.progress->SetMaximum(list.Count());
    for (const QPersistentModelIndex &row : rowsAtStart(list)) {
        if (!row.isValid())
            continue;
        run.processRow(row);
        advanceProgress(services.progress);
        if (services.PumpEvents)
            services.PumpEvents();
    }
    appendLog(services, totalsLine(run.totals()));
    if (services.progress)
        services.progress->SetPosition(0);
    return run.totals();
}

} // namespace

BatchTotals RunBatch(const BatchInputs &inputs, const BatchServices &services)
{
    appendLog(services, QStringLiteral("准备压缩"));
    return runRows(BuildJob(inputs), services);
}

BatchTotals RunJob(const CompressionJob &job, const BatchServices &services)
{
    appendLog(services, QStringLiteral("准备压缩"));
    return runRows(job, services);
}
