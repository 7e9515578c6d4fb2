#include "batch/batchrun.h"
#include "engine/jpegmemory.h"
#include "testimages.h"
#include "tests/batch/batchtesting.h"
#include "tests/common/bmpbuilder.h"
#include "tests/common/childprocess.h"
#include "tests/common/listrows.h"
#include "tests/common/tempfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// A list, a log and a progress bar as in the window, rows compressed by a fake on workers.
// `behaviour` runs on a worker for each row; it returns 1 or 0 as the engine would.
class WorkersFixture : public ::testing::Test
{
protected:
    void add(const QString &path, RowStatus status = RowStatus::Ready)
    {
        list.AddEntry(path);
        list.SetStatus(list.Count() - 1, status);
    }

    BatchServices services(BatchWorkers &workers)
    {
        BatchServices s;
        s.list = &list;
        s.log = &log;
        s.progress = &progress;
        s.workers = &workers;
        s.compress = [this](const QString &path, const CompressionJob &) {
            events.mark("start " + path);
            const int result = behaviour ? behaviour(path) : 1;
            events.mark("end " + path);
            return result;
        };
        s.RowFinished = [this](int row, const QString &path, const CompressOutcome &) {
            finished.append({row, path});
        };
        return s;
    }

    BatchTotals run(BatchServices s)
    {
        return RunObserved({}, s, [this] {
            positions.append(progress.Position());
            if (onPump)
                onPump();
        });
    }

    // On a worker: until the caller's thread has been back in its event loop since, so that
    // the run has handed out all it may, and a moment for the workers to begin.
    void holdOn()
    {
        const QString asked = QStringLiteral("waiting %1").arg(++m_holds);
        events.mark(asked);
        EXPECT_TRUE(events.await("idle after " + asked));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // The caller's thread answers holdOn whenever it is idle.
    WhileIdle answerHolds{[this] {
        for (const QString &asked : events.seen().filter(QStringLiteral("waiting ")))
            if (!events.contains("idle after " + asked))
                events.mark("idle after " + asked);
    }};
    std::atomic<int> m_holds{0};

    FileList list;
    MemoryLog log;
    ProgressState progress;
    Events events;
    std::function<int(const QString &)> behaviour;
    std::function<void()> onPump;
    QList<double> positions;
    QList<std::pair<int, QString>> finished;
};

QStringList succeeded(const QString &path)
{
    return {"正在压缩" + path + "...", path + "压缩成功"};
}

TEST_F(WorkersFixture, RowsFinishingOutOfOrderAreLoggedAndSetInListOrder)
{
    add("/a.jpg");
    add("/b.jpg", RowStatus::Succeeded);
    add("/c.jpg");
    add("/d.jpg", RowStatus::Failed);
    add("/e.jpg");
    // Each row waits until the one after it has ended: they end e, d, c, a.
    const QStringList order = {"/a.jpg", "/c.jpg", "/d.jpg", "/e.jpg"};
    behaviour = [&](const QString &path) {
        const qsizetype next = order.indexOf(path) + 1;
        if (next < order.size()) {
            EXPECT_TRUE(events.await("end " + order[next])) << path.toStdString();
        }
        return path == "/c.jpg" ? 0 : 1;
    };
    QList<int> statusOrder;
    QObject::connect(&list, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &from) { statusOrder.append(from.row()); });
    BatchWorkers workers(4);

    const BatchTotals totals = run(services(workers));

    QStringList ends = events.seen().filter("end ");
    EXPECT_EQ(ends, QStringList({"end /e.jpg", "end /d.jpg", "end /c.jpg", "end /a.jpg"}));
    const QStringList expected =
        QStringList{"准备压缩"} + succeeded("/a.jpg") +
        QStringList{"/b.jpg 已经压缩。", "正在压缩/c.jpg...", "/c.jpg压缩失败", "正在压缩/d.jpg...",
                    "/d.jpg压缩成功"} +
        succeeded("/e.jpg") + QStringList{"成功：3个；失败：1未处理：1"};
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(statusOrder, QList<int>({0, 2, 3, 4}));
    EXPECT_EQ(Statuses(list), QStringList({StatusCompressed, StatusCompressed, StatusFailed,
                                           StatusCompressed, StatusCompressed}));
    EXPECT_EQ(finished, (QList<std::pair<int, QString>>{
                            {0, "/a.jpg"}, {2, "/c.jpg"}, {3, "/d.jpg"}, {4, "/e.jpg"}}));
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    ASSERT_FALSE(positions.isEmpty());
    EXPECT_EQ(positions.last(), 5);
    EXPECT_EQ(progress.Position(), 0);
    EXPECT_EQ(totals.succeeded, 3);
}

