/*
 * Shows a colour and turns a left press and release inside its bounds into clicked(). setColour()
 * stores the colour and requests a repaint, which fills first and draws the frame on top.
 */
#include "colourswatch.h"

#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

ColourSwatch::ColourSwatch(QWidget *parent)
    : QWidget(parent)
{}

void ColourSwatch::setColour(const QColor &colour)
{
    m_colour = colour;
    update();
}

void ColourSwatch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_colour);
    qDrawShadePanel(&painter, rect(), palette(), false, 1);
}

void ColourSwatch::mousePressEvent(QMouseEvent *event)
{
    m_click.press(event);
}

void ColourSwatch::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_click.release(event, rect()))
        emit clicked();
}
