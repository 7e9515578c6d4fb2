/*
 * Orders rows by a list of column keys, which the base class's single sort column cannot express.
 * Header clicks and sort() both build a new key list and hand it to setKeys, which stores it,
 * makes the base re-sort and then emits the change signal. During that sort the base calls
 * lessThan, which reads the stored keys, so they must be in place first.
 */
#include "filelist/filelistsortproxy.h"

#include <algorithm>

FileListSortProxy::FileListSortProxy(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
}

void FileListSortProxy::applyHeaderClick(int column, Qt::KeyboardModifiers modifiers)
{
    setKeys(keysAfterClick(column, modifiers));
}

QList<FileListSortProxy::SortKey>
FileListSortProxy::keysAfterClick(int column, Qt::KeyboardModifiers modifiers) const
{
    QList<SortKey> keys = m_keys;
    const auto isClicked = [column](const SortKey &key) {
        return key.column == column;
    };
    // Tested before Shift, so Ctrl+Shift+click removes the key too.
    if (modifiers & Qt::ControlModifier) {
        keys.removeIf(isClicked);
        return keys;
    }
    // The clicked column's own key survives, so its direction can flip below: status ascending,
    // file ascending becomes file descending after a plain click on file.
    if (!(modifiers & Qt::ShiftModifier))
        keys.removeIf([&](const SortKey &key) { return !isClicked(key); });
    const auto own = std::find_if(keys.begin(), keys.end(), isClicked);
    if (own == keys.end())
        keys.append({column, Qt::AscendingOrder});
    else
        own->order = own->order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    // A flipped key keeps its place in the list, and with it its priority.
    return keys;
}

FileListSortProxy::ColumnSort FileListSortProxy::columnSort(int column) const
{
    const qsizetype own = keyIndex(column);
    if (own < 0)
        return {};
    return {true, m_keys.at(own).order, int(own)};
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
    if (keys == m_keys)
        return;
    m_keys = keys;
    // The keys carry their own directions, so the base always sorts "ascending" by lessThan;
    // column -1 makes it show the source order without calling lessThan at all.
    const int baseColumn = m_keys.isEmpty() ? -1 : 0;
    // Flipping a key from ascending to descending lands here, since the base sees column 0
    // ascending both times.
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
    // Source rows break ties in ascending order even under a descending key, so equal rows are not
    // reversed.
    return left.row() < right.row();
}