// Bitmaps of these widths (and three quarters of that high), listed in this order.
void addBitmaps(QStringList &rows, const QString &folder, const QList<int> &widths)
{
    for (const int width : widths) {
        const int height = width * 3 / 4;
        const QString path = QDir(folder).filePath(QStringLiteral("w%1.bmp").arg(width));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const int stride = (width * 3 + 3) / 4 * 4;
        file.write(BuildBmp(
            {.width = width, .height = height, .pixels = QByteArray(stride * height, '\0')}));
        rows.append(path);
    }
}

// With more than one worker, rows go out largest first, so that no long picture starts last
// while the other workers have nothing left; with one, in list order. Either way they are
// logged and set in list order. Once both workers are busy, the test lets the row that started
// first end, so that the others start one at a time, in the order they were handed out.
TEST_F(WorkersFixture, RowsGoOutLargestFirstAndAreLoggedInListOrder)
{
    QTemporaryDir dir;
    QStringList paths;
    addBitmaps(paths, dir.path(), {40, 160, 80, 320, 20});
    for (const QString &path : paths)
        add(path);
    const auto w = [&dir](int width) {
        return QDir(dir.path()).filePath(QStringLiteral("w%1.bmp").arg(width));
    };
    behaviour = [&](const QString &path) {
        EXPECT_TRUE(events.await("release " + path));
        return 1;
    };
    // The row that started first ends once every worker is busy, or once nothing more has
    // started for a few idle moments of this thread since the rows let go have ended.
    int workerCount = 2;
    int idleTicks = 0;
    qsizetype startsSeen = 0;
    WhileIdle release([&] {
        const QStringList seen = events.seen();
        const QStringList starts = seen.filter("start ");
        const bool settled = seen.filter("end ").size() == seen.filter("release ").size();
        idleTicks = settled && starts.size() == startsSeen ? idleTicks + 1 : 0;
        startsSeen = starts.size();
        QStringList running;
        for (const QString &start : starts) {
            const QString path = start.mid(6);
            if (!events.contains("release " + path))
                running.append(path);
        }
        if (!running.isEmpty() && (running.size() == workerCount || idleTicks > 20)) {
            events.mark("release " + running.first());
            idleTicks = 0;
        }
    });

    BatchWorkers two(2);
    run(services(two));

    QStringList starts = events.seen().filter("start ");
    ASSERT_EQ(starts.size(), 5);
    QStringList firstTwo = starts.mid(0, 2);
    firstTwo.sort();
    EXPECT_EQ(firstTwo, QStringList({"start " + w(160), "start " + w(320)}));
    EXPECT_EQ(starts.mid(2), QStringList({"start " + w(80), "start " + w(40), "start " + w(20)}));
    QStringList expected{"准备压缩"};
    for (const QString &path : paths)
        expected += succeeded(path);
    expected.append("成功：5个；失败：0未处理：0");
    EXPECT_EQ(log.lines(), expected);
    QStringList finishedPaths;
    for (const auto &[row, path] : finished)
        finishedPaths.append(path);
    EXPECT_EQ(finishedPaths, paths);

    for (int row = 0; row < list.Count(); ++row)
        list.SetStatus(row, RowStatus::Ready);
    events.clear();
    workerCount = 1;
    BatchWorkers one(1);
    run(services(one));
    starts = events.seen().filter("start ");
    QStringList inListOrder;
    for (const QString &path : paths)
        inListOrder.append("start " + path);
    EXPECT_EQ(starts, inListOrder);

    // Forty rows, each larger than the one before: the first is not held back until the
    // whole list has gone out, only behind the larger rows a few rounds of the workers ahead.
    list.Clear();
    paths.clear();
    QList<int> widths;
    for (int width = 10; width <= 400; width += 10)
        widths.append(width);
    addBitmaps(paths, dir.path(), widths);
    for (const QString &path : paths)
        add(path);
    events.clear();
    workerCount = 2;
    run(services(two));
    starts = events.seen().filter("start ");
    ASSERT_EQ(starts.size(), 40);
    EXPECT_LT(starts.indexOf("start " + w(10)), starts.indexOf("start " + w(400)))
        << starts.join(' ').toStdString();
    EXPECT_GT(starts.indexOf("start " + w(10)), 0) << "after larger rows near it";
}

