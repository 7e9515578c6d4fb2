/*
 * Checks the two-column model of files and their statuses, both through its own methods and
 * through the Qt model interface that a view uses. The tests add, change and remove rows, then
 * compare the contents and the signals sent. FileListTest attaches a ModelCheck to each list
 * before its first change. The signal spies are created after the setup rows are in, so they count
 * only what the tested step announces.
 */
#include "common/filename.h"
#include "filelist/filelist.h"
#include "modelcheck.h"
#include "tests/common/listrows.h"

#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class FileListTest : public testing::Test
{
protected:
    FileList list;
    // Must stay below `list`: members are built in declaration order and destroyed in reverse, so
    // the list exists for as long as its check does.
    ModelCheck check{&list};
};

TEST_F(FileListTest, AppendsReadyRowsInOrderAsOneInsertion)
{
    list.AddEntry("/p/a.jpg");
    QSignalSpy inserted(&list, &FileList::rowsInserted);
    list.AddEntries({"/p/b.bmp", "/p/a.jpg", "/p/c.jpg"});
    // An empty batch must not announce an insertion, so the count below stays at 1.
    list.AddEntries({});

    ASSERT_EQ(inserted.count(), 1);
    // rowsInserted carries the parent, the first row and the last row. One row was there already,
    // so the three new ones are rows 1 to 3.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 3);
    EXPECT_EQ(Paths(list), QStringList({"/p/a.jpg", "/p/b.bmp", "/p/a.jpg", "/p/c.jpg"}));
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.Status(i), RowStatus::Ready) << i;
}

// The row keeps the name's bytes for the compression; the grid shows what people can read.
TEST_F(FileListTest, AFileNameThatIsNotUtf8IsKeptExactAndShownReadable)
{
    const QString latin1 = DecodeFileName("/p/caf\xE9.jpg");
    // These bytes are the UTF-8 form of U+FFFD, the character shown for the undecodable byte in
    // the first name. Both rows therefore look the same in the grid, while their paths must remain
    // different.
    const QString replacement = DecodeFileName("/p/caf\xEF\xBF\xBD.jpg");
    list.AddEntries({latin1, replacement, "/p/a.jpg"});

    EXPECT_EQ(Paths(list), QStringList({latin1, replacement, "/p/a.jpg"}));
    // The lone 0xE9 byte is not valid UTF-8, so it must survive decoding and encoding for the path
    // to still name the same file.
    EXPECT_EQ(EncodeFileName(list.Path(0)), QByteArray("/p/caf\xE9.jpg"));
    const QStringList shown{QStringLiteral("/p/caf\uFFFD.jpg"), QStringLiteral("/p/caf\uFFFD.jpg"),
                            "/p/a.jpg"};
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.data(list.index(i, FileList::FileColumn)).toString(), shown.at(i)) << i;
}

TEST_F(FileListTest, PickedFilesAddToWhatIsThere)
{
    list.AddEntry("/p/a.jpg");
    // Gives the first row a status of its own, so that picking the same path again shows whether
    // that row was reset or a second one was added as Ready.
    list.SetStatus(0, RowStatus::Succeeded);
    list.AddPickedFiles({"/p/a.jpg", "/q/b.bmp"});

    EXPECT_EQ(Paths(list), QStringList({"/p/a.jpg", "/p/a.jpg", "/q/b.bmp"}));
    EXPECT_EQ(list.Status(0), RowStatus::Succeeded);
    EXPECT_EQ(list.Status(1), RowStatus::Ready);
}

TEST_F(FileListTest, ShowsTwoReadOnlyTextColumnsUnderCentredCaptions)
{
    list.AddEntry("/p/a.jpg");
    EXPECT_EQ(list.columnCount(), 2);
    EXPECT_EQ(list.headerData(0, Qt::Horizontal).toString(), QStringLiteral("状态"));
    EXPECT_EQ(list.headerData(1, Qt::Horizontal).toString(), QStringLiteral("文件"));
    for (int column : {0, 1}) {
        EXPECT_EQ(list.headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
                  int(Qt::AlignCenter));
        const QModelIndex cell = list.index(0, column);
        // The flag keeps a view from opening an editor, and setData must refuse a direct write as
        // well.
        EXPECT_FALSE(list.flags(cell) & Qt::ItemIsEditable);
        EXPECT_FALSE(list.setData(cell, "x"));
    }
    EXPECT_EQ(list.index(0, 0).data().toString(), StatusReady);
    EXPECT_EQ(list.index(0, 1).data().toString(), QStringLiteral("/p/a.jpg"));
}

