#pragma once

#include "engine/processlog.h"

#include <QPlainTextEdit>

// The process log held by the window's log box: each line appended as a line of the box.
class MemoLog : public ProcessLog
{
public:
    explicit MemoLog(QPlainTextEdit *memo)
        : m_memo(memo)
    {}

    void Append(const QString &line) override { m_memo->appendPlainText(line); }

private:
    QPlainTextEdit *m_memo;
};