// A folder scan lists "x.jpg.bmp" in both passes; a link is another name for its file.
TEST_F(WorkersFixture, RowsOnOneFileRunOneAfterTheOtherInListOrder)
{
    QTemporaryDir dir;
    const QString x = QDir(dir.path()).filePath("x.jpg.bmp");
    const QString link = QDir(dir.path()).filePath("link.bmp");
    const QString y = QDir(dir.path()).filePath("y.jpg");
    for (const QString &path : {x, y}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(x, link));
    add(x);
    add(y);
    add(x);
    add(link);
    std::mutex mutex;
    QStringList running;
    QStringList overlaps;
    behaviour = [&](const QString &path) {
        const QString file = QFileInfo(path).canonicalFilePath();
        {
            const std::lock_guard lock(mutex);
            if (running.contains(file))
                overlaps.append(path);
            running.append(file);
        }
        // The first row on x holds on, so that more rows could start beside it.
        if (path == x && !events.seen().contains("end " + x))
            holdOn();
        const std::lock_guard lock(mutex);
        running.removeOne(file);
        return 1;
    };
    BatchWorkers workers(4);

    run(services(workers));

    EXPECT_TRUE(overlaps.isEmpty()) << overlaps.join(' ').toStdString();
    const QStringList starts = events.seen().filter("start ");
    EXPECT_EQ(starts.filter(QRegularExpression("x.jpg.bmp|link")),
              QStringList({"start " + x, "start " + x, "start " + link}));
    EXPECT_EQ(finished.size(), 4);
    EXPECT_EQ(Statuses(list), QStringList(4, StatusCompressed));
}

// While rows are in flight the user removes one that is in flight and one not yet reached,
// then presses Compress again.
TEST_F(WorkersFixture, RemovalAndNestedRunWhileRowsAreInFlight)
{
    for (const char *path : {"/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg", "/e.jpg"})
        add(path);
    Events gate;
    behaviour = [&](const QString &path) {
        if (path == "/b.jpg") {
            EXPECT_TRUE(gate.await("go"));
        }
        return 1;
    };
    BatchWorkers workers(2);
    BatchTotals inner;
    bool pressed = false;
    onPump = [&] {
        if (std::exchange(pressed, true))
            return;
        ASSERT_EQ(list.Path(1), "/b.jpg");
        list.RemoveAt(4); // e, not reached
        list.RemoveAt(1); // b, in flight
        gate.mark("go");
        inner = run(services(workers));
    };

    const BatchTotals outer = run(services(workers));

    // b, in flight, is logged by its own run before the new one begins; c and d were not
    // reached yet, so the new run does them.
    const QStringList expected =
        QStringList{"准备压缩"} + succeeded("/a.jpg") + succeeded("/b.jpg") +
        QStringList{"准备压缩", "/a.jpg 已经压缩。"} + succeeded("/c.jpg") + succeeded("/d.jpg") +
        QStringList{"成功：2个；失败：0未处理：1", "/c.jpg 已经压缩。", "/d.jpg 已经压缩。",
                    "成功：2个；失败：0未处理：2"};
    EXPECT_EQ(log.lines(), expected);
    // a and b are handed out together, so either worker may begin first: each row once, e never.
    QStringList starts = events.seen().filter("start ");
    starts.sort();
    EXPECT_EQ(starts,
              QStringList({"start /a.jpg", "start /b.jpg", "start /c.jpg", "start /d.jpg"}));
    EXPECT_EQ(finished, (QList<std::pair<int, QString>>{
                            {0, "/a.jpg"}, {-1, "/b.jpg"}, {1, "/c.jpg"}, {2, "/d.jpg"}}));
    EXPECT_EQ(Paths(list), QStringList({"/a.jpg", "/c.jpg", "/d.jpg"}));
    EXPECT_EQ(Statuses(list), QStringList(3, StatusCompressed));
    EXPECT_EQ(inner.succeeded, 2);
    EXPECT_EQ(outer.succeeded, 2);
    EXPECT_EQ(progress.Position(), 0);
}

