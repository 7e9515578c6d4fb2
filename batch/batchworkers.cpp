#include "batch/batchworkers.h"

#include <QFile>

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>

int AvailableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

qint64 DefaultMemoryBudget()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (QByteArray line = meminfo.readLine(); !line.isEmpty(); line = meminfo.readLine()) {
            if (!line.startsWith("MemAvailable:"))
                continue;
            const QList<QByteArray> fields = line.simplified().split(' ');
            bool ok = false;
            const qint64 kib = fields.value(1).toLongLong(&ok);
            if (ok && kib > 0)
                return kib * 1024 / 2;
        }
    }
    return qint64(1) << 30;
}

void ReleaseIdleMemory()
{
    // Each worker's arena keeps the freed bands and canvases of its last pictures, hundreds of
    // megabytes after a batch of photos, until this returns them.
    malloc_trim(0);
}

BatchWorkers::BatchWorkers(int count, qint64 memoryBudget, QObject *parent)
    : QObject(parent)
    , m_count(std::max(1, count))
    , m_configuredBudget(memoryBudget)
    , m_budget(memoryBudget)
{}

BatchWorkers::~BatchWorkers()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_taskReady.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void BatchWorkers::enter(const QObject *run)
{
    m_turns.append(run);
}

void BatchWorkers::leave(const QObject *run)
{
    m_turns.removeOne(run);
    // Queued: the run that left is still finishing, and the one whose turn it is now goes on
    // from the event loop, not from inside it.
    QMetaObject::invokeMethod(this, &BatchWorkers::mayContinue, Qt::QueuedConnection);
}

void BatchWorkers::beginRun()
{
    if (m_started.empty())
        m_budget = m_configuredBudget > 0 ? m_configuredBudget : DefaultMemoryBudget();
}

bool BatchWorkers::canStart(const QStringList &keys, qint64 bytes) const
{
    if (m_started.empty())
        return true; // even a row above the whole budget: it runs alone
    if (int(m_started.size()) >= m_count || m_memoryInUse + bytes > m_budget)
        return false;
    return std::none_of(m_started.begin(), m_started.end(), [&keys](const Started &started) {
        return std::any_of(keys.begin(), keys.end(),
                           [&started](const QString &key) { return started.keys.contains(key); });
    });
}

void BatchWorkers::start(const QStringList &keys, qint64 bytes,
                         std::function<void(FinishedRow &)> work,
                         std::function<void(FinishedRow &&)> done)
{
    const quint64 ticket = m_nextTicket++;
    m_started.push_back({ticket, keys, bytes, std::move(done)});
    m_memoryInUse += bytes;
    {
        const std::lock_guard lock(m_mutex);
        m_tasks.push_back({ticket, std::move(work)});
    }
    if (int(m_threads.size()) < m_count)
        m_threads.emplace_back([this] { serve(); });
    m_taskReady.notify_one();
}

// The rows finished since the last delivery, in the order they finished: their files and
// memory are free again before their `done` runs.
void BatchWorkers::deliver()
{
    std::vector<Finished> finished;
    {
        const std::lock_guard lock(m_mutex);
        finished.swap(m_finished);
    }
    std::vector<std::function<void(FinishedRow &&)>> handlers;
    handlers.reserve(finished.size());
    for (const Finished &row : finished) {
        const auto it = std::find_if(m_started.begin(), m_started.end(),
                                     [&row](const Started &s) { return s.ticket == row.ticket; });
        m_memoryInUse -= it->bytes;
        handlers.push_back(std::move(it->done));
        m_started.erase(it);
    }
    for (std::size_t i = 0; i < finished.size(); ++i)
        handlers[i](std::move(finished[i].row));
    if (!finished.empty())
        emit mayContinue();
}

void BatchWorkers::serve()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_taskReady.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        if (m_tasks.empty())
            return; // stopping, and every row handed out is done
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        FinishedRow row;
        task.work(row);
        lock.lock();
        // One delivery for all the rows that finish before the front end's thread gets to it:
        // a batch of tiny files would otherwise queue an event a row.
        if (m_finished.empty())
            QMetaObject::invokeMethod(this, &BatchWorkers::deliver, Qt::QueuedConnection);
        m_finished.push_back({task.ticket, std::move(row)});
    }
}
