#pragma once

#include <QList>
#include <QSortFilterProxyModel>

// Display-only sorting of a FileList, driven by header clicks. The source keeps the order of
// addition (positions, batch order, "the row added first"); only the proxy's rows move.
//
// A click cycles its column: unsorted -> ascending -> descending -> ascending ... A plain click
// first drops every other column's sort; Ctrl+click removes the clicked column's sort;
// Shift+click sorts by that column as well, after the columns already sorted. Rows that compare
// equal on every sorted column, and all rows when nothing is sorted, keep the order of addition.
//
// Texts compare by QString::compare (UTF-16 code units, case-sensitive), not localeAwareCompare:
// the same order under every locale (the tests and the command line run under C.UTF-8), and cheap
// enough to re-sort 100,000 rows on a click; the status column holds only three fixed texts.
//
// Connect the header's sectionClicked to applyHeaderClick (with the keyboard modifiers of the
// click) and draw the indicators from columnSort(); leave the view's own sorting off, since a
// view's sort(column, order) replaces all keys with that one column.
class FileListSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    struct SortKey
    {
        int column;
        Qt::SortOrder order;

        friend bool operator==(const SortKey &, const SortKey &) = default;
    };
    struct ColumnSort
    {
        bool sorted = false;
        Qt::SortOrder order = Qt::AscendingOrder;
        int priority = -1; // 0 for the column compared first; -1 when not sorted
    };

    explicit FileListSortProxy(QObject *parent = nullptr);

    void applyHeaderClick(int column, Qt::KeyboardModifiers modifiers);
    // The sorted columns, the one compared first at the front.
    QList<SortKey> sortKeys() const { return m_keys; }
    ColumnSort columnSort(int column) const;

    // Sorting by one column, as a view would ask for it; column -1 drops the sort.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // After every change of sortKeys(), once the rows are in their new order.
    void sortKeysChanged();

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    qsizetype keyIndex(int column) const;
    QList<SortKey> keysAfterClick(int column, Qt::KeyboardModifiers modifiers) const;
    void setKeys(const QList<SortKey> &keys);

    QList<SortKey> m_keys;
};
