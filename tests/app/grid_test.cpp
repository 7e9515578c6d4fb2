#include "windowfixture.h"

#include "filelist/filelistsortproxy.h"

#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>

class GridTest : public QObject
{
    Q_OBJECT

private slots:
    void headerClicksSort_data();
    void headerClicksSort();
    void sortIndicatorsAreDrawn();
    void clickBelowRowsFocusesTheRowAddedFirst();
    void focusFromTheKeyboard();
    void clickOnAScrolledListFocusesTheClickedRow();
    void focusAfterDelete_data();
    void focusAfterDelete();
    void ctrlDelAsksFirst_data();
    void ctrlDelAsksFirst();
    void deleteWithNothingFocused();
    void bothColumnsCanBeMoved_data();
    void bothColumnsCanBeMoved();
    void longListOfShortPathsDoesNotScrollSideways();
    void runKeepsTheWorkedRowInView_data();
    void runKeepsTheWorkedRowInView();
};

namespace {

// Added out of order: sorted by name they read a, b, c, which are the positions 1, 2, 0. A test
// can therefore tell a shown row from a position.
const QStringList rows = {"/p/c.jpg", "/p/a.jpg", "/p/b.jpg"};

// One header click of a test's sequence. The column is the logical one, which stays the same
// wherever the column is shown.
struct Click
{
    int column;
    Qt::KeyboardModifiers modifiers;
};

void clickHeader(FileGrid *grid, const Click &click)
{
    QHeaderView *header = grid->header();
    // sectionViewportPosition() takes the logical column and allows for moved sections and
    // sideways scrolling, so the click meets the caption where it currently is.
    const int x =
        header->sectionViewportPosition(click.column) + header->sectionSize(click.column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, click.modifiers,
                      QPoint(x, header->height() / 2));
}

// Drags the caption of `column` with the mouse and lets go over the middle of `onto`.
void dragColumn(FileGrid *grid, int column, int onto)
{
    QHeaderView *header = grid->header();
    QWidget *captions = header->viewport();
    const auto middle = [header](int section) {
        return QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                      header->height() / 2);
    };
    // Past the middle of the target, where the header decides on the new place.
    const QPoint from = middle(column), to = middle(onto) + QPoint(onto > column ? 10 : -10, 0);
    QTest::mousePress(captions, Qt::LeftButton, {}, from);
    // The fourth step is at 4/4 of the way and so lands exactly on `to`, where the button is then
    // released.
    for (int step = 1; step <= 4; ++step) {
        // The two button arguments differ in meaning: no button changed with this event, but the
        // left one is held. Without the held button the header would not take the move as part of
        // a drag.
        QMouseEvent move(QEvent::MouseMove, from + (to - from) * step / 4,
                         captions->mapToGlobal(from + (to - from) * step / 4), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(captions, &move);
    }
    QTest::mouseRelease(captions, Qt::LeftButton, {}, to);
}

QStringList manyShortPaths(int count)
{
    QStringList paths;
    // Numbers are padded to two digits, so 7 gives "/p/07.jpg" and up to 100 names sort as text in
    // the order of their numbers.
    for (int i = 0; i < count; ++i)
        paths.append(QStringLiteral("/p/%1.jpg").arg(i, 2, 10, QChar(u'0')));
    return paths;
}

} // namespace

Q_DECLARE_METATYPE(QList<Click>)