TEST_F(WorkersFixture, AStopRequestStartsNoFurtherRowAndTheTotalsCoverWhatWasDone)
{
    for (const char *path : {"/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg"})
        add(path);
    BatchWorkers workers(1);
    BatchServices s = services(workers);
    s.ShouldStop = [this] {
        return events.seen().contains("end /b.jpg");
    };

    const BatchTotals totals = run(s);

    EXPECT_EQ(totals.succeeded, 2);
    const QStringList expected = QStringList{"准备压缩"} + succeeded("/a.jpg") +
                                 succeeded("/b.jpg") + QStringList{"成功：2个；失败：0未处理：0"};
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(Statuses(list),
              QStringList({StatusCompressed, StatusCompressed, StatusReady, StatusReady}));
    EXPECT_EQ(progress.Position(), 0);
}

// The rows in flight never take more than the budget together; one estimated above the whole
// budget starts only when nothing else is in flight and nothing starts beside it.
TEST_F(WorkersFixture, MemoryBudgetHoldsRowsBackUntilTheyFit)
{
    const QHash<QString, qint64> estimates = {{"/a.jpg", 40},    {"/b.jpg", 40}, {"/c.jpg", 40},
                                              {"/big.jpg", 150}, {"/d.jpg", 10}, {"/e.jpg", 10}};
    for (const char *path : {"/a.jpg", "/b.jpg", "/c.jpg", "/big.jpg", "/d.jpg", "/e.jpg"})
        add(path);
    std::mutex mutex;
    qint64 inUse = 0;
    qint64 most = 0;
    QStringList besideBig;
    bool bigRunning = false;
    behaviour = [&](const QString &path) {
        {
            const std::lock_guard lock(mutex);
            if (bigRunning || (path == "/big.jpg" && inUse > 0))
                besideBig.append(path);
            bigRunning = bigRunning || path == "/big.jpg";
            inUse += estimates[path];
            if (path != "/big.jpg")
                most = std::max(most, inUse);
        }
        // a holds on: c could start beside a and b if the budget let it.
        if (path == "/a.jpg") {
            holdOn();
        }
        const std::lock_guard lock(mutex);
        inUse -= estimates[path];
        bigRunning = bigRunning && path != "/big.jpg";
        return 1;
    };
    BatchWorkers workers(4, 100);
    BatchServices s = services(workers);
    // Estimated on a worker: the caller's thread only hands out and logs.
    const std::thread::id caller = std::this_thread::get_id();
    s.EstimateMemory = [&estimates, caller](const QString &path, const CompressionJob &) {
        EXPECT_NE(std::this_thread::get_id(), caller) << path.toStdString();
        return estimates.value(path);
    };

    run(s);

    EXPECT_LE(most, 100);
    EXPECT_TRUE(besideBig.isEmpty()) << besideBig.join(' ').toStdString();
    EXPECT_EQ(Statuses(list), QStringList(6, StatusCompressed));
}

