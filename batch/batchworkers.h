#pragma once

#include "engine/compressoutcome.h"

class QAbstractEventDispatcher;

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The processors this process may run on (its CPU affinity, so `taskset -c 0` gives 1).
int AvailableProcessors();

// Half of the memory the system reports available now (MemAvailable of /proc/meminfo): the
// other half stays for the rest of the system and for what the estimates miss. 1 GiB where
// nothing can be read.
qint64 DefaultMemoryBudget();

// What a worker hands back for one row.
struct FinishedRow
{
    const void *owner = nullptr; // the run that started it
    int slot = -1;               // the row's place in that run
    CompressOutcome outcome;
    QStringList lines; // what the engine logged for the file, in order
};

// Worker threads that a front end lends its batch runs (BatchServices::workers). Runs nested in
// one another share them, so that their limits hold across every row in flight:
// - at most count() rows at once;
// - no two rows on the same file at once (a run waits until the first has finished);
// - the estimated memory of the rows in flight within the budget, except that a row estimated
//   above the whole budget may start when nothing else is in flight (and then runs alone).
// Created, used and destroyed on one thread, the front end's; only the work runs on the
// workers. Threads start with the first row and end with the object, which first waits for
// every row handed to it.
class BatchWorkers
{
public:
    // memoryBudget 0: DefaultMemoryBudget(), taken anew whenever a run starts while no row is in
    // flight.
    explicit BatchWorkers(int count = AvailableProcessors(), qint64 memoryBudget = 0);
    ~BatchWorkers();
    BatchWorkers(const BatchWorkers &) = delete;
    BatchWorkers &operator=(const BatchWorkers &) = delete;

    int count() const { return m_count; }
    qint64 memoryBudget() const { return m_budget; }
    int inFlight() const { return int(m_started.size()); }
    qint64 memoryInFlight() const { return m_memoryInUse; }

    // A run begins: with nothing in flight, the budget is taken from the memory available now.
    void beginRun();

    // True when a row on the files `keys` (what it reads and writes) with that estimate may
    // start now.
    bool canStart(const QStringList &keys, qint64 bytes) const;
    // Starts `work` on a worker: it fills in the outcome and lines of a FinishedRow for
    // (owner, slot). Call only when canStart is true. `work` must not throw.
    void start(const void *owner, int slot, const QStringList &keys, qint64 bytes,
               std::function<void(FinishedRow &)> work);

    // The rows finished since the last call, in the order they finished; their files and memory
    // are free again.
    std::vector<FinishedRow> takeFinished();

    // Waits until a row has finished that takeFinished has not handed out yet; returns at once
    // if one has or none is in flight. With `serveEvents` (the caller's event loop: runs pending
    // events, waiting for some), that runs once instead: a row that finishes wakes the thread's
    // event dispatcher, so that it returns; it may also return for any other event,
    // or after a nested run took the finished rows, so callers check again what they wait for.
    void waitForFinished(const std::function<void()> &serveEvents);

private:
    struct Task
    {
        const void *owner;
        int slot;
        std::function<void(FinishedRow &)> work;
    };

    void serve();

    struct Started
    {
        const void *owner;
        int slot;
        QStringList keys;
        qint64 bytes;
    };

    const int m_count;
    const qint64 m_configuredBudget;
    qint64 m_budget = 0;
    // The front end's thread only.
    std::vector<Started> m_started;
    qint64 m_memoryInUse = 0;
    std::vector<std::thread> m_threads;
    // Shared with the workers, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_taskReady;
    std::condition_variable m_rowDone;
    std::deque<Task> m_tasks;
    std::vector<FinishedRow> m_finished;
    bool m_stopping = false;
    // The event loop the front end waits in, while it does.
    QAbstractEventDispatcher *m_serving = nullptr;
};
