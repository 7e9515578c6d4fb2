#include "batch/batchworkers.h"

#include "engine/jpegmemory.h"

#include <QFile>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <algorithm>
#include <limits>
#include <system_error>

int AvailableProcessors()
{
    // The affinity mask counts only processors this thread may use: pinned to 2 of 8, it yields 2.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

namespace {

constexpr qint64 kNoLimit = std::numeric_limits<qint64>::max();

// Quick rows that may wait in line for each worker: enough that a worker finds the next one
// while the front end's thread is busy for a few milliseconds (painting, say); few enough that
// a stop waits for no more than a few milliseconds of them.
constexpr int kQuickLine = 16;

// Named so that a profiler or `top -H` tells them from the front end's thread.
void nameThisThread()
{
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "corvane-worker");
#endif
}

// The number after `key` on its line of a "key value" file such as /proc/meminfo, or -1.
qint64 fieldOf(const QString &file, const QByteArray &key)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (QByteArray line = in.readLine(); !line.isEmpty(); line = in.readLine()) {
        if (!line.startsWith(key))
            continue;
        bool ok = false;
        const qint64 value = line.mid(key.size()).simplified().split(' ').value(0).toLongLong(&ok);
        return ok && value >= 0 ? value : -1;
    }
    return -1;
}

// A cgroup file's one number; "max", a missing file or anything else: no limit.
qint64 cgroupValue(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return kNoLimit;
    bool ok = false;
    const qint64 value = in.readAll().trimmed().toLongLong(&ok);
    return ok && value >= 0 ? value : kNoLimit;
}

// What this process's cgroup and each above it still allow (memory.max or memory.high, less
// memory.current): limits are inherited, so the tightest counts.
qint64 cgroupRoom(const QString &root)
{
    QFile self(root + QStringLiteral("/proc/self/cgroup"));
    if (!self.open(QIODevice::ReadOnly | QIODevice::Text))
        return kNoLimit;
    QString group;
    for (QByteArray line = self.readLine(); !line.isEmpty(); line = self.readLine()) {
        if (line.startsWith("0::"))
            group = QString::fromUtf8(line.mid(3).trimmed());
    }
    qint64 room = kNoLimit;
    for (; group.startsWith(u'/'); group.truncate(group.lastIndexOf(u'/'))) {
        const QString folder = root + QStringLiteral("/sys/fs/cgroup") + group + u'/';
        const qint64 limit = std::min(cgroupValue(folder + QStringLiteral("memory.max")),
                                      cgroupValue(folder + QStringLiteral("memory.high")));
        if (limit == kNoLimit)
            continue;
        const qint64 used = cgroupValue(folder + QStringLiteral("memory.current"));
        room = std::min(room, used == kNoLimit ? limit : std::max<qint64>(limit - used, 0));
    }
    return room;
}

// RLIMIT_AS less the address space in use: what the process may still map.
qint64 addressSpaceRoom(const QString &root)
{
    rlimit limit = {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kNoLimit;
    const qint64 usedKib = fieldOf(root + QStringLiteral("/proc/self/status"), "VmSize:");
    const qint64 cap = qint64(std::min<rlim_t>(limit.rlim_cur, rlim_t(kNoLimit)));
    return std::max<qint64>(cap - std::max<qint64>(usedKib, 0) * 1024, 0);
}

} // namespace

qint64 MemoryBudgetUnder(const QString &root)
{
    const qint64 availableKib = fieldOf(root + QStringLiteral("/proc/meminfo"), "MemAvailable:");
    qint64 available = availableKib > 0 ? availableKib * 1024 : qint64(2) << 30;
    available = std::min({available, cgroupRoom(root), addressSpaceRoom(root)});
    return available / 2;
}

qint64 DefaultMemoryBudget()
{
    return MemoryBudgetUnder(QString());
}

