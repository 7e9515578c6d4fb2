/*
 * Draws the bar from a ProgressState created as the widget's child: its changed signal schedules a
 * repaint, and paintEvent() reads fraction and text afresh, so no copy of the position is kept
 * here.
 */
#include "progressbar.h"

#include "batch/progress.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

ProgressBar::ProgressBar(QWidget *parent)
    : QWidget(parent)
    , m_state(new ProgressState(this))
{
    connect(m_state, &ProgressState::changed, this, qOverload<>(&QWidget::update));
}

QString ProgressBar::text() const
{
    return m_state->Text();
}

double ProgressBar::fillFraction() const
{
    return m_state->Fraction();
}

void ProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.lineWidth = 1;
    frame.state |= QStyle::State_Sunken;
    painter.fillRect(rect(), palette().base());
    style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
    const QRect inner = rect().adjusted(2, 2, -2, -2);
    QRect filled = inner;
    // A widget 200 pixels wide leaves 196 inside; at a fraction of 0.25 the fill is 49 wide.
    filled.setWidth(qRound(inner.width() * fillFraction()));
    painter.fillRect(filled, palette().highlight());
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(inner, Qt::AlignCenter, text());
}
