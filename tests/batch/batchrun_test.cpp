/*
 * Tests a batch run on one worker: which rows reach the compressor, what is logged, how statuses,
 * progress and totals end up, and what happens when the list changes or another run starts
 * halfway. A test fills the list with add(), sets answers in results and calls run(), which
 * returns only once the run has ended, so the records can be read without waiting. Work between
 * two rows goes into onPump. Two parameterised suites cover how the input texts become a
 * CompressionJob and how bad texts stop a run.
 */
#include "batch/batchrun.h"
#include "common/error.h"
#include "tests/batch/batchtesting.h"
#include "tests/common/listrows.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <gtest/gtest.h>

#include <functional>

namespace {

// absoluteFilePath puts the working folder before a relative path and leaves an absolute one
// alone; cleanPath then drops "." and ".." steps and double slashes. From /w, "rel/./x.jpg"
// becomes "/w/rel/x.jpg".
QString full(const QString &path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// A list, a log, a progress bar and a compressor that answers from a table (1 unless told
// otherwise) and records every call, on one worker: rows go in list order, one after the other.
// `onPump` runs after each row is logged, where the user may act between two rows.
class BatchFixture : public ::testing::Test
{
protected:
    void add(const QString &path, RowStatus status = RowStatus::Ready)
    {
        list.AddEntry(path);
        list.SetStatus(list.Count() - 1, status);
    }

    BatchServices services()
    {
        BatchServices s;
        s.list = &list;
        s.log = &log;
        s.progress = &progress;
        s.workers = &workers;
        // Called on the worker, and it appends without a lock. That holds because there is one
        // worker and the tests read calls and jobs after the run; a second worker here would need
        // a mutex.
        s.compress = [this](const QString &path, const CompressionJob &job) {
            calls.append(path);
            jobs.append(job);
            return results.value(path, 1);
        };
        return s;
    }

    BatchTotals run(const BatchInputs &inputs = {}) { return run(inputs, services()); }
    BatchTotals run(const BatchInputs &inputs, const BatchServices &s)
    {
        return RunObserved(inputs, s, [this] {
            ++pumps;
            if (onPump)
                onPump();
        });
    }

    BatchWorkers workers{1};
    FileList list;
    MemoryLog log;
    ProgressState progress;
    // Keyed by the path as stored in the list, not by the full path that the log shows.
    QHash<QString, int> results;
    QStringList calls;
    QList<CompressionJob> jobs;
    int pumps = 0;
    std::function<void()> onPump;
};

TEST_F(BatchFixture, LogsEachOutcomeAndSkipsCompressedRows)
{
    add("/pics/a.jpg");
    add("/pics/b.jpg", RowStatus::Succeeded);
    add("/pics/c.bmp", RowStatus::Failed);
    results["/pics/c.bmp"] = 0;

    const BatchTotals totals = run();

    // The last line counts succeeded, failed and skipped rows in that order: here a, c and b, one
    // each.
    EXPECT_EQ(log.lines(), QStringList({"准备压缩", "正在压缩/pics/a.jpg...", "/pics/a.jpg压缩成功",
                                        "/pics/b.jpg 已经压缩。", "正在压缩/pics/c.bmp...",
                                        "/pics/c.bmp压缩失败", "成功：1个；失败：1未处理：1"}));
    EXPECT_EQ(calls, QStringList({"/pics/a.jpg", "/pics/c.bmp"}));
    EXPECT_EQ(Statuses(list), QStringList({StatusCompressed, StatusCompressed, StatusFailed}));
    EXPECT_EQ(totals.succeeded, 1);
    EXPECT_EQ(totals.failed, 1);
    EXPECT_EQ(totals.skipped, 1);
    // A skipped row is logged too, so three rows pump three times although the compressor ran
    // twice.
    EXPECT_EQ(pumps, 3);
}

TEST_F(BatchFixture, LogShowsTheFullPathWhileTheCompressorGetsThePathAsStored)
{
    add("rel/./x.jpg");
    add("/pics//y/../z.jpg");
    run();
    EXPECT_EQ(calls, QStringList({"rel/./x.jpg", "/pics//y/../z.jpg"}));
    // mid(1, 4) leaves out the preparation line and the totals, keeping two lines for each row.
    EXPECT_EQ(log.lines().mid(1, 4),
              QStringList({"正在压缩" + full("rel/x.jpg") + "...", full("rel/x.jpg") + "压缩成功",
                           "正在压缩/pics/z.jpg...", "/pics/z.jpg压缩成功"}));
}

TEST_F(BatchFixture, SecondRunRetriesOnlyTheFailures)
{
    add("/pics/a.jpg");
    add("/pics/b.jpg");
    results["/pics/b.jpg"] = 0;
    run();
    results["/pics/b.jpg"] = 1;
    // The log is not cleared along with calls, so the check below looks only at its last line, the
    // second run's totals.
    calls.clear();

    run();

    EXPECT_EQ(calls, QStringList({"/pics/b.jpg"}));
    EXPECT_EQ(log.lines().last(), "成功：1个；失败：0未处理：1");
    EXPECT_EQ(Statuses(list), QStringList({StatusCompressed, StatusCompressed}));
}

TEST_F(BatchFixture, MissingFileThroughTheRealCompressorLogsItsOwnLineThenTheFailure)
{
    add("no-such-folder/gone.jpg");
    BatchServices s = services();
    // With no compress function set, the run uses the real compressor. Its own line quotes the
    // path as stored, while the run's lines around it show the full path.
    s.compress = {};
    run({}, s);
    const QString shown = full("no-such-folder/gone.jpg");
    EXPECT_EQ(log.lines(), QStringList({"准备压缩", "正在压缩" + shown + "...",
                                        "no-such-folder/gone.jpg 文件已经不存在",
                                        shown + "压缩失败", "成功：0个；失败：1未处理：0"}));
    EXPECT_EQ(list.Status(0), RowStatus::Failed);
}

TEST_F(BatchFixture, EmptyListKeepsTheOldMaximumAndLogsThreeZeros)
{
    // A run over rows sets the maximum to their count; 5 is there to show that a run over none
    // leaves it alone.
    ASSERT_TRUE(progress.SetMaximum(5));
    run();
    EXPECT_EQ(log.lines(), QStringList({"准备压缩", "成功：0个；失败：0未处理：0"}));
    EXPECT_EQ(progress.Maximum(), 5);
    EXPECT_EQ(progress.Text(), "0 %");
}

TEST_F(BatchFixture, ProgressCountsRowsAndReturnsToZero)
{
    for (const char *path : {"/a.jpg", "/b.jpg", "/c.jpg"})
        add(path);
    // A row that is skipped must still move the bar, hence 1, 2, 3 and not a gap at the second
    // row.
    list.SetStatus(1, RowStatus::Succeeded);
    QList<double> seen;
    onPump = [&] {
        seen.append(progress.Position());
    };

    run();

    EXPECT_EQ(seen, QList<double>({1, 2, 3}));
    EXPECT_EQ(progress.Maximum(), 3);
    EXPECT_EQ(progress.Position(), 0);
}

struct JobCase
{
    BatchInputs inputs;
    CompressionJob job;
};

// GoogleTest finds PrintTo through the parameter's namespace and uses it to describe a failing
// case, so it has to stay beside JobCase.
void PrintTo(const JobCase &c, std::ostream *os)
{
    *os << "height '" << c.inputs.heightText.toStdString() << "' width '"
        << c.inputs.widthText.toStdString() << "' quality '" << c.inputs.qualityText.toStdString()
        << "' backup " << c.inputs.backupTicked << " keep " << c.inputs.keepSizeTicked;
}

class JobFromInputs : public BatchFixture, public ::testing::WithParamInterface<JobCase>
{};

TEST_P(JobFromInputs, EveryRowGetsTheJobBuiltAtTheStart)
{
    add("/a.jpg");
    add("/b.jpg");
    run(GetParam().inputs);
    ASSERT_EQ(jobs.size(), 2);
    for (const CompressionJob &job : jobs) {
        EXPECT_EQ(job.Width, GetParam().job.Width);
        EXPECT_EQ(job.Height, GetParam().job.Height);
        EXPECT_EQ(job.Quality, GetParam().job.Quality);
        EXPECT_EQ(job.NoBackup, GetParam().job.NoBackup);
        EXPECT_EQ(job.KeepSize, GetParam().job.KeepSize);
    }
}

// The inputs give height before width, the job width before height: "300" and "400" become 400,
// 300. Empty texts give 640, 480 and 80. NoBackup is the reverse of the backup tick. Leading
// blanks and a sign are accepted, and "$10" and "0x20" are read as hexadecimal, 16 and 32.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobFromInputs,
    ::testing::Values(JobCase{{"", "", "", true, true}, {640, 480, 80, 0, 1}},
                      JobCase{{"300", "400", "95", false, false}, {400, 300, 95, 1, 0}},
                      JobCase{{"  12", "\t-5", "+0", true, false}, {-5, 12, 0, 0, 0}},
                      JobCase{{"$10", "0x20", "2147483647", false, true},
                              {32, 16, 2147483647, 1, 1}}));

struct BadText
{
    int field; // 0 height, 1 width, 2 quality
    const char *text;
};

void PrintTo(const BadText &c, std::ostream *os)
{
    *os << (c.field == 0 ? "height" : c.field == 1 ? "width" : "quality") << " '" << c.text << "'";
}

class ConversionFailure : public BatchFixture, public ::testing::WithParamInterface<BadText>
{};

TEST_P(ConversionFailure, StopsAfterThePreparationLineBeforeAnyFile)
{
    add("/a.jpg");
    add("/b.jpg", RowStatus::Failed);
    // Neither value is what a started run would leave for two rows, so any touch of the progress
    // before the conversion fails would show.
    ASSERT_TRUE(progress.SetMaximum(9));
    progress.SetPosition(4);
    BatchInputs inputs;
    // The order must match the numbering of BadText::field.
    QString *fields[] = {&inputs.heightText, &inputs.widthText, &inputs.qualityText};
    *fields[GetParam().field] = QString::fromUtf8(GetParam().text);

    try {
        run(inputs);
        FAIL() << "no conversion error";
    } catch (const ConversionError &error) {
        EXPECT_EQ(error.message(),
                  "'" + QString::fromUtf8(GetParam().text) + "' is not a valid integer value");
    }
    EXPECT_EQ(log.lines(), QStringList({"准备压缩"}));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(Statuses(list), QStringList({StatusReady, StatusFailed}));
    EXPECT_EQ(progress.Maximum(), 9);
    EXPECT_EQ(progress.Position(), 4);
}

// A trailing blank is refused although leading ones pass, and a lone blank is not taken as empty.
// The large numbers lie just outside 32 bits: one above 2147483647, one below -2147483648, and a
// hexadecimal one that needs 33 bits.
INSTANTIATE_TEST_SUITE_P(Texts, ConversionFailure,
                         ::testing::Values(BadText{0, "12.5"}, BadText{1, "1,024"},
                                           BadText{2, "12 "}, BadText{0, "2147483648"},
                                           BadText{1, "-2147483649"}, BadText{2, " "},
                                           BadText{0, "0x100000000"}));

TEST_F(BatchFixture, HeightIsConvertedFirst)
{
    try {
        // All three texts are bad, so the one quoted in the error shows which was converted first.
        run({"h", "w", "q", true, true});
        FAIL() << "no conversion error";
    } catch (const ConversionError &error) {
        EXPECT_EQ(error.message(), "'h' is not a valid integer value");
    }
}

// Compress pressed again between two rows: the new run goes first, the other after it.
TEST_F(BatchFixture, RunStartedDuringAnotherFinishesBeforeTheOtherGoesOn)
{
    add("/a.jpg");
    add("/b.jpg", RowStatus::Failed);
    add("/c.jpg");
    BatchTotals inner;
    onPump = [&] {
        if (std::exchange(onPump, nullptr))
            inner = run();
    };

    // The outer run compresses a, then the inner one skips a and compresses b and c. Back in the
    // outer run, b and c are already compressed and count as skipped: 1 succeeded, 2 skipped.
    const BatchTotals outer = run();

    EXPECT_EQ(log.lines(), QStringList({"准备压缩", "正在压缩/a.jpg...", "/a.jpg压缩成功",
                                        "准备压缩", "/a.jpg 已经压缩。", "正在压缩/b.jpg...",
                                        "/b.jpg压缩成功", "正在压缩/c.jpg...", "/c.jpg压缩成功",
                                        "成功：2个；失败：0未处理：1", "/b.jpg 已经压缩。",
                                        "/c.jpg 已经压缩。", "成功：1个；失败：0未处理：2"}));
    EXPECT_EQ(inner.succeeded, 2);
    EXPECT_EQ(outer.skipped, 2);
    EXPECT_EQ(progress.Position(), 0);
}

// x.jpg of two folders into one output folder: the second would replace the first's result.
TEST_F(BatchFixture, ASecondRowOntoTheSameOutputFailsUntouched)
{
    add("/a/x.jpg");
    add("/b/x.jpg");
    add("/a/x.jpg"); // the same file again may write its result again
    BatchServices s = services();
    // Both folders' x.jpg map to "/out/x.jpg", which the first row claims for its source,
    // "/a/x.jpg".
    s.OutputPath = [](const QString &path) {
        return "/out/" + QFileInfo(path).fileName();
    };
    QList<FailureReason> reasons;
    s.RowFinished = [&](int, const QString &, const CompressOutcome &outcome) {
        reasons.append(outcome.reason);
    };

    run({}, s);

    EXPECT_EQ(calls, QStringList({"/a/x.jpg", "/a/x.jpg"}));
    EXPECT_EQ(reasons, QList<FailureReason>(
                           {FailureReason::None, FailureReason::OutputTaken, FailureReason::None}));
    // The detail names the source that already holds the output, not the output path.
    EXPECT_EQ(list.Outcome(1)->detail, "/a/x.jpg");
    EXPECT_EQ(log.lines().last(), "成功：2个；失败：1未处理：0");
}

TEST_F(BatchFixture, RowsRemovedDuringTheRunAreFollowedByIdentity)
{
    for (const char *path : {"/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg"})
        add(path);
    // After a: b (not reached yet) goes. After c: a (done) goes, so c and d move up twice.
    QList<std::function<void()>> removals = {[&] { list.RemoveAt(1); },
                                             [&] {
                                                 list.RemoveAt(0);
                                             }};
    onPump = [&] {
        // Each logged row takes one removal; d, the third, finds none left.
        if (!removals.isEmpty())
            removals.takeFirst()();
    };
    results["/d.jpg"] = 0;

    run();

    EXPECT_EQ(calls, QStringList({"/a.jpg", "/c.jpg", "/d.jpg"}));
    EXPECT_EQ(list.Path(0), "/c.jpg");
    EXPECT_EQ(Statuses(list), QStringList({StatusCompressed, StatusFailed}));
    // a still counts as succeeded though its row is gone, while b, removed before its turn,
    // appears in no count.
    EXPECT_EQ(log.lines().last(), "成功：2个；失败：1未处理：0");
    EXPECT_EQ(progress.Position(), 0);
}

TEST_F(BatchFixture, FolderFillDuringTheRunLeavesNothingMoreToDo)
{
    add("/a.jpg");
    add("/b.jpg");
    onPump = [&] {
        onPump = nullptr;
        // The new entry takes row 0, where a was. It stays Ready because the run follows the
        // entries it began with, not row numbers; b is gone and is not counted.
        list.Clear();
        list.AddEntry("/new/x.jpg");
    };

    run();

    EXPECT_EQ(calls, QStringList({"/a.jpg"}));
    EXPECT_EQ(Statuses(list), QStringList({StatusReady}));
    EXPECT_EQ(log.lines().last(), "成功：1个；失败：0未处理：0");
    EXPECT_EQ(progress.Position(), 0);
}

} // namespace
