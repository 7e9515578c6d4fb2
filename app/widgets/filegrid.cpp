#include "filegrid.h"

#include "gridheader.h"

#include "common/filename.h"
#include "filelist/filelist.h"
#include "filelist/filelistsortproxy.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace {

// From the URL's own bytes: toLocalFile() would turn a name that is not valid UTF-8 into
// another one.
QStringList localPaths(const QMimeData *data)
{
    QStringList paths;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            paths.append(DecodeFileName(
                QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())));
    }
    return paths;
}

} // namespace

FileGrid::FileGrid(FileList *list, FileListSortProxy *proxy, QWidget *parent)
    : QTreeView(parent)
    , m_list(list)
    , m_proxy(proxy)
    , m_header(new GridHeader(m_proxy, this))
{
    m_proxy->setSourceModel(m_list);
    setHeader(m_header);
    setModel(m_proxy);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectRows);
    // Drops are taken by the grid itself, never by the model (whose rows cannot be dragged).
    setAcceptDrops(true);
    setDragDropMode(DropOnly);
    // The header sorts through the proxy: the view's own sorting stays off, which would also
    // make the sections unclickable.
    m_header->setSectionsClickable(true);
    // A tree view keeps its first column in place; this grid lets both be moved.
    m_header->setFirstSectionMovable(true);
    setUpColumns();
    connect(m_header, &GridHeader::clicked, this, &FileGrid::gridClicked);
    connect(m_list, &FileList::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &lastChanged) {
                if (m_following)
                    m_lastSetRow = lastChanged.row();
            });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!m_scrollingToWorkedRow)
            m_following = false;
    });
}

void FileGrid::setUpColumns()
{
    m_header->resizeSection(0, 73);
    m_header->resizeSection(1, 314);
}

// The columns were drawn to fill the viewport exactly: when it narrows (the vertical scroll bar
// appears) or widens, the file column gives or takes the difference, so that a list of short
// paths never scrolls sideways.
void FileGrid::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    const int change = event->size().width() - event->oldSize().width();
    if (event->oldSize().isValid() && change != 0) {
        const int file = FileList::FileColumn;
        m_header->resizeSection(
            file, std::max(m_header->minimumSectionSize(), m_header->sectionSize(file) + change));
    }
}

// Only rows are brought into view: a click or a key never scrolls the list sideways.
void FileGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const int sideways = horizontalScrollBar()->value();
    QTreeView::scrollTo(index, hint);
    horizontalScrollBar()->setValue(sideways);
}

void FileGrid::FollowRun(int rows)
{
    m_followedRows = rows;
    m_following = true;
    showWorkedRow(-1);
}

void FileGrid::ShowWorkedRow()
{
    const std::optional<int> finished = std::exchange(m_lastSetRow, std::nullopt);
    if (m_following && finished)
        showWorkedRow(*finished);
}

void FileGrid::StopFollowing()
{
    m_following = false;
    m_lastSetRow.reset();
}

// Rows finish in list order; compressed rows after the finished one are skipped by the run.
void FileGrid::showWorkedRow(int finished)
{
    const int end = std::min(m_followedRows, m_list->Count());
    int row = finished + 1;
    while (row < end && Succeeded(m_list->Status(row)))
        ++row;
    if (row >= end)
        row = std::min(finished, end - 1);
    if (row < 0)
        return;
    m_scrollingToWorkedRow = true;
    scrollTo(m_proxy->mapFromSource(m_list->index(row, FileList::StatusColumn)));
    m_scrollingToWorkedRow = false;
}

int FileGrid::Focused() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? m_proxy->mapToSource(current).row() : -1;
}

void FileGrid::DeleteFocused()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    const int shownRow = current.row();
    const int column = current.column();
    m_list->RemoveAt(m_proxy->mapToSource(current).row());
    focusShownRow(std::min(shownRow, m_proxy->rowCount() - 1), column);
}

void FileGrid::focusShownRow(int row, int column)
{
    if (row < 0)
        selectionModel()->clearCurrentIndex();
    else
        setCurrentIndex(m_proxy->index(row, column));
}

void FileGrid::FocusFirstAddedIfNone()
{
    if (m_list->Count() > 0 && !currentIndex().isValid())
        setCurrentIndex(m_proxy->mapFromSource(m_list->index(0, 0)));
}

void FileGrid::focusInEvent(QFocusEvent *event)
{
    // The click that brings the focus goes on to the row under the mouse: scrolling to the row
    // added first now would move another row there.
    const bool scrolls = hasAutoScroll();
    if (event->reason() == Qt::MouseFocusReason)
        setAutoScroll(false);
    FocusFirstAddedIfNone();
    setAutoScroll(scrolls);
    QTreeView::focusInEvent(event);
}

void FileGrid::focusOutEvent(QFocusEvent *event)
{
    FocusFirstAddedIfNone();
    QTreeView::focusOutEvent(event);
}

void FileGrid::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
        if (Focused() >= 0 && m_confirmDelete && m_confirmDelete())
            DeleteFocused();
        return;
    }
    QTreeView::keyPressEvent(event);
}

bool FileGrid::viewportEvent(QEvent *event)
{
    const bool result = QTreeView::viewportEvent(event);
    if (event->type() == QEvent::MouseButtonPress)
        m_viewportClick.press(static_cast<QMouseEvent *>(event));
    else if (event->type() == QEvent::MouseButtonRelease &&
             m_viewportClick.release(static_cast<QMouseEvent *>(event)))
        emit gridClicked();
    return result;
}

void FileGrid::drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                       const QModelIndex &index) const
{
    QTreeView::drawRow(painter, option, index);
    painter->save();
    painter->setPen(palette().color(QPalette::Mid));
    const QRect row = option.rect;
    painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    for (int section = 0; section < m_header->count(); ++section) {
        const int x =
            m_header->sectionViewportPosition(section) + m_header->sectionSize(section) - 1;
        painter->drawLine(x, row.top(), x, row.bottom());
    }
    painter->restore();
}

void FileGrid::dragEnterEvent(QDragEnterEvent *event)
{
    if (!localPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void FileGrid::dragMoveEvent(QDragMoveEvent *event)
{
    if (!localPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void FileGrid::dropEvent(QDropEvent *event)
{
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    emit pathsDropped(paths);
}
