/*
 * Adds up the outcomes of a run and tells them in one line. Add takes one outcome per file and
 * updates the counters; Text only reads them, and leaves out the already done, kept and failed
 * parts when their count is 0.
 */
#include "batch/runsummary.h"

#include "batch/outcometext.h"

#include <QStringList>

void RunSummary::Add(const CompressOutcome &outcome)
{
    ++m_files;
    // A failed file counts among the files but adds no bytes, so the two sizes compare successes
    // only.
    if (!outcome.ok()) {
        ++m_failed;
        return;
    }
    m_bytesBefore += outcome.bytesBefore;
    m_bytesAfter += outcome.bytesAfter;
    m_kept += outcome.kept;
    // The last kept file sets the gain that Text names for all of them.
    if (outcome.kept)
        m_minGain = outcome.minGain;
    m_alreadyDone += outcome.alreadyDone;
}

QString RunSummary::Text(qint64 milliseconds, bool dryRun) const
{
    QStringList parts{tr("%n file(s)", nullptr, m_files)};
    if (m_files > m_failed)
        parts.append(SizeChangeText(m_bytesBefore, m_bytesAfter));
    if (m_alreadyDone > 0)
        parts.append(tr("%n already done", nullptr, m_alreadyDone));
    if (m_kept > 0 && m_minGain > 0)
        parts.append(tr("%n kept (gain below %1 %)", nullptr, m_kept).arg(m_minGain));
    else if (m_kept > 0)
        parts.append(tr("%n kept (not smaller)", nullptr, m_kept));
    if (m_failed > 0)
        parts.append(tr("%n failed", nullptr, m_failed));
    parts.append(tr("%1 s").arg(QString::number(double(milliseconds) / 1000, 'f', 1)));
    if (dryRun)
        parts.append(tr("nothing written (dry run)"));
    return parts.join(tr(", ", "between the parts of the summary"));
}
