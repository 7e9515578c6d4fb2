/*
 * Runs queued tasks on threads created on demand and hands their results back to the thread that
 * started them. A row passes through canStart(), start(), serve() on a worker and takeFinished(),
 * which gives back its memory and keys. The mutex guards the task and result queues, m_stopping
 * and m_serving; m_started and m_memoryInUse are also used without it, so the public methods
 * belong on one thread.
 */
#include "batch/batchworkers.h"

#include <QAbstractEventDispatcher>
#include <QFile>

#include <sched.h>
#include <unistd.h>

#include <algorithm>

int AvailableProcessors()
{
    // The affinity mask counts only processors this thread may use: pinned to 2 of 8, it yields 2.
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
            // Half of what is available, in bytes: 8000000 kB gives 4096000000.
            if (ok && kib > 0)
                return kib * 1024 / 2;
        }
    }
    return qint64(1) << 30;
}

BatchWorkers::BatchWorkers(int count, qint64 memoryBudget)
    : m_count(std::max(1, count))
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
    // Workers leave only once the queue is empty, so this also waits for tasks not yet begun.
    for (std::thread &thread : m_threads)
        thread.join();
}

void BatchWorkers::beginRun()
{
    // Measured only with nothing in flight, since running rows already lower the available memory
    // and would count twice.
    if (m_started.empty())
        m_budget = m_configuredBudget > 0 ? m_configuredBudget : DefaultMemoryBudget();
}

bool BatchWorkers::canStart(const QStringList &keys, qint64 bytes) const
{
    if (m_started.empty())
        return true; // even a row above the whole budget: it runs alone
    // With a budget of 4 GiB and 3 in use, a row of 1 GiB may start and one of 2 GiB waits.
    if (int(m_started.size()) >= m_count || m_memoryInUse + bytes > m_budget)
        return false;
    return std::none_of(m_started.begin(), m_started.end(), [&keys](const Started &started) {
        return std::any_of(keys.begin(), keys.end(),
                           [&started](const QString &key) { return started.keys.contains(key); });
    });
}

void BatchWorkers::start(const void *owner, int slot, const QStringList &keys, qint64 bytes,
                         std::function<void(FinishedRow &)> work)
{
    m_started.push_back({owner, slot, keys, bytes});
    m_memoryInUse += bytes;
    {
        const std::lock_guard lock(m_mutex);
        m_tasks.push_back({owner, slot, std::move(work)});
    }
    // Each start adds a thread until there are m_count, even if another is idle.
    if (int(m_threads.size()) < m_count)
        m_threads.emplace_back([this] { serve(); });
    m_taskReady.notify_one();
}

std::vector<FinishedRow> BatchWorkers::takeFinished()
{
    std::vector<FinishedRow> finished;
    {
        const std::lock_guard lock(m_mutex);
        finished.swap(m_finished);
    }
    // Until taken here, a finished row still occupies its place, memory and keys in canStart().
    for (const FinishedRow &row : finished) {
        const auto it = std::find_if(m_started.begin(), m_started.end(), [&row](const Started &s) {
            return s.owner == row.owner && s.slot == row.slot;
        });
        if (it != m_started.end()) {
            m_memoryInUse -= it->bytes;
            m_started.erase(it);
        }
    }
    return finished;
}

void BatchWorkers::waitForFinished(const std::function<void()> &serveEvents)
{
    std::unique_lock lock(m_mutex);
    if (m_started.empty() || !m_finished.empty())
        return;
    if (!serveEvents) {
        // Some row is still queued or running at this point, so a result will end the wait.
        m_rowDone.wait(lock, [this] { return !m_finished.empty(); });
        return;
    }
    // Once only: the events may have run a nested run that took the finished rows itself.
    m_serving = QAbstractEventDispatcher::instance();
    // Workers need the mutex to deliver results while the events run.
    lock.unlock();
    serveEvents();
    lock.lock();
    m_serving = nullptr;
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
        // Work runs unlocked so that rows proceed in parallel; it must not throw, as an exception
        // leaving a thread ends the process.
        lock.unlock();
        FinishedRow row;
        row.owner = task.owner;
        row.slot = task.slot;
        task.work(row);
        lock.lock();
        m_finished.push_back(std::move(row));
        m_rowDone.notify_one();
        // Wakes the front end's loop without an event of its own to queue behind others.
        if (m_serving)
            m_serving->wakeUp();
    }
}
