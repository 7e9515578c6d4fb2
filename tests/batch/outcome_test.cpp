/*
 * Runs whole jobs through RunJob and checks what its RowFinished callback hands over. The fixture
 * owns the list, the workers and the record of finished rows, and services() ties them together. A
 * test fills the list, calls RunJob and then reads the record, which has to be complete by the
 * time RunJob returns.
 */
#include "batch/batchrun.h"
#include "tests/batch/batchtesting.h"
#include "tests/common/tempfolder.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

struct Finished
{
    int row;
    QString path;
    FailureReason reason;
};

class BatchOutcome : public testing::Test
{
protected:
    // The callback captures this, so the returned services must not outlive the fixture.
    BatchServices services()
    {
        BatchServices s;
        s.list = &list;
        s.workers = &workers;
        s.RowFinished = [this](int row, const QString &path, const CompressOutcome &outcome) {
            finished.append({row, path, outcome.reason});
        };
        return s;
    }

    BatchWorkers workers{1};
    FileList list;
    // Read by position, so the tests rely on rows being reported in list order.
    QList<Finished> finished;
};

// The engine's reason reaches the front end with the row and the path as stored; skipped rows
// are not reported.
TEST_F(BatchOutcome, EachCompressedRowIsReportedWithTheEnginesReason)
{
    TempFolder dir;
    const QString missing = dir.path(QStringLiteral("gone.jpg"));
    const QString folder = dir.path(QStringLiteral("d.bmp"));
    ASSERT_TRUE(QDir().mkdir(folder));
    for (const QString &path : {QStringLiteral("/skip.jpg"), missing, folder})
        list.AddEntry(path);
    list.SetStatus(0, RowStatus::Succeeded);

    RunJob(CompressionJob{}, services());

    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished[0].row, 1);
    EXPECT_EQ(finished[0].path, missing);
    EXPECT_EQ(finished[0].reason, FailureReason::MissingFile);
    EXPECT_EQ(finished[1].row, 2);
    EXPECT_EQ(finished[1].reason, FailureReason::NotRegularFile);
}

TEST_F(BatchOutcome, RowRemovedWhileCompressedIsReportedAsMinusOne)
{
    list.AddEntry(QStringLiteral("/a.jpg"));
    list.AddEntry(QStringLiteral("/b.jpg"));
    BatchServices s = services();
    Events events;
    // Holds /a.jpg inside its compression until the row is gone, so the removal cannot come too
    // early or too late.
    s.compress = [&events](const QString &path, const CompressionJob &) {
        if (path == QStringLiteral("/a.jpg")) {
            events.mark("a started");
            EXPECT_TRUE(events.await("a removed"));
        }
        return 1;
    };
    // The second check keeps it to one removal: another would take /b.jpg, which is row 0 by then.
    const WhileIdle user([&] {
        if (events.contains("a started") && !events.contains("a removed")) {
            list.RemoveAt(0);
            events.mark("a removed");
        }
    });

    RunJob(CompressionJob{}, s);

    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished[0].row, -1);
    EXPECT_EQ(finished[0].path, QStringLiteral("/a.jpg"));
    EXPECT_EQ(finished[1].row, 0);
    EXPECT_EQ(finished[1].reason, FailureReason::None);
}

} // namespace