TEST(BatchWorkersLimits, CountBudgetAndFileDecideWhatMayStart)
{
    Events gate; // outlives the workers, which wait on it
    BatchWorkers workers(3, 100);
    workers.beginRun();
    const auto held = [&gate](const QString &release) {
        return [&gate, release](FinishedRow &) {
            EXPECT_TRUE(gate.await(release));
        };
    };
    QStringList done;
    const auto note = [&done](const QString &row) {
        return [&done, row](FinishedRow &&) {
            done.append(row);
        };
    };
    EXPECT_TRUE(workers.canStart({"/big"}, 500)) << "alone, a row above the budget may start";
    workers.start({"/a"}, 60, held("a"), note("a"));
    EXPECT_FALSE(workers.canStart({"/big"}, 500));
    EXPECT_FALSE(workers.canStart({"/b"}, 41)) << "60 + 41 exceed the budget";
    EXPECT_FALSE(workers.canStart({"/a"}, 1)) << "the same file is in flight";
    EXPECT_TRUE(workers.canStart({"/b"}, 40));
    workers.start({"/b"}, 20, held("b"), note("b"));
    workers.start({"/c", "/out/c"}, 10, held("c"), note("c"));
    EXPECT_FALSE(workers.canStart({"/d"}, 1)) << "three workers, three rows in flight";
    EXPECT_EQ(workers.memoryInFlight(), 90);

    gate.mark("b");
    QEventLoop loop;
    QObject::connect(&workers, &BatchWorkers::mayContinue, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(done, QStringList({"b"})) << "handed back on this thread, from its event loop";
    EXPECT_EQ(workers.inFlight(), 2);
    EXPECT_TRUE(workers.canStart({"/d"}, 30));
    EXPECT_FALSE(workers.canStart({"/e", "/out/c"}, 1)) << "the file another row writes";
    EXPECT_FALSE(workers.canStart({"/d"}, 31));

    workers.start({"/q0"}, 0, held("q0"), note("q0"));
    EXPECT_FALSE(workers.canStart({"/d"}, 1)) << "three workers, three rows in flight";
    EXPECT_TRUE(workers.canStart({"/d"}, 1, true)) << "a quick row may wait in line";
    EXPECT_FALSE(workers.canStart({"/a"}, 1, true)) << "not on a file in flight";
    EXPECT_FALSE(workers.canStart({"/d"}, 31, true)) << "nor beyond the budget";
    QStringList quick = {"q0"};
    while (workers.canStart({"/d"}, 1, true)) {
        quick.append(QStringLiteral("q%1").arg(quick.size()));
        workers.start({"/" + quick.last()}, 0, held(quick.last()), note(quick.last()));
    }
    EXPECT_EQ(workers.inFlight(), 3 + 3 * 16) << "16 in line behind each of three workers";
    for (const QString &release : QStringList{"a", "c"} + quick)
        gate.mark(release);
}

// A run started during another takes the turn until it leaves; the other is told when it may go on.
// Once a run has handed out its last row, workers that run out of work give back the blocks
// kept for pictures to come, rather than leave a gigabyte for one thread to unmap at the end.
TEST(BatchWorkersMemory, TheLastRowsGiveBackTheBlocksKeptForPicturesToCome)
{
    const TempFolder folder;
    testimages::JpegOptions progressive;
    progressive.progressive = true;
    FileList list;
    for (int i = 0; i < 4; ++i)
        list.AddEntry(folder.write(QStringLiteral("p%1.jpg").arg(i),
                                   testimages::MakeJpeg(1600, 1200, progressive)));
    ReleaseKeptJpegBlocks();
    {
        BatchWorkers workers(2);
        BatchServices services;
        services.list = &list;
        services.workers = &workers;
        CompressionJob job;
        job.NoBackup = true;
        EXPECT_EQ(RunJob(job, services).succeeded, 4);
    } // the workers end once all they were given is done
    EXPECT_EQ(KeptJpegBytes(), 0u);
}

TEST(BatchWorkersLimits, TheNewestRunHasTheTurn)
{
    BatchWorkers workers(2);
    QObject outer;
    QObject inner;
    workers.enter(&outer);
    EXPECT_TRUE(workers.hasTurn(&outer));
    workers.enter(&inner);
    EXPECT_FALSE(workers.hasTurn(&outer));
    EXPECT_TRUE(workers.hasTurn(&inner));
    bool told = false;
    QObject::connect(&workers, &BatchWorkers::mayContinue, [&told] { told = true; });
    workers.leave(&inner);
    EXPECT_TRUE(workers.hasTurn(&outer));
    EXPECT_FALSE(told) << "not from inside the run that left";
    QCoreApplication::processEvents();
    EXPECT_TRUE(told);
}

constexpr qint64 MiB = qint64{1} << 20;

struct BudgetCase
{
    const char *name;
    std::vector<std::pair<const char *, QByteArray>> files; // below the fake root
    qint64 budget;
};

void PrintTo(const BudgetCase &c, std::ostream *os)
{
    *os << c.name;
}

class MemoryBudget : public testing::TestWithParam<BudgetCase>
{};

// Half the tightest room, where the machine, the cgroup or a cgroup above it says least.
TEST_P(MemoryBudget, IsHalfOfTheLeastTheSystemAndTheCgroupsAllow)
{
    rlimit limit = {};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &limit), 0);
    if (limit.rlim_cur != RLIM_INFINITY)
        GTEST_SKIP() << "the suite runs under ulimit -v";
    TempFolder root;
    root.write(QStringLiteral("proc/meminfo"), "MemTotal: 16777216 kB\nMemAvailable: 8388608 kB\n");
    for (const auto &[name, bytes] : GetParam().files)
        root.write(QString::fromLatin1(name), bytes);

    EXPECT_EQ(MemoryBudgetUnder(root.path()), GetParam().budget);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryBudget,
    testing::Values(BudgetCase{"noCgroup", {}, 4096 * MiB},
                    BudgetCase{"cgroupWithoutLimits",
                               {{"proc/self/cgroup", "0::/a/b\n"},
                                {"sys/fs/cgroup/a/b/memory.max", "max\n"},
                                {"sys/fs/cgroup/a/b/memory.high", "max\n"}},
                               4096 * MiB},
                    BudgetCase{
                        "memoryMaxLessWhatIsUsed",
                        {{"proc/self/cgroup", "0::/a/b\n"},
                         {"sys/fs/cgroup/a/b/memory.max", QByteArray::number(1200 * MiB)},
                         {"sys/fs/cgroup/a/b/memory.current", QByteArray::number(200 * MiB)}},
                        500 * MiB},
                    BudgetCase{"memoryHighBelowMax",
                               {{"proc/self/cgroup", "0::/a/b\n"},
                                {"sys/fs/cgroup/a/b/memory.max", QByteArray::number(1200 * MiB)},
                                {"sys/fs/cgroup/a/b/memory.high", QByteArray::number(800 * MiB)}},
                               400 * MiB},
                    BudgetCase{"aParentsLimit",
                               {{"proc/self/cgroup", "0::/a/b\n"},
                                {"sys/fs/cgroup/a/b/memory.max", "max\n"},
                                {"sys/fs/cgroup/a/memory.max", QByteArray::number(600 * MiB)},
                                {"sys/fs/cgroup/a/memory.current", QByteArray::number(100 * MiB)}},
                               250 * MiB},
                    BudgetCase{"moreUsedThanAllowed",
                               {{"proc/self/cgroup", "0::/a\n"},
                                {"sys/fs/cgroup/a/memory.high", QByteArray::number(100 * MiB)},
                                {"sys/fs/cgroup/a/memory.current", QByteArray::number(300 * MiB)}},
                               0}),
    [](const auto &info) { return std::string(info.param.name); });

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true; // their shadow memory takes more address space than any limit
#else
constexpr bool kSanitized = false;
#endif