void ReleaseIdleMemory()
{
    ReleaseKeptJpegBlocks();
    // Each worker's arena keeps the freed bands and canvases of its last pictures, hundreds of
    // megabytes after a batch of photos, until this returns them.
    malloc_trim(0);
}

void KeepRunMemoryReturnable()
{
    // Blocks of a quarter megabyte and more (a photo's rows and canvases) are mapped on their
    // own: otherwise the allocator raises that bound to the largest block freed, keeps later
    // ones in the workers' arenas, and holds on after a batch of photos to a hundred megabytes
    // and more that it cannot trim (measured: 103 MB after 40 photos, 51 MB with this).
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

BatchWorkers::BatchWorkers(int count, qint64 memoryBudget, QObject *parent)
    : QObject(parent)
    , m_wanted(std::max(1, count))
    , m_count(m_wanted)
    , m_configuredBudget(memoryBudget)
    , m_budget(memoryBudget)
{
    if (pipe2(m_bell, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    m_bellHeard = new QSocketNotifier(m_bell[0], QSocketNotifier::Read, this);
    connect(m_bellHeard, &QSocketNotifier::activated, this, &BatchWorkers::deliver);
}

BatchWorkers::~BatchWorkers()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_taskReady.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
    delete m_bellHeard;
    ::close(m_bell[0]);
    ::close(m_bell[1]);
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

// Read when a second row could start beside the first: a run of one file never asks the system.
qint64 BatchWorkers::memoryBudget() const
{
    if (m_budget <= 0)
        m_budget = DefaultMemoryBudget();
    return m_budget;
}

void BatchWorkers::beginRun()
{
    if (m_started.empty())
        m_budget = m_configuredBudget; // 0: taken from the system when first needed
    const std::lock_guard lock(m_mutex);
    m_lastRowHandedOut = false;
}

void BatchWorkers::lastRowHandedOut()
{
    const std::lock_guard lock(m_mutex);
    m_lastRowHandedOut = true;
}

bool BatchWorkers::canStart(const QStringList &keys, qint64 bytes, bool quick) const
{
    if (m_started.empty())
        return true; // even a row above the whole budget: it runs alone
    const int most = quick && m_count > 1 ? (1 + kQuickLine) * m_count : m_count;
    if (int(m_started.size()) >= most || m_memoryInUse + bytes > memoryBudget())
        return false;
    return filesFree(keys);
}

void BatchWorkers::start(const QStringList &keys, qint64 bytes,
                         std::function<void(FinishedRow &)> work,
                         std::function<void(FinishedRow &&)> done)
{
    const quint64 ticket = m_nextTicket++;
    m_started.emplace(ticket, Started{keys, bytes, std::move(done)});
    m_memoryInUse += bytes;
    for (const QString &key : keys)
        ++m_filesInFlight[key];
    push(m_tasks, {ticket, std::move(work)});
}

bool BatchWorkers::filesFree(const QStringList &keys) const
{
    return std::none_of(keys.begin(), keys.end(),
                        [this](const QString &key) { return m_filesInFlight.contains(key); });
}

void BatchWorkers::survey(std::function<void()> work, std::function<void()> done)
{
    const quint64 ticket = m_nextTicket++;
    m_surveying.emplace(ticket, std::move(done));
    push(m_surveys, {ticket, [work = std::move(work)](FinishedRow &) {
                         work();
                     }});
}

// Wakes one sleeping worker at most, and none while one is waking: a worker that wakes wakes the
// next for what is left (serve), so that handing out a line of tiny files costs this thread one
// wake-up, not one a row.
void BatchWorkers::push(std::deque<Task> &queue, Task task)
{
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        queue.push_back(std::move(task));
        wake = m_sleeping > 0 && !m_waking;
        m_waking = m_waking || wake;
    }
    if (int(m_threads.size()) < m_count)
        startThread();
    if (wake)
        m_taskReady.notify_one();
    if (m_threads.empty())
        serveHere();
}

// A thread the system refuses (a cgroup's pids.max, ulimit -v) leaves the run to the threads
// that started; with none, rows run on the caller's thread.
void BatchWorkers::startThread()
{
    try {
        m_threads.emplace_back([this] { serve(); });
    } catch (const std::system_error &) {
        m_count = std::max(1, int(m_threads.size()));
    }
}

void BatchWorkers::serveHere()
{
    std::unique_lock lock(m_mutex);
    runFirstTask(lock);
}

// The rows finished since the last delivery, in the order they finished: their files and
// memory are free again before their `done` runs.
void BatchWorkers::deliver()
{
    // Emptied first: a byte rung after this finds its rows below, or the next time.
    // A read that does not fill the buffer has taken every byte there was.
    char bytes[64];
    while (::read(m_bell[0], bytes, sizeof bytes) == sizeof bytes) {
    }
    std::vector<Finished> finished;
    {
        const std::lock_guard lock(m_mutex);
        finished.swap(m_finished);
        m_rung = false;
    }
    // Every file and byte is free before the first handler runs.
    std::vector<std::function<void(FinishedRow &&)>> handlers(finished.size());
    std::vector<std::function<void()>> surveyed(finished.size());
    for (std::size_t i = 0; i < finished.size(); ++i) {
        const auto row = m_started.find(finished[i].ticket);
        if (row != m_started.end()) {
            m_memoryInUse -= row->second.bytes;
            for (const QString &key : std::as_const(row->second.keys)) {
                const auto file = m_filesInFlight.find(key);
                if (--*file == 0)
                    m_filesInFlight.erase(file);
            }
            handlers[i] = std::move(row->second.done);
            m_started.erase(row);
            continue;
        }
        const auto survey = m_surveying.find(finished[i].ticket);
        surveyed[i] = std::move(survey->second);
        m_surveying.erase(survey);
    }
    for (std::size_t i = 0; i < finished.size(); ++i) {
        if (handlers[i])
            handlers[i](std::move(finished[i].row));
        else if (surveyed[i])
            surveyed[i]();
    }
    if (!finished.empty())
        emit mayContinue();
}

void BatchWorkers::serve()
{
    nameThisThread();
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_sleeping;
        m_taskReady.wait(lock,
                         [this] { return m_stopping || !m_surveys.empty() || !m_tasks.empty(); });
        --m_sleeping;
        m_waking = false;
        if (m_surveys.empty() && m_tasks.empty())
            return; // stopping, and everything handed out is done
        if (m_surveys.size() + m_tasks.size() > 1 && m_sleeping > 0) {
            m_waking = true;
            m_taskReady.notify_one();
        }
        runFirstTask(lock);
        if (m_lastRowHandedOut && m_surveys.empty() && m_tasks.empty()) {
            lock.unlock();
            ReleaseKeptJpegBlocks();
            lock.lock();
        }
    }
}

// Runs the task first in line outside the lock, then hands its row back; `lock` holds m_mutex.
void BatchWorkers::runFirstTask(std::unique_lock<std::mutex> &lock)
{
    std::deque<Task> &queue = m_surveys.empty() ? m_tasks : m_surveys;
    Task task = std::move(queue.front());
    queue.pop_front();
    lock.unlock();
    FinishedRow row;
    task.work(row);
    task.work = {}; // what the work held is let go here, before the row is handed back
    lock.lock();
    // The front end's thread is rung once for all the rows that finish until it gets to them,
    // and not while the line still holds work for half its length: then one delivery takes
    // dozens of tiny files, which would otherwise wake it every row or two.
    m_finished.push_back({task.ticket, std::move(row)});
    if (!m_rung && int(m_tasks.size()) * 2 <= kQuickLine * m_count) {
        m_rung = true;
        ring();
    }
}

void BatchWorkers::ring()
{
    const char byte = 1;
    // A full pipe already holds a ring that is not heard yet: that one does.
    while (::write(m_bell[1], &byte, 1) < 0 && errno == EINTR) {
    }
}
