#pragma once

#include <QDialog>

class QFileSystemModel;
class QLabel;
class QTreeView;

// The folder chooser: the title above a tree of the file system's folders, OK and Cancel; no
// new-folder button and no edit box. It has no owner window and, once open and framed by the
// window manager, moves so that the whole dialog, frame included, sits in the middle of the
// primary screen's work area (CentredTopLeft).
class FolderChooser : public QDialog
{
    Q_OBJECT

public:
    explicit FolderChooser(const QString &title, QWidget *parent = nullptr);

    // The chosen folder's path with native separators; empty when none is chosen.
    QString chosenFolder() const;

    QLabel *titleLabel() const { return m_title; }
    QTreeView *folderTree() const { return m_tree; }
    QFileSystemModel *folderModel() const { return m_model; }

protected:
    bool event(QEvent *event) override;

private:
    void centre();

    QLabel *m_title;
    QFileSystemModel *m_model;
    QTreeView *m_tree;
    bool m_centredInFrame = false;
};
