#include "batch/batchrun.h"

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
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

Compressor defaultCompressor(const BatchServices &services)
{
    const CompressionServices engine{services.log, services.CurrentTextStamp, nullptr};
    return [engine](const QString &path, const CompressionJob &job) {
        return CompressImage(path, job.Width, job.Height, job.Quality, job.NoBackup, job.KeepSize,
                             engine);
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
        , m_compress(services.compress ? services.compress : defaultCompressor(services))
    {}

    void processRow(const QPersistentModelIndex &row);
    const BatchTotals &totals() const { return m_totals; }

private:
    void compressRow(const QPersistentModelIndex &row, const QString &path, const QString &shown);

    const CompressionJob m_job;
    const BatchServices &m_services;
    const Compressor m_compress;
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
    const bool ok = m_compress(path, m_job) == 1;
    appendLog(m_services, shown + (ok ? StatusCompressed : StatusFailed));
    // A compressor that lets events run may have seen the row removed meanwhile.
    if (row.isValid())
        m_services.list->SetStatus(row.row(), ok ? StatusCompressed : StatusFailed);
    ++(ok ? m_totals.succeeded : m_totals.failed);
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
    job.NoBackup = inputs.backupTicked ? 0 : 1;
    job.KeepSize = inputs.keepSizeTicked ? 1 : 0;
    return job;
}

BatchTotals RunBatch(const BatchInputs &inputs, const BatchServices &services)
{
    appendLog(services, QStringLiteral("准备压缩"));
    Run run(BuildJob(inputs), services);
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