// Under ulimit -v only a few threads can start: every row still runs, on those.
TEST(BatchWorkersLimits, ThreadsTheSystemRefusesLeaveTheRowsToThoseThatStarted)
{
    if (kSanitized)
        GTEST_SKIP() << "address space limits do not apply under the sanitizers";
    constexpr int kRows = 64;
    const std::optional<QByteArray> result = RunInChild(
        [] {
            // Room for what is allocated once the limit bites (the event loop's own, the rows'),
            // taken before it and kept in the heap: only the threads' stacks run into the limit,
            // else a failed allocation in the event loop ends the child (1 run in 15, loaded).
            mallopt(M_MMAP_THRESHOLD, 32 * MiB);
            mallopt(M_TRIM_THRESHOLD, 1 << 30);
            void *room = std::malloc(24 * MiB);
            if (!room)
                return false;
            std::memset(room, 1, 24 * MiB);
            std::free(room);
            QFile status(QStringLiteral("/proc/self/status"));
            if (!status.open(QIODevice::ReadOnly))
                return false;
            const QByteArray text = status.readAll();
            const qsizetype at = text.indexOf("VmSize:");
            const rlim_t used = rlim_t(text.mid(at + 7).trimmed().split(' ').value(0).toLongLong());
            const rlimit limit = {used * 1024 + 64 * MiB, RLIM_INFINITY};
            return at >= 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
        },
        [] {
            BatchWorkers workers(kRows, 1);
            workers.beginRun();
            int started = 0;
            int finished = 0;
            const auto startWhatMay = [&] {
                for (; started < kRows && workers.canStart({QString::number(started)}, 0);
                     ++started)
                    workers.start(
                        {QString::number(started)}, 0, [](FinishedRow &) {},
                        [&finished](FinishedRow &&) { ++finished; });
            };
            startWhatMay();
            for (int spins = 0; finished < kRows && spins < 100000; ++spins) {
                QCoreApplication::processEvents();
                startWhatMay();
            }
            return QByteArray::number(workers.count()) + ' ' + QByteArray::number(finished);
        });
    ASSERT_TRUE(result.has_value()) << "the child did not end cleanly";
    const QList<QByteArray> numbers = result->split(' ');
    const int count = numbers.value(0).toInt();
    EXPECT_GE(count, 1);
    EXPECT_LT(count, kRows) << "every thread started: the limit did not bite";
    EXPECT_EQ(numbers.value(1).toInt(), kRows);
}

} // namespace