void GridTest::headerClicksSort_data()
{
    QTest::addColumn<QList<Click>>("clicks");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("indicators"); // per column: "", "up" (ascending), "down"

    // clang-format off
    const Click file{FileList::FileColumn, Qt::NoModifier};
    const Click status{FileList::StatusColumn, Qt::NoModifier};
    // The first indicator belongs to the status column, the second to the file column.
    QTest::newRow("unsorted") << QList<Click>{} << rows << QStringList{"", ""};
    QTest::newRow("ascending") << QList<Click>{file} << QStringList{"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}
                               << QStringList{"", "up"};
    QTest::newRow("descending") << QList<Click>{file, file}
                                << QStringList{"/p/c.jpg", "/p/b.jpg", "/p/a.jpg"}
                                << QStringList{"", "down"};
    QTest::newRow("ascending again") << QList<Click>{file, file, file}
                                     << QStringList{"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}
                                     << QStringList{"", "up"};
    // Ctrl takes the column out of the sort instead of reversing it, so the rows return to the
    // order of addition.
    QTest::newRow("ctrl removes the sort")
        << QList<Click>{file, {FileList::FileColumn, Qt::ControlModifier}} << rows
        << QStringList{"", ""};
    // The rows share one status, so sorting by it leaves them in the order of addition. That c, a,
    // b comes back shows that the file column no longer takes part.
    QTest::newRow("plain click drops the other column")
        << QList<Click>{file, status} << rows << QStringList{"up", ""};
    // The equal statuses decide nothing, so the added file column orders the rows, and both
    // columns show an indicator.
    QTest::newRow("shift adds a column")
        << QList<Click>{status, {FileList::FileColumn, Qt::ShiftModifier}}
        << QStringList{"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"} << QStringList{"up", "up"};
    // clang-format on
}

void GridTest::headerClicksSort()
{
    QFETCH(QList<Click>, clicks);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, indicators);

    WindowFixture f;
    QVERIFY(f.show());
    f.list()->AddEntries(rows);
    QSignalSpy gridClicks(f.grid(), &FileGrid::gridClicked);
    for (const Click &click : clicks)
        clickHeader(f.grid(), click);

    QCOMPARE(f.shownPaths(), shown);
    QCOMPARE(f.paths(), rows); // positions keep the order of addition
    // A click on the header counts as a click on the grid too, one signal for each, with or
    // without a modifier.
    QCOMPARE(gridClicks.count(), clicks.size());
    for (int column = 0; column < 2; ++column) {
        const FileListSortProxy::ColumnSort sort = f.grid()->sortProxy()->columnSort(column);
        const QString indicator = !sort.sorted                       ? ""
                                  : sort.order == Qt::AscendingOrder ? "up"
                                                                     : "down";
        QCOMPARE(indicator, indicators.at(column));
    }
}

// Every sorted column shows its direction, also when several are sorted.
void GridTest::sortIndicatorsAreDrawn()
{
    WindowFixture f;
    QVERIFY(f.show());
    f.list()->AddEntries(rows);
    QHeaderView *header = f.grid()->header();
    const auto section = [header](int column) {
        const QRect area(header->sectionViewportPosition(column), 0, header->sectionSize(column),
                         header->height());
        return header->grab().toImage().copy(area);
    };
    // Compares pixels rather than the proxy's sort state, which could be right while the header
    // paints nothing.
    const QImage plainStatus = section(0), plainFile = section(1);
    clickHeader(f.grid(), {FileList::FileColumn, Qt::NoModifier});
    const QImage ascending = section(1);
    clickHeader(f.grid(), {FileList::FileColumn, Qt::NoModifier});
    const QImage descending = section(1);
    clickHeader(f.grid(), {FileList::StatusColumn, Qt::ShiftModifier});

    QVERIFY(ascending != plainFile);
    QVERIFY(descending != ascending && descending != plainFile);
    // Adding the status column with Shift must leave the file caption exactly as it was, while the
    // status caption changes.
    QCOMPARE(section(1), descending);
    QVERIFY(section(0) != plainStatus);
}

void GridTest::clickBelowRowsFocusesTheRowAddedFirst()
{
    WindowFixture f;
    QVERIFY(f.show());
    // Keeps the keyboard focus off the grid, because gaining it with rows in the list focuses one,
    // which would spoil the check for -1 below.
    f.window->Button_Print->setFocus();
    f.list()->AddEntries(rows);
    // Ascending order shows a, b, c, so the row added first is now the last one shown. Focusing
    // position 0 can then not be mistaken for focusing the top row.
    f.grid()->sortProxy()->applyHeaderClick(FileList::FileColumn, Qt::NoModifier);
    QCOMPARE(f.shownPaths().constLast(), rows.constFirst());
    QCOMPARE(f.grid()->Focused(), -1);
    QSignalSpy gridClicks(f.grid(), &FileGrid::gridClicked);
    f.clickBelowRows();
    QCOMPARE(gridClicks.count(), 1);
    QCOMPARE(f.grid()->Focused(), 0);

    f.clickShownRow(1);
    QCOMPARE(f.grid()->Focused(), 2); // "/p/b.jpg"
    QCOMPARE(gridClicks.count(), 2);
    // The key moves by shown rows: from b, shown row 1, up to a, shown row 0, which is position 1
    // in the list.
    QTest::keyClick(f.grid(), Qt::Key_Up);
    QCOMPARE(f.grid()->Focused(), 1);
    QCOMPARE(gridClicks.count(), 2); // keys raise no click
}

void GridTest::focusFromTheKeyboard()
{
    WindowFixture f;
    QVERIFY(f.show());
    f.list()->AddEntries(rows);
    // Focus that arrives by Tab brings no mouse position to choose a row by, so the row added
    // first is focused.
    f.grid()->setFocus(Qt::TabFocusReason);
    QCOMPARE(f.grid()->Focused(), 0);

    // Losing the focus with rows but none focused focuses the first added too.
    f.grid()->selectionModel()->clearCurrentIndex();
    f.window->edt_FontStr->setFocus();
    QCOMPARE(f.grid()->Focused(), 0);
}

// The click that brings the focus to the grid focuses the row under the mouse: focusing the row
// added first on the way must not scroll the list away beneath it. Scroll bars raise no click.
void GridTest::clickOnAScrolledListFocusesTheClickedRow()
{
    WindowFixture f;
    QVERIFY(f.show());
    f.window->edt_FontStr->setFocus();
    QStringList many;
    for (int i = 0; i < 60; ++i)
        many.append(QStringLiteral("/p/%1.jpg").arg(i, 2, 10, QChar(u'0')));
    f.list()->AddEntries(many);
    QSignalSpy gridClicks(f.grid(), &FileGrid::gridClicked);
    QScrollBar *scrollBar = f.grid()->verticalScrollBar();
    f.grid()->scrollToBottom();
    const int scrolled = scrollBar->value();
    QVERIFY(scrolled > 0);
    // The list is unsorted, so shown row 55 is also position 55. Being close to the end of 60
    // rows, it is in view once the list is scrolled to the bottom.
    f.clickShownRow(55);
    QCOMPARE(f.grid()->Focused(), 55);
    QCOMPARE(scrollBar->value(), scrolled);
    QCOMPARE(gridClicks.count(), 1);

    QTest::mouseClick(scrollBar, Qt::LeftButton, {}, scrollBar->rect().center());
    QCOMPARE(gridClicks.count(), 1);
}

void GridTest::focusAfterDelete_data()
{
    QTest::addColumn<bool>("sorted");
    QTest::addColumn<int>("clickedRow");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("focused");

    // clang-format off
    QTest::newRow("middle row: the next one moves up")
        << false << 2 << QStringList{"/p/1", "/p/2", "/p/4", "/p/5"} << "/p/4";
    // Shown row 4 no longer exists after the deletion, so the focus steps back to shown row 3.
    QTest::newRow("last row: the new last")
        << false << 4 << QStringList{"/p/1", "/p/2", "/p/3", "/p/4"} << "/p/4";
    QTest::newRow("first row") << false << 0 << QStringList{"/p/2", "/p/3", "/p/4", "/p/5"} << "/p/2";
    // Shown descending: 5 4 3 2 1; the row at the deleted one's place on the screen is focused.
    QTest::newRow("sorted: place on the screen")
        << true << 1 << QStringList{"/p/1", "/p/2", "/p/3", "/p/5"} << "/p/3";
    // clang-format on
}

void GridTest::focusAfterDelete()
{
    QFETCH(bool, sorted);
    QFETCH(int, clickedRow);
    QFETCH(QStringList, left);
    QFETCH(QString, focused);

    WindowFixture f;
    QVERIFY(f.show());
    f.list()->AddEntries({"/p/1", "/p/2", "/p/3", "/p/4", "/p/5"});
    if (sorted) {
        // The first click sorts ascending, the second turns the order round to descending.
        clickHeader(f.grid(), {FileList::FileColumn, Qt::NoModifier});
        clickHeader(f.grid(), {FileList::FileColumn, Qt::NoModifier});
    }
    f.clickShownRow(clickedRow);
    f.window->N2->trigger(); // "删除": no confirmation
    QVERIFY(f.dialogs.messages.isEmpty());
    QCOMPARE(f.paths(), left);
    // Focused() gives a position, and positions behind the deleted row shift by one, so the path
    // is compared rather than a number.
    QCOMPARE(f.list()->Path(f.grid()->Focused()), focused);
}

void GridTest::ctrlDelAsksFirst_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("focused");

    // clang-format off
    QTest::newRow("OK removes") << QMessageBox::Ok << QStringList{"/p/c.jpg", "/p/b.jpg"}
                                << "/p/b.jpg";
    QTest::newRow("Cancel keeps") << QMessageBox::Cancel << rows << "/p/a.jpg";
    // clang-format on
}

