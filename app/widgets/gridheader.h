#pragma once

#include "leftclick.h"

#include <QHeaderView>

class FileListSortProxy;

// The grid's column header: a click sorts through the proxy, with the keyboard modifiers of that
// click, and every sorted column shows its indicator. clicked() follows every left click.
class GridHeader : public QHeaderView
{
    Q_OBJECT

public:
    GridHeader(FileListSortProxy *proxy, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override;

private:
    FileListSortProxy *m_proxy;
    Qt::KeyboardModifiers m_clickModifiers;
    LeftClick m_click;
};