TEST_F(FileListTest, SetStatusAnnouncesTheChangedCell)
{
    list.AddEntries({"/p/a.jpg", "/p/b.jpg"});
    QSignalSpy changed(&list, &FileList::dataChanged);
    // Only this call changes anything: the next one repeats the same status, and row 2 lies past
    // the end of a two-row list. Hence the single signal.
    list.SetStatus(1, RowStatus::Failed);
    list.SetStatus(1, RowStatus::Failed);
    list.SetStatus(2, RowStatus::Failed);

    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), list.index(1, FileList::StatusColumn));
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), list.index(1, FileList::StatusColumn));
    EXPECT_EQ(list.Status(1), RowStatus::Failed);
    EXPECT_EQ(list.index(1, 0).data().toString(), StatusFailed);
    EXPECT_EQ(list.Status(0), RowStatus::Ready);
}

TEST_F(FileListTest, AnOutcomeSetsTheStatusAndTheToolTipOfItsWholeRowOnly)
{
    list.AddEntries({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"});
    // Shows bytesAfter as the text, so the tooltip "7" below can be traced to the outcome set on
    // row 1.
    list.SetOutcomeDescriber(
        [](const CompressOutcome &outcome) { return QString::number(outcome.bytesAfter); });
    QSignalSpy changed(&list, &FileList::dataChanged);
    CompressOutcome kept;
    kept.kept = true;
    kept.bytesAfter = 7;
    CompressOutcome failed;
    failed.reason = FailureReason::NotAJpeg;
    list.SetOutcome(1, kept);
    list.SetOutcome(2, failed);
    // Row 3 is past the end, so it is ignored and only two signals are counted.
    list.SetOutcome(3, kept);

    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), list.index(1, FileList::StatusColumn));
    // The range reaches the file column, unlike that of SetStatus, because the tooltip belongs to
    // both cells of the row.
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), list.index(1, FileList::FileColumn));
    EXPECT_TRUE(changed.at(0).at(2).value<QList<int>>().contains(Qt::ToolTipRole));
    for (int column : {FileList::StatusColumn, FileList::FileColumn}) {
        EXPECT_EQ(list.index(1, column).data(Qt::ToolTipRole).toString(), "7");
        EXPECT_FALSE(list.index(0, column).data(Qt::ToolTipRole).isValid()) << "none until set";
    }
    EXPECT_EQ(list.Status(1), RowStatus::Kept);
    // A kept file has a status value of its own but shares the caption of a compressed one.
    EXPECT_EQ(list.index(1, FileList::StatusColumn).data().toString(), StatusCompressed);
    EXPECT_EQ(list.Status(2), RowStatus::Failed);
    EXPECT_EQ(list.Outcome(2)->reason, FailureReason::NotAJpeg);
    // Outcome returns a pointer, which is null for a row that has had no outcome, so callers must
    // test it first.
    EXPECT_EQ(list.Outcome(0), nullptr);
    EXPECT_EQ(list.index(1, FileList::FileColumn).data().toString(), "/p/b.jpg");
}

