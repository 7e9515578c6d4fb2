#include "filelist/filelistsortproxy.h"

FileListSortProxy::FileListSortProxy(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
}

void FileListSortProxy::applyHeaderClick(int column, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier) {
        QList<SortKey> keys = m_keys;
        keys.removeIf([column](const SortKey &key) { return key.column == column; });
        setKeys(keys);
        return;
    }
    if (!(modifiers & Qt::ShiftModifier)) {
        const qsizetype own = keyIndex(column);
        setKeys(own < 0 ? QList<SortKey>{} : QList<SortKey>{m_keys.at(own)});
    }
    cycleColumn(column);
}

void FileListSortProxy::cycleColumn(int column)
{
    QList<SortKey> keys = m_keys;
    const qsizetype own = keyIndex(column);
    if (own < 0)
        keys.append({column, Qt::AscendingOrder});
    else
        keys[own].order = keys[own].order == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                : Qt::AscendingOrder;
    setKeys(keys);
}

FileListSortProxy::ColumnSort FileListSortProxy::columnSort(int column) const
{
    const qsizetype own = keyIndex(column);
    if (own < 0)
        return {};
    return {true, m_keys.at(own).order, int(own)};
}

void FileListSortProxy::clearSort()
{
    setKeys({});
}

void FileListSortProxy::sort(int column, Qt::SortOrder order)
{
    setKeys(column < 0 ? QList<SortKey>{} : QList<SortKey>{{column, order}});
}

qsizetype FileListSortProxy::keyIndex(int column) const
{
    for (qsizetype i = 0; i < m_keys.size(); ++i) {
        if (m_keys.at(i).column == column)
            return i;
    }
    return -1;
}

void FileListSortProxy::setKeys(const QList<SortKey> &keys)
{
    m_keys = keys;
    // The keys carry their own directions, so the base always sorts "ascending" by lessThan;
    // column -1 makes it show the source order without calling lessThan at all.
    const int baseColumn = m_keys.isEmpty() ? -1 : 0;
    if (sortColumn() == baseColumn && sortOrder() == Qt::AscendingOrder)
        invalidate(); // the base would take the same column and order as nothing to do
    else
        QSortFilterProxyModel::sort(baseColumn, Qt::AscendingOrder);
    emit sortKeysChanged();
}

bool FileListSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QAbstractItemModel *source = sourceModel();
    for (const SortKey &key : m_keys) {
        const QString a = source->index(left.row(), key.column).data().toString();
        const QString b = source->index(right.row(), key.column).data().toString();
        const int order = a.compare(b);
        if (order != 0)
            return key.order == Qt::AscendingOrder ? order < 0 : order > 0;
    }
    return left.row() < right.row();
}
