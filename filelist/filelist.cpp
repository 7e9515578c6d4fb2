/*
 * Holds the files of the list with their status and outcome, and serves them to views as a flat
 * table with a file and a status column. Changes to a row go through announce, which either
 * signals them at once or, while changes are held, widens one pending row range. FlushChanges
 * sends that range as a single signal. Adding, removing and clearing rows flush first, because the
 * range is stored as plain row numbers.
 */
#include "filelist/filelist.h"

#include "common/filename.h"

#include <algorithm>
#include <utility>

// A kept file reads the same as a compressed one; the two differ only in the status value.
QString StatusText(RowStatus status)
{
    switch (status) {
    case RowStatus::Ready:
        break;
    case RowStatus::Succeeded:
    case RowStatus::Kept:
        return StatusCompressed;
    case RowStatus::Failed:
        return StatusFailed;
    }
    return StatusReady;
}

FileList::FileList(QObject *parent)
    : QAbstractTableModel(parent)
{}

void FileList::AddEntry(const QString &path)
{
    AddEntries({path});
}

void FileList::AddEntries(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    FlushChanges();
    const int first = Count();
    // The last row is inclusive: two paths added to three rows announce 3 to 4.
    beginInsertRows({}, first, first + int(paths.size()) - 1);
    // No reserve: an exact reserve per call makes rows added one at a time quadratic.
    for (const QString &path : paths)
        m_entries.append(FileEntry{RowStatus::Ready, path, {}});
    endInsertRows();
}

void FileList::AddPickedFiles(const QStringList &paths)
{
    AddEntries(paths);
}

void FileList::Clear()
{
    if (m_entries.isEmpty())
        return;
    // After the reset the held row numbers would point past the end of the empty list.
    FlushChanges();
    // A reset invalidates every persistent index, so a running batch sees its rows gone.
    beginResetModel();
    m_entries.clear();
    endResetModel();
}

// An index outside the list is ignored, since removeRows refuses it.
void FileList::RemoveAt(int i)
{
    removeRows(i, 1);
}

int FileList::Count() const
{
    return int(m_entries.size());
}

bool FileList::isRow(int i) const
{
    return i >= 0 && i < Count();
}

// A row that does not exist also reads as Ready, so this does not tell whether there is one.
RowStatus FileList::Status(int i) const
{
    return isRow(i) ? m_entries.at(i).status : RowStatus::Ready;
}

QString FileList::Path(int i) const
{
    return isRow(i) ? m_entries.at(i).path : QString();
}

void FileList::SetStatus(int i, RowStatus status)
{
    // Setting the same status again sends no signal.
    if (!isRow(i) || m_entries.at(i).status == status)
        return;
    m_entries[i].status = status;
    announce(i, i, {Qt::DisplayRole});
}

// Null for a missing row or one without an outcome. The pointer goes into the stored entry, so use
// it before the list is next changed.
const CompressOutcome *FileList::Outcome(int i) const
{
    return isRow(i) && m_entries.at(i).outcome ? &*m_entries.at(i).outcome : nullptr;
}

void FileList::SetOutcome(int i, const CompressOutcome &outcome)
{
    if (!isRow(i))
        return;
    FileEntry &entry = m_entries[i];
    entry.outcome = outcome;
    // Failure is tested first, so a failed outcome is never shown as kept.
    entry.status = !outcome.ok()  ? RowStatus::Failed
                   : outcome.kept ? RowStatus::Kept
                                  : RowStatus::Succeeded;
    announce(i, i, {Qt::DisplayRole, Qt::ToolTipRole});
}

// A status alone changes its cell; anything more, or changes held together, the whole rows.
void FileList::announce(int first, int last, const QList<int> &roles)
{
    if (m_holding) {
        // -1 means nothing is held. Changes to rows 7 and then 3 leave the range 3 to 7, so rows
        // between them are announced too, which costs a repaint but misses nothing.
        m_heldFirst = m_heldFirst < 0 ? first : std::min(m_heldFirst, first);
        m_heldLast = std::max(m_heldLast, last);
        return;
    }
    const bool statusOnly = roles == QList<int>{Qt::DisplayRole};
    emit dataChanged(index(first, statusOnly ? StatusColumn : 0),
                     index(last, statusOnly ? StatusColumn : ColumnCount - 1), roles);
}

void FileList::HoldChanges(bool hold)
{
    // Releasing sends what has piled up; otherwise it would wait for the next flush.
    if (!hold)
        FlushChanges();
    m_holding = hold;
}

void FileList::FlushChanges()
{
    if (m_heldFirst < 0)
        return;
    // The range is emptied before the signal goes out, so a slot that causes another flush does
    // not send it again.
    const int first = std::exchange(m_heldFirst, -1);
    const int last = std::exchange(m_heldLast, -1);
    emit dataChanged(index(first, 0), index(last, ColumnCount - 1),
                     {Qt::DisplayRole, Qt::ToolTipRole});
}

void FileList::SetOutcomeDescriber(OutcomeDescriber describe)
{
    m_describe = std::move(describe);
    // Tooltips are made on demand from the stored outcomes, so a new describer changes them in all
    // rows while the entries stay as they are.
    if (!m_entries.isEmpty())
        emit dataChanged(index(0, 0), index(Count() - 1, ColumnCount - 1), {Qt::ToolTipRole});
}

int FileList::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children in a table.
    return parent.isValid() ? 0 : Count();
}

int FileList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileList::data(const QModelIndex &index, int role) const
{
    // Also turns away indexes of another model and rows that are gone.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const FileEntry &entry = m_entries.at(index.row());
    // No tooltip until the file has an outcome and a describer is set.
    if (role == Qt::ToolTipRole)
        return entry.outcome && m_describe ? m_describe(*entry.outcome) : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    return index.column() == StatusColumn ? StatusText(entry.status) : DisplayFileName(entry.path);
}

QVariant FileList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return section == StatusColumn ? QStringLiteral("状态") : QStringLiteral("文件");
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags FileList::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

bool FileList::removeRows(int row, int count, const QModelIndex &parent)
{
    // Written as a subtraction so that a large row plus count cannot overflow. With 5 rows and a
    // count of 2, row 3 is accepted and row 4 refused.
    if (parent.isValid() || count <= 0 || row < 0 || row > Count() - count)
        return false;
    // Must come before the removal: with row 4 held, removing row 2 would leave the number 4
    // meaning the former row 5.
    FlushChanges();
    beginRemoveRows({}, row, row + count - 1);
    m_entries.remove(row, count);
    endRemoveRows();
    return true;
}
