/*
 * Turns header clicks into sort requests on the proxy and draws the sort state it reads back from
 * there. On release the modifiers are stored, the base class handles the event and may emit
 * sectionClicked, and only then is clicked() emitted, so its receivers run after the sort request.
 */
#include "gridheader.h"

#include "filelist/filelistsortproxy.h"

#include <QMouseEvent>
#include <QStyleOptionHeader>

GridHeader::GridHeader(FileListSortProxy *proxy, QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
    , m_proxy(proxy)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    setDefaultAlignment(Qt::AlignCenter);
    setStretchLastSection(false);
    // sectionClicked comes from inside mouseReleaseEvent, after the modifiers were taken.
    connect(this, &QHeaderView::sectionClicked, this,
            [this](int section) { m_proxy->applyHeaderClick(section, m_clickModifiers); });
    // The indicators are read from the proxy at paint time, so a change of sort keys needs a
    // repaint.
    connect(m_proxy, &FileListSortProxy::sortKeysChanged, viewport(),
            qOverload<>(&QWidget::update));
}

void GridHeader::mousePressEvent(QMouseEvent *event)
{
    m_click.press(event);
    QHeaderView::mousePressEvent(event);
}

void GridHeader::mouseReleaseEvent(QMouseEvent *event)
{
    m_clickModifiers = event->modifiers();
    QHeaderView::mouseReleaseEvent(event);
    if (m_click.release(event))
        emit clicked();
}

void GridHeader::initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    // Replaces the base class's single indicator with this column's own state, so several columns
    // can show one at once.
    const FileListSortProxy::ColumnSort sort = m_proxy->columnSort(logicalIndex);
    // Qt's own header draws ascending as SortDown; keep its look.
    if (!sort.sorted)
        option->sortIndicator = QStyleOptionHeader::None;
    else
        option->sortIndicator = sort.order == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                                 : QStyleOptionHeader::SortUp;
}