// Held changes come as one announcement over the rows changed, and before any removal shifts
// the rows they name.
TEST_F(FileListTest, HeldChangesAreAnnouncedTogether)
{
    list.AddEntries({"/p/0", "/p/1", "/p/2", "/p/3", "/p/4"});
    QSignalSpy changed(&list, &FileList::dataChanged);
    list.HoldChanges(true);
    list.SetStatus(3, RowStatus::Failed);
    list.SetOutcome(1, CompressOutcome{});
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(list.Status(3), RowStatus::Failed) << "the list itself is up to date";

    list.RemoveAt(4);
    // The removal itself sends out the held changes. Rows 3 and 1 were changed, in that order, and
    // are announced as one range from 1 to 3, which takes in the unchanged row 2.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), list.index(1, 0));
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), list.index(3, FileList::FileColumn));

    list.SetStatus(0, RowStatus::Succeeded);
    list.FlushChanges();
    // Nothing is held any more, so the second flush must stay silent and the count goes up by only
    // one.
    list.FlushChanges();
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(1).toModelIndex().row(), 0);
    list.HoldChanges(false);
    list.SetStatus(2, RowStatus::Succeeded);
    EXPECT_EQ(changed.count(), 3) << "announced at once again";
}

TEST_F(FileListTest, RemovalClosesTheGapAndIndexesFollowTheirRows)
{
    list.AddEntries({"/p/0", "/p/1", "/p/2", "/p/3"});
    const QPersistentModelIndex removed(list.index(1, 0));
    // Row 3 must become row 2 once row 1 is gone, which a persistent index follows only if the
    // model announces its removal properly.
    const QPersistentModelIndex later(list.index(3, 1));
    list.RemoveAt(1);

    EXPECT_EQ(Paths(list), QStringList({"/p/0", "/p/2", "/p/3"}));
    EXPECT_FALSE(removed.isValid());
    ASSERT_TRUE(later.isValid());
    EXPECT_EQ(later.row(), 2);
    EXPECT_EQ(list.Path(later.row()), QStringLiteral("/p/3"));
}

TEST_F(FileListTest, ClearInvalidatesEveryIndex)
{
    list.AddEntries({"/p/0", "/p/1"});
    const QPersistentModelIndex first(list.index(0, 0));
    const QPersistentModelIndex last(list.index(1, 1));
    list.Clear();

    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(first.isValid());
    EXPECT_FALSE(last.isValid());
    list.AddEntry("/p/2");
    // A new row at the same position must not bring the old index back to life.
    EXPECT_FALSE(first.isValid());
}

TEST_F(FileListTest, PositionsOutsideTheListAreNoError)
{
    list.AddEntries({"/p/0", "/p/1"});
    QSignalSpy changed(&list, &FileList::dataChanged);
    list.RemoveAt(2);
    list.RemoveAt(-1);
    list.SetStatus(2, RowStatus::Failed);

    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(changed.count(), 0);
    // Reading outside the list gives defaults, Ready and an empty path, so a Ready status does not
    // prove that the row exists.
    EXPECT_EQ(list.Status(2), RowStatus::Ready);
    EXPECT_EQ(list.Path(-1), QString());
}

// Arguments for one removeRows call on a list of three rows that must be refused as a whole.
struct RemoveCase
{
    int row;
    int count;
    bool child;
};

void PrintTo(const RemoveCase &c, std::ostream *os)
{
    *os << "removeRows(" << c.row << ", " << c.count << (c.child ? ", child)" : ")");
}

class RefusedRemovalTest : public testing::TestWithParam<RemoveCase>
{};

TEST_P(RefusedRemovalTest, ChangesNothing)
{
    FileList list;
    ModelCheck check(&list);
    list.AddEntries({"/p/0", "/p/1", "/p/2"});
    const RemoveCase c = GetParam();
    // The list is flat, so its cells have no child rows to remove, even though row 0 with count 1
    // would be valid at the top level.
    const QModelIndex parent = c.child ? list.index(0, 0) : QModelIndex();
    EXPECT_FALSE(list.removeRows(c.row, c.count, parent));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Path(2), QStringLiteral("/p/2"));
}

// Rows 0 to 2 exist. {2, 2} starts on a valid row but would reach row 3, and it must not remove
// the part that fits.
INSTANTIATE_TEST_SUITE_P(Table, RefusedRemovalTest,
                         testing::Values(RemoveCase{-1, 1, false}, RemoveCase{3, 1, false},
                                         RemoveCase{2, 2, false}, RemoveCase{0, 0, false},
                                         RemoveCase{0, -1, false}, RemoveCase{0, 1, true}));

} // namespace