void GridTest::ctrlDelAsksFirst()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QStringList, left);
    QFETCH(QString, focused);

    WindowFixture f;
    QVERIFY(f.show());
    f.list()->AddEntries(rows);
    f.clickShownRow(1);
    // Has to be set before the key is sent, because the question is asked and answered while
    // keyClick() is still running.
    f.dialogs.messageAnswer = answer;
    QTest::keyClick(f.grid(), Qt::Key_Delete, Qt::ControlModifier);

    QCOMPARE(f.dialogs.messages.size(), 1);
    const ShownMessage &box = f.dialogs.messages.constFirst();
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.caption, QStringLiteral("确认"));
    QCOMPARE(box.text, QStringLiteral("确定删除记录吗?"));
    QCOMPARE(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(f.paths(), left);
    QCOMPARE(f.list()->Path(f.grid()->Focused()), focused);
}

void GridTest::deleteWithNothingFocused()
{
    WindowFixture f;
    QVERIFY(f.show());
    f.list()->AddEntries(rows);
    // No row has been clicked, so the menu action has nothing to delete and must leave all three
    // rows.
    f.window->N2->trigger();
    QCOMPARE(f.paths(), rows);
    f.window->PopupMenu1->setFocus(); // keep the grid without focus
    f.list()->Clear();
    QCOMPARE(f.grid()->Focused(), -1);
    // An empty list has no focused row, and Ctrl+Del must then end before the question: no message
    // is recorded.
    QTest::keyClick(f.grid(), Qt::Key_Delete, Qt::ControlModifier);
    QVERIFY(f.dialogs.messages.isEmpty());
}

