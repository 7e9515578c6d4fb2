#pragma once

#include "engine/compressoutcome.h"

#include <QCoreApplication>
#include <QString>

// What a run did, told in one line: "5 files, 3.7 MB → 1.1 MB, −71 %, 1 already done,
// 2 kept (not smaller), 1 failed, 0.3 s". The command line prints it after a run, the window shows
// it below its list.
class RunSummary
{
    Q_DECLARE_TR_FUNCTIONS(RunSummary)

public:
    void Add(const CompressOutcome &outcome);

    int files() const { return m_files; }
    int failed() const { return m_failed; }
    int kept() const { return m_kept; }
    int alreadyDone() const { return m_alreadyDone; }
    qint64 bytesBefore() const { return m_bytesBefore; }
    qint64 bytesAfter() const { return m_bytesAfter; }

    QString Text(qint64 milliseconds, bool dryRun = false) const;

private:
    int m_files = 0;
    int m_failed = 0;
    int m_kept = 0;           // left as they were: not smaller, or not by m_minGain per cent
    double m_minGain = 0;     // the gain the kept files fell short of; 0: only not smaller
    int m_alreadyDone = 0;    // their results there from an earlier run
    qint64 m_bytesBefore = 0; // of the files compressed
    qint64 m_bytesAfter = 0;
};
