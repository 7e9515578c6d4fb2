#pragma once

#include "leftclick.h"

#include <QTreeView>

#include <functional>
#include <optional>

class FileList;
class FileListSortProxy;
class GridHeader;

// The list grid: shows the FileList it is given through a display-only sorting proxy of it.
// Read-only cells, grid lines, columns of 73 and 314 pixels that the user can resize and move
// (either one to the other's place); the file column narrows by the vertical scroll bar's width
// while that shows. Bringing a row into view never scrolls sideways.
//
// The focused row is the view's current row. A new row is not focused; whenever the grid gains
// or loses the keyboard focus with rows but none focused, the row added first is (without
// scrolling, when a click brings the focus, so that the click lands where aimed). After the
// focused row is removed, the row now shown at its place is focused, or the new last row.
// Ctrl+Del asks the confirmation callback, then removes the focused row.
//
// gridClicked() follows a left click on the rows, on the empty area below them or on the
// header, not on the scroll bars; a header click sorts first. pathsDropped() hands on the local
// files and folders dropped on the grid, in the drop's order; the grid adds nothing itself.
class FileGrid : public QTreeView
{
    Q_OBJECT

public:
    // `proxy` sorts `list` for display; the grid owns neither, and both must outlive it.
    FileGrid(FileList *list, FileListSortProxy *proxy, QWidget *parent = nullptr);

    FileList *fileList() const { return m_list; }
    FileListSortProxy *sortProxy() const { return m_proxy; }

    // The focused row's position in the list (order of addition), or -1.
    int Focused() const;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    void DeleteFocused();
    // Focuses the row added first when the list has rows but none is focused.
    void FocusFirstAddedIfNone();

    // While a run goes over the first `rows` rows (in list order), keeps the row being worked on
    // in view: the first row not yet compressed after the one whose status was set last, brought
    // into view by ShowWorkedRow (the window calls it before it lets events run, so that a list
    // is scrolled once however many rows finished meanwhile). Until StopFollowing, or until the
    // user scrolls the list.
    void FollowRun(int rows);
    void ShowWorkedRow();
    void StopFollowing();

    void setDeleteConfirmation(std::function<bool()> confirm)
    {
        m_confirmDelete = std::move(confirm);
    }

signals:
    void gridClicked();
    void pathsDropped(const QStringList &paths);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override;

private:
    void focusShownRow(int row, int column);
    void showWorkedRow(int finished);
    void setUpColumns();

    FileList *m_list;
    FileListSortProxy *m_proxy;
    GridHeader *m_header;
    std::function<bool()> m_confirmDelete;
    LeftClick m_viewportClick;
    int m_followedRows = 0;
    bool m_following = false;
    bool m_scrollingToWorkedRow = false;
    std::optional<int> m_lastSetRow; // status set since the last ShowWorkedRow
};
