#pragma once

#include "engine/processlog.h"
#include "widgets/logbox.h"

#include <QStringList>

// The process log held by the window's log box: each line appended as a line of the box. Lines
// wait until Flush, which the window calls whenever it lets events run: a batch of tiny files
// logs rows far faster than the box can lay out one line after another, and nobody sees the box
// in between.
class MemoLog : public ProcessLog
{
public:
    explicit MemoLog(LogBox *memo)
        : m_memo(memo)
    {}

    void Append(const QString &line) override { m_pending.append(line); }
    // Adds the lines appended since the last call to the box, in one edit.
    void Flush()
    {
        if (m_pending.isEmpty())
            return;
        m_memo->appendLines(m_pending);
        m_pending.clear();
    }

private:
    LogBox *m_memo;
    QStringList m_pending;
};
