#pragma once

#include "engine/compressoutcome.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

// The processors this process may run on (its CPU affinity, so `taskset -c 0` gives 1).
int AvailableProcessors();

// Half of the memory this process may still take now: the least of what the system reports
// available (MemAvailable of /proc/meminfo), what its cgroup and those above it allow
// (memory.max and memory.high less memory.current, cgroup v2) and what RLIMIT_AS leaves of the
// address space. The other half stays for the rest of the system and for what the estimates
// miss. 1 GiB where nothing can be read.
qint64 DefaultMemoryBudget();
// The same, with /proc and /sys/fs/cgroup read below `root` (RLIMIT_AS is the process's own).
qint64 MemoryBudgetUnder(const QString &root);

// Gives the memory the allocator holds for pictures that are done back to the system; for when
// no row is in flight.
void ReleaseIdleMemory();

// For a program that lives on after its runs (the window): sets the allocator so that what
// ReleaseIdleMemory gives back is all that the pictures took. Call before the first run.
void KeepRunMemoryReturnable();

// What a worker hands back for one row.
struct FinishedRow
{
    CompressOutcome outcome;
    QStringList lines; // what the engine logged for the file, in order
};

// Worker threads that a front end lends its batch runs. The runs share them, so that their
// limits hold across every row in flight:
// - at most count() rows at once, and quick ones waiting in line behind them, 16 a worker;
// - no two rows on the same file at once;
// - the estimated memory of the rows in flight within the budget, except that a row estimated
//   above the whole budget may start when nothing else is in flight (and then runs alone).
// The object lives on the front end's thread, and everything but the work runs there: a row
// that finishes is handed back through that thread's event loop, never by blocking it. The
// workers ring it through a pipe: nothing they made crosses into Qt's event queue.
// Threads start with the first row and end with the object, which first waits for every row
// handed to it (their `done` then never runs).
class BatchWorkers : public QObject
{
    Q_OBJECT

public:
    // memoryBudget 0: DefaultMemoryBudget(), taken anew for every run that begins while no row
    // is in flight, when a row first could start beside another.
    explicit BatchWorkers(int count = AvailableProcessors(), qint64 memoryBudget = 0,
                          QObject *parent = nullptr);
    ~BatchWorkers() override;
    BatchWorkers(const BatchWorkers &) = delete;
    BatchWorkers &operator=(const BatchWorkers &) = delete;

    // At most this many rows at once: those asked for, or the threads that could start, when the
    // system refused one (then fewer than wanted()); rows then run on those.
    int count() const { return m_count; }
    int wanted() const { return m_wanted; }
    qint64 memoryBudget() const;
    int inFlight() const { return int(m_started.size()); }
    qint64 memoryInFlight() const { return m_memoryInUse; }

    // Runs take turns: a run that enters takes the turn from those before it until it leaves,
    // so that a run started during another goes first, as though started between two rows.
    void enter(const QObject *run);
    void leave(const QObject *run);
    bool hasTurn(const QObject *run) const { return !m_turns.isEmpty() && m_turns.last() == run; }

    // A run begins: with nothing in flight, the budget is taken from the memory available now.
    void beginRun();
    // The run has handed out its last row: a worker that then finds nothing left to do gives
    // back the blocks kept for pictures to come (ReleaseKeptJpegBlocks) while the others still
    // work, rather than leave them for one thread to unmap at the end, a tenth of a second a
    // gigabyte. Until the next run begins.
    void lastRowHandedOut();

    // True when a row on the files `keys` (what it reads and writes) with that estimate may
    // start now. A quick row (a tiny picture) may also wait in line behind busy workers, 16 for
    // each, so that a worker that finishes one finds the next at once, even while this thread is
    // busy for a few milliseconds: waking a sleeping thread costs more than such a picture takes.
    bool canStart(const QStringList &keys, qint64 bytes, bool quick = false) const;
    // Runs `work` on a worker (it must not throw), then `done` with what it filled in, on this
    // object's thread from its event loop. Call only when canStart is true.
    void start(const QStringList &keys, qint64 bytes, std::function<void(FinishedRow &)> work,
               std::function<void(FinishedRow &&)> done);
    // True when no row in flight reads or writes one of the files `keys`.
    bool filesFree(const QStringList &keys) const;

    // Runs `work` on a worker before any row waiting to start (it must not throw), then `done`
    // on this object's thread from its event loop. Not a row: it counts against no limit. For
    // what a run finds out about its rows ahead of them (their files, their headers), so that
    // the front end's thread does not.
    void survey(std::function<void()> work, std::function<void()> done);

signals:
    // Rows finished (their `done` has run) or a run left: what waited for a worker, a file,
    // memory or its turn may go on.
    void mayContinue();

private:
    struct Task
    {
        quint64 ticket;
        std::function<void(FinishedRow &)> work;
    };
    struct Started
    {
        QStringList keys;
        qint64 bytes;
        std::function<void(FinishedRow &&)> done;
    };
    struct Finished
    {
        quint64 ticket;
        FinishedRow row;
    };

    void serve();
    void startThread();
    void push(std::deque<Task> &queue, Task task);
    void serveHere();
    void deliver();
    void runFirstTask(std::unique_lock<std::mutex> &lock);
    void ring();

    const int m_wanted;
    int m_count;
    const qint64 m_configuredBudget;
    mutable qint64 m_budget = 0; // 0: not read yet
    // The front end's thread only.
    std::unordered_map<quint64, Started> m_started; // by ticket
    QHash<QString, int> m_filesInFlight;            // the keys of m_started, each with its rows
    std::unordered_map<quint64, std::function<void()>> m_surveying; // their `done`, by ticket
    qint64 m_memoryInUse = 0;
    quint64 m_nextTicket = 0;
    QList<const QObject *> m_turns;
    std::vector<std::thread> m_threads;
    int m_bell[2] = {-1, -1}; // a pipe: a worker writes a byte when rows are there to deliver
    QSocketNotifier *m_bellHeard = nullptr;
    // Shared with the workers, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_taskReady;
    std::deque<Task> m_surveys; // taken before m_tasks
    std::deque<Task> m_tasks;
    std::vector<Finished> m_finished;
    bool m_rung = false;   // since m_finished was last taken
    int m_sleeping = 0;    // workers waiting for a task (or about to look again)
    bool m_waking = false; // one of them is told to wake and has not yet
    bool m_lastRowHandedOut = false;
    bool m_stopping = false;
};