void GridTest::bothColumnsCanBeMoved_data()
{
    QTest::addColumn<int>("dragged");
    QTest::addColumn<int>("onto");

    QTest::newRow("status to the file's place")
        << int(FileList::StatusColumn) << int(FileList::FileColumn);
    QTest::newRow("file to the status's place")
        << int(FileList::FileColumn) << int(FileList::StatusColumn);
}

// With only two columns, dragging either one past the other gives the same layout, so one set of
// checks serves both data rows.
void GridTest::bothColumnsCanBeMoved()
{
    QFETCH(int, dragged);
    QFETCH(int, onto);

    WindowFixture f;
    QVERIFY(f.show());
    f.list()->AddEntries(rows);
    dragColumn(f.grid(), dragged, onto);

    QHeaderView *header = f.grid()->header();
    QCOMPARE(header->visualIndex(FileList::FileColumn), 0);
    QCOMPARE(header->visualIndex(FileList::StatusColumn), 1);
    // Widths belong to the logical columns and travel with them. 314 is the file column's width as
    // long as no vertical scroll bar takes part of it.
    QCOMPARE(header->sectionSize(FileList::StatusColumn), 73);
    QCOMPARE(header->sectionSize(FileList::FileColumn), 314);
    // Only the display moved: the cells keep their columns, the rows their order.
    const QRect firstCell = f.grid()->visualRect(f.grid()->model()->index(0, FileList::FileColumn));
    QCOMPARE(firstCell.left(), 0);
    QCOMPARE(f.paths(), rows);
    QCOMPARE(f.shownPaths(), rows);
}

