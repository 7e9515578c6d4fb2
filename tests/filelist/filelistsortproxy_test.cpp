/*
 * Checks how header clicks turn into sort keys and how those keys order the rows that a
 * FileListSortProxy shows, while the FileList behind it keeps its own order. SortProxyFixture
 * fills a six-row list, attaches the proxy and gives both models a ModelCheck. HeaderClickTest
 * replays a table of click sequences and compares the resulting keys and shown rows. The
 * SortProxyTest cases change the list or the sort afterwards and read the display again through
 * shown(), which yields source row numbers.
 */
#include "filelist/filelist.h"
#include "filelist/filelistsortproxy.h"
#include "modelcheck.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

namespace {

constexpr int S = FileList::StatusColumn;
constexpr int F = FileList::FileColumn;
constexpr Qt::KeyboardModifiers Plain = Qt::NoModifier;
constexpr Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers Shift = Qt::ShiftModifier;

// Status texts in code-point order: 准备就绪 < 压缩失败 < 压缩成功.
class SortProxyFixture
{
protected:
    SortProxyFixture()
    {
        using enum RowStatus;
        // Both columns hold equal values, so the sorts below meet ties. Rows 0 and 5 match in
        // status and path alike, so only their source order can decide which is shown first.
        const std::pair<RowStatus, QString> rows[] = {
            {Ready, "c"},  {Succeeded, "a"}, {Ready, "b"},
            {Failed, "a"}, {Succeeded, "b"}, {Ready, "c"},
        };
        for (const auto &[status, path] : rows) {
            list.AddEntry(path);
            list.SetStatus(list.Count() - 1, status);
        }
        proxy.setSourceModel(&list);
    }

    // The source rows in the order the proxy shows them.
    std::vector<int> shown() const
    {
        std::vector<int> rows;
        for (int i = 0; i < proxy.rowCount(); ++i)
            rows.push_back(proxy.mapToSource(proxy.index(i, 0)).row());
        return rows;
    }

    // The order of these members matters: the proxy and the checks are given pointers to members
    // declared above them. Destruction runs in reverse, so the checks go first and the list last.
    FileList list;
    FileListSortProxy proxy;
    ModelCheck sourceCheck{&list};
    ModelCheck proxyCheck{&proxy};
};

struct Click
{
    int column;
    Qt::KeyboardModifiers modifiers;
};

struct ClickCase
{
    const char *name;
    std::vector<Click> clicks;
    std::vector<std::pair<int, Qt::SortOrder>> keys; // the column compared first at the front
    // Source row numbers, from the top of the display to the bottom.
    std::vector<int> shown;
};

// gtest finds this overload by argument-dependent lookup and prints the case's name in a failure,
// not the raw bytes of the struct.
void PrintTo(const ClickCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeaderClickTest : public SortProxyFixture, public testing::TestWithParam<ClickCase>
{};

TEST_P(HeaderClickTest, SortsTheDisplayOnly)
{
    const ClickCase &c = GetParam();
    for (const Click &click : c.clicks)
        proxy.applyHeaderClick(click.column, click.modifiers);

    // Copying the keys into pairs lets one comparison cover the columns, their directions and
    // their priority.
    std::vector<std::pair<int, Qt::SortOrder>> keys;
    for (const FileListSortProxy::SortKey &key : proxy.sortKeys())
        keys.emplace_back(key.column, key.order);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(shown(), c.shown);
    // The paths must still stand in the order the fixture added them, whatever the clicks did to
    // the display.
    const QStringList source{"c", "a", "b", "a", "b", "c"};
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.Path(i), source.at(i)) << "source row " << i;
}

constexpr auto Asc = Qt::AscendingOrder;
constexpr auto Desc = Qt::DescendingOrder;

// Example for S ascending, then F descending: the Ready rows 0, 2 and 5 come first and are ordered
// c, c, b, giving 0, 5, 2. The failed row 3 follows, then the Succeeded rows as b, a, giving 4, 1.
// Descending reverses the comparison but not the ties, so 0 stays ahead of 5.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderClickTest,
    testing::Values(ClickCase{"no click: order of addition", {}, {}, {0, 1, 2, 3, 4, 5}},
                    ClickCase{"one click: ascending, ties in addition order",
                              {{F, Plain}},
                              {{F, Asc}},
                              {1, 3, 2, 4, 0, 5}},
                    ClickCase{"two clicks: descending, ties still in addition order",
                              {{F, Plain}, {F, Plain}},
                              {{F, Desc}},
                              {0, 5, 2, 4, 1, 3}},
                    ClickCase{"three clicks: ascending again",
                              {{F, Plain}, {F, Plain}, {F, Plain}},
                              {{F, Asc}},
                              {1, 3, 2, 4, 0, 5}},
                    ClickCase{"ctrl removes the clicked column",
                              {{F, Plain}, {F, Ctrl}},
                              {},
                              {0, 1, 2, 3, 4, 5}},
                    ClickCase{"ctrl on an unsorted column changes nothing",
                              {{S, Plain}, {F, Ctrl}},
                              {{S, Asc}},
                              {0, 2, 5, 3, 1, 4}},
                    ClickCase{"plain click drops the other column",
                              {{S, Plain}, {F, Plain}},
                              {{F, Asc}},
                              {1, 3, 2, 4, 0, 5}},
                    ClickCase{"shift adds a column after the others",
                              {{S, Plain}, {F, Shift}},
                              {{S, Asc}, {F, Asc}},
                              {2, 0, 5, 3, 1, 4}},
                    ClickCase{"shift cycles an added column in its place",
                              {{S, Plain}, {F, Shift}, {F, Shift}},
                              {{S, Asc}, {F, Desc}},
                              {0, 5, 2, 3, 4, 1}},
                    ClickCase{"shift on the first column keeps its priority",
                              {{S, Plain}, {F, Shift}, {F, Shift}, {S, Shift}},
                              {{S, Desc}, {F, Desc}},
                              {4, 1, 3, 0, 5, 2}},
                    ClickCase{"the column sorted first compares first",
                              {{F, Plain}, {S, Shift}},
                              {{F, Asc}, {S, Asc}},
                              {3, 1, 2, 4, 0, 5}},
                    ClickCase{"ctrl removes one of two",
                              {{S, Plain}, {F, Shift}, {S, Ctrl}},
                              {{F, Asc}},
                              {1, 3, 2, 4, 0, 5}},
                    ClickCase{"plain click on the second of two drops the first and cycles",
                              {{S, Plain}, {F, Shift}, {F, Plain}},
                              {{F, Desc}},
                              {0, 5, 2, 4, 1, 3}},
                    ClickCase{"shift on an unsorted list sorts that column",
                              {{F, Shift}},
                              {{F, Asc}},
                              {1, 3, 2, 4, 0, 5}}));

