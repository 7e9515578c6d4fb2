#pragma once

#include "leftclick.h"

#include <QColor>
#include <QWidget>

// A raised panel filled with a colour; a left click on it emits clicked().
class ColourSwatch : public QWidget
{
    Q_OBJECT

public:
    explicit ColourSwatch(QWidget *parent = nullptr);

    QColor colour() const { return m_colour; }
    void setColour(const QColor &colour);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor m_colour = Qt::red;
    LeftClick m_click;
};
