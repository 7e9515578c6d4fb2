#pragma once

#include <QString>
#include <QStringList>

// The process log: an append-only list of user-readable lines. The window's log box, the
// command line's standard output and the tests each provide one.
class ProcessLog
{
public:
    virtual ~ProcessLog() = default;
    virtual void Append(const QString &line) = 0;
};

// A log that keeps its lines in memory.
class MemoryLog : public ProcessLog
{
public:
    void Append(const QString &line) override { m_lines.append(line); }
    const QStringList &lines() const { return m_lines; }

private:
    QStringList m_lines;
};