class SortProxyTest : public SortProxyFixture, public testing::Test
{};

TEST_F(SortProxyTest, ReportsEachColumnsStateForTheHeader)
{
    // The spy must exist before the first click, as it counts only signals emitted after its
    // construction. Three clicks that change the keys give three signals.
    QSignalSpy changed(&proxy, &FileListSortProxy::sortKeysChanged);
    proxy.applyHeaderClick(F, Plain);
    proxy.applyHeaderClick(F, Plain);
    proxy.applyHeaderClick(S, Shift);

    EXPECT_EQ(changed.count(), 3);
    const FileListSortProxy::ColumnSort file = proxy.columnSort(F);
    const FileListSortProxy::ColumnSort status = proxy.columnSort(S);
    EXPECT_TRUE(file.sorted);
    EXPECT_EQ(file.order, Desc);
    EXPECT_EQ(file.priority, 0);
    EXPECT_TRUE(status.sorted);
    EXPECT_EQ(status.order, Asc);
    EXPECT_EQ(status.priority, 1);

    // With F gone, S moves up from priority 1 to 0, and a column without a key reports -1.
    proxy.applyHeaderClick(F, Ctrl);
    EXPECT_FALSE(proxy.columnSort(F).sorted);
    EXPECT_EQ(proxy.columnSort(F).priority, -1);
    EXPECT_EQ(proxy.columnSort(S).priority, 0);
}

TEST_F(SortProxyTest, NewRowsTakeTheirPlaceAfterEqualOnes)
{
    proxy.applyHeaderClick(F, Plain);
    // The new "a" joins rows 1 and 3 as the last of the equal ones, and the new "b" comes after 2
    // and 4, because ties follow the source row.
    list.AddEntries({"b", "a"}); // source rows 6 and 7
    EXPECT_EQ(shown(), std::vector<int>({1, 3, 7, 2, 4, 6, 0, 5}));

    proxy.applyHeaderClick(F, Ctrl);
    // "0" would be shown first under an ascending path sort. Its place at the end shows that an
    // empty key list falls back to the order of addition.
    list.AddEntry("0");
    EXPECT_EQ(shown(), std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(SortProxyTest, StatusChangesMoveRowsOnlyOnScreen)
{
    proxy.applyHeaderClick(S, Plain);
    const QPersistentModelIndex sourceRow(list.index(0, 0));
    // Row 0 joins the Succeeded rows 1 and 4 and is shown ahead of them, since ties go by source
    // row and not by when the status changed.
    list.SetStatus(0, RowStatus::Succeeded);

    EXPECT_EQ(shown(), std::vector<int>({2, 5, 3, 0, 1, 4}));
    EXPECT_EQ(sourceRow.row(), 0);
    EXPECT_EQ(list.Status(0), RowStatus::Succeeded);
}

TEST_F(SortProxyTest, RemovalsAndClearingReachTheDisplay)
{
    proxy.applyHeaderClick(F, Plain);
    // Later source rows move down by one, so the former rows 4 and 5 appear as 3 and 4 in the
    // expected order.
    list.RemoveAt(3); // the failed "a"
    EXPECT_EQ(shown(), std::vector<int>({1, 2, 3, 0, 4}));
    list.Clear();
    EXPECT_EQ(proxy.rowCount(), 0);
    // The sort key outlives Clear(): "y", source row 1, is shown before "z".
    list.AddEntries({"z", "y"});
    EXPECT_EQ(shown(), std::vector<int>({1, 0}));
}

TEST_F(SortProxyTest, ASortAskedForByAViewBecomesTheOnlyKey)
{
    proxy.applyHeaderClick(S, Plain);
    // Calling sort() replaces the S key instead of adding to it, and column -1 below empties the
    // keys and restores source order.
    proxy.sort(F, Desc);
    ASSERT_EQ(proxy.sortKeys().size(), 1);
    EXPECT_EQ(proxy.sortKeys().at(0).column, F);
    EXPECT_EQ(shown(), std::vector<int>({0, 5, 2, 4, 1, 3}));
    proxy.sort(-1);
    EXPECT_TRUE(proxy.sortKeys().isEmpty());
    EXPECT_EQ(shown(), std::vector<int>({0, 1, 2, 3, 4, 5}));
}

} // namespace
