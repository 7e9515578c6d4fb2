#pragma once

#include "engine/compressoutcome.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Where a row stands. Kept is a success that left the picture as it was (its result would not
// have been smaller); it shows and is skipped as one.
enum class RowStatus { Ready, Succeeded, Failed, Kept };

inline bool Succeeded(RowStatus status)
{
    return status == RowStatus::Succeeded || status == RowStatus::Kept;
}

// Status texts of a row.
inline const QString StatusReady = QStringLiteral("准备就绪");
inline const QString StatusCompressed = QStringLiteral("压缩成功");
inline const QString StatusFailed = QStringLiteral("压缩失败");

QString StatusText(RowStatus status);

struct FileEntry
{
    RowStatus status = RowStatus::Ready;
    QString path; // as passed when the entry was added; the grid shows DisplayFileName of it
    std::optional<CompressOutcome> outcome; // what its last compression did
};

// The text a row's tooltip shows for its outcome.
using OutcomeDescriber = std::function<QString(const CompressOutcome &outcome)>;

// The ordered list of pictures, and the one store of its rows: the grid shows it, the batch run
// reads and updates it. Two columns, "状态" and "文件" (captions centred), read-only text cells;
// flat; duplicates allowed. Positions are 0 ... Count() - 1 in order of addition; display sorting
// (FileListSortProxy) never changes them. A running batch follows rows by identity through
// QPersistentModelIndex, so removals during a run do not shift what it works on: RemoveAt and
// removeRows announce a removal, Clear a reset, and either invalidates the removed rows' indexes.
// A position outside 0 ... Count() - 1 is no error: Status gives Ready, Path an empty text,
// Outcome none, and the setters and RemoveAt do nothing.
class FileList : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { StatusColumn = 0, FileColumn = 1, ColumnCount = 2 };

    explicit FileList(QObject *parent = nullptr);

    // Appends a row "准备就绪" with the path as given.
    void AddEntry(const QString &path);
    // Appends one row per path, in order, announced to views as one insertion.
    void AddEntries(const QStringList &paths);
    // The paths the file dialog returned, in its order; the list is not cleared first.
    void AddPickedFiles(const QStringList &paths);
    void Clear();
    void RemoveAt(int i);

    int Count() const;
    RowStatus Status(int i) const;
    QString Path(int i) const;
    // Emits dataChanged for the status cell when the status changes.
    void SetStatus(int i, RowStatus status);
    // What the row's last compression did, and the status that follows from it. The row's
    // tooltip (both cells) tells it, through the describer. Emits dataChanged for the row.
    const CompressOutcome *Outcome(int i) const;
    void SetOutcome(int i, const CompressOutcome &outcome);
    // How outcomes read in the tooltip; none set: rows show no tooltip.
    void SetOutcomeDescriber(OutcomeDescriber describe);

    // While held, the changes SetStatus and SetOutcome make are announced together, by
    // FlushChanges or by any addition or removal, as one dataChanged over the rows changed: a
    // batch of tiny files sets thousands a second, and views need not hear of each one.
    void HoldChanges(bool hold);
    void FlushChanges();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // False, and nothing removed, unless row ... row + count - 1 are all rows of the list.
    bool removeRows(int row, int count, const QModelIndex &parent = {}) override;

private:
    bool isRow(int i) const;
    void announce(int first, int last, const QList<int> &roles);

    QList<FileEntry> m_entries;
    OutcomeDescriber m_describe;
    bool m_holding = false;
    int m_heldFirst = -1; // the rows whose changes are held, or -1
    int m_heldLast = -1;
};
