/*
 * Runs whole batches over a real FileList and checks what the RowFinished callback delivers. The
 * fixture's services() wires its list into a BatchServices and appends what is reported to
 * finished, so a test fills the list, calls RunJob and then reads finished.
 */
#include "batch/batchrun.h"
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
    BatchServices services()
    {
        BatchServices s;
        s.list = &list;
        s.RowFinished = [this](int row, const QString &path, const CompressOutcome &outcome) {
            finished.append({row, path, outcome.reason});
        };
        return s;
    }

    FileList list;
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
    // Row 0 is marked as done before the run, so it is passed over and the first report carries
    // row 1.
    list.SetStatus(0, StatusCompressed);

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
    // Replaces the engine, so neither path has to exist. Removing row 0 from inside the call moves
    // /b.jpg from row 1 to row 0, which is the row its own report then carries.
    s.compress = [this](const QString &path, const CompressionJob &) {
        if (path == QStringLiteral("/a.jpg"))
            list.RemoveAt(0);
        return 1;
    };

    RunJob(CompressionJob{}, s);

    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished[0].row, -1);
    EXPECT_EQ(finished[0].path, QStringLiteral("/a.jpg"));
    EXPECT_EQ(finished[1].row, 0);
    EXPECT_EQ(finished[1].reason, FailureReason::None);
}

} // namespace
