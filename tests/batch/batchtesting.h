#pragma once

#include "batch/batchrun.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Lets a compressor on a worker wait for something another worker or the test does. A wait
// that is never answered gives up after a while, so that a broken rule fails the test instead
// of hanging it.
class Events
{
public:
    void mark(const QString &what)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_seen.append(what);
        }
        m_changed.notify_all();
    }
    bool await(const QString &what)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return m_seen.contains(what); });
    }
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_seen.clear();
    }
    bool contains(const QString &what)
    {
        const std::lock_guard lock(m_mutex);
        return m_seen.contains(what);
    }
    // A list of its own: sharing the list's buffer with the workers would let a worker's
    // append grow it in place while this thread lets go of its copy.
    QStringList seen()
    {
        const std::lock_guard lock(m_mutex);
        QStringList copy;
        copy.reserve(m_seen.size());
        for (const QString &event : std::as_const(m_seen))
            copy.append(event);
        return copy;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_seen;
};

// Serves this thread's events until the run has finished.
inline BatchTotals WaitForEnd(BatchRun &run)
{
    QEventLoop loop;
    QObject::connect(&run, &BatchRun::finished, &loop, &QEventLoop::quit);
    if (!run.isFinished())
        loop.exec();
    return run.totals();
}

// A run as the window starts one, to its end; `onRowLogged` runs after each row is logged,
// where the user may act between two rows.
inline BatchTotals RunObserved(const BatchInputs &inputs, const BatchServices &services,
                               const std::function<void()> &onRowLogged)
{
    const std::unique_ptr<BatchRun> run(StartBatch(inputs, services, nullptr));
    QObject::connect(run.get(), &BatchRun::rowLogged, run.get(), [&onRowLogged] {
        if (onRowLogged)
            onRowLogged();
    });
    return WaitForEnd(*run);
}

// Runs `tick` on this thread whenever its event loop is idle, about once a millisecond, while
// the object lives: what the test does "meanwhile", as a user would between two events.
class WhileIdle
{
public:
    explicit WhileIdle(std::function<void()> tick)
    {
        QObject::connect(&m_timer, &QTimer::timeout, std::move(tick));
        m_timer.start(1);
    }

private:
    QTimer m_timer;
};