// The columns fill the grid exactly; when the vertical scroll bar appears, the file column gives
// up its width. A click on a path brings its row into view, never the status column out of it,
// even when the user has widened the file column beyond the grid.
void GridTest::longListOfShortPathsDoesNotScrollSideways()
{
    WindowFixture f;
    QVERIFY(f.show());
    FileGrid *grid = f.grid();
    QScrollBar *sideways = grid->horizontalScrollBar();
    f.list()->AddEntries(rows);
    QCOMPARE(sideways->maximum(), 0);

    f.list()->AddEntries(manyShortPaths(60));
    // Waits while events are processed, because scroll bars and column widths may be settled only
    // by a later layout pass.
    QTRY_VERIFY(grid->verticalScrollBar()->isVisible());
    QCOMPARE(sideways->maximum(), 0);
    QVERIFY(!sideways->isVisible());
    QCOMPARE(grid->header()->sectionSize(FileList::StatusColumn), 73);
    f.clickShownRow(2);
    QCOMPARE(sideways->value(), 0);

    f.list()->Clear();
    QTRY_VERIFY(!grid->verticalScrollBar()->isVisible());
    // Once the bar is gone, the file column must get back the width it gave up.
    QCOMPARE(grid->header()->sectionSize(FileList::FileColumn), 314);

    f.list()->AddEntries(manyShortPaths(60));
    // 900 is far beyond the 314 the column fills by itself, so the grid now has something to
    // scroll sideways.
    grid->header()->resizeSection(FileList::FileColumn, 900);
    QTRY_VERIFY(sideways->maximum() > 0);
    const QRect path = grid->visualRect(grid->model()->index(3, FileList::FileColumn));
    // The status column takes the first 73 pixels, so x = 300 is inside the file cell. Scrolling
    // to show more of that wide cell would push the status column out of view, hence the check
    // that the value stays 0.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(300, path.center().y()));
    QCOMPARE(grid->Focused(), 3);
    QCOMPARE(sideways->value(), 0);
    // Moving by key brings the next row into view by itself, and must not shift the list sideways
    // either.
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(sideways->value(), 0);
}

void GridTest::runKeepsTheWorkedRowInView_data()
{
    QTest::addColumn<bool>("userScrolls");

    QTest::newRow("followed") << false;
    QTest::newRow("the user scrolled") << true;
}

// Whenever the run lets events through, the row it works on next is in view, unless the user
// has scrolled the list since the run started; then the list stays where the user put it.
void GridTest::runKeepsTheWorkedRowInView()
{
    QFETCH(bool, userScrolls);

    WindowFixture f;
    QVERIFY(f.show());
    TF_Compression &w = *f.window;
    FileGrid *grid = f.grid();
    QTest::mouseClick(w.cxCheckBox2, Qt::LeftButton); // no backups
    // Large enough that rows on every core still leave the run many pauses: each takes longer
    // than the few milliseconds in which the window lets events run once.
    for (int i = 0; i < 40; ++i) {
        f.list()->AddEntry(
            f.writePicture(QStringLiteral("%1.jpg").arg(i), {1600, 1200}, Qt::white, "JPG"));
    }
    for (int row : {5, 6, 30, 39}) // compressed before: skipped by the run
        f.list()->SetStatus(row, RowStatus::Succeeded);
    QScrollBar *scrollBar = grid->verticalScrollBar();
    const auto inView = [&](int row) {
        const QRect shown = grid->visualRect(
            grid->sortProxy()->mapFromSource(f.list()->index(row, FileList::StatusColumn)));
        return grid->viewport()->rect().contains(shown);
    };

    // The list shows what the run did once a frame: a row may be out of view for that long.
    QList<int> notInView;
    int pauses = 0, userPosition = -1;
    int outOfView = -1;
    QElapsedTimer outSince;
    QTimer eachPause;
    eachPause.setInterval(0);
    connect(&eachPause, &QTimer::timeout, &w, [&] {
        const int next = f.statuses().indexOf(StatusReady);
        if (next < 0)
            return;
        if (++pauses == 3 && userScrolls) {
            scrollBar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            userPosition = scrollBar->value();
        }
        if (userPosition >= 0 || inView(next)) {
            outOfView = -1;
        } else if (next != std::exchange(outOfView, next)) {
            outSince.start();
        } else if (outSince.elapsed() > 100 && !notInView.contains(next)) {
            notInView.append(next);
        }
    });
    eachPause.start();
    QTest::mouseClick(w.Button_Print, Qt::LeftButton);
    QVERIFY(f.waitForRun());
    eachPause.stop();

    QVERIFY(pauses > 10);
    QCOMPARE(f.statuses(), QStringList(40, StatusCompressed));
    QCOMPARE(notInView, QList<int>());
    if (userScrolls) {
        QCOMPARE(scrollBar->value(), userPosition);
    } else {
        QVERIFY(scrollBar->value() > 0);
        QVERIFY(inView(38)); // the last row worked on; 39 was skipped
    }
}

QTEST_MAIN(GridTest)
#include "grid_test.moc"
