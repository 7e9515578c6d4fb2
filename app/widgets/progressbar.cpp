#include "progressbar.h"

#include "batch/progress.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

ProgressBar::ProgressBar(QWidget *parent)
    : QWidget(parent)
    , m_state(new ProgressState(this))
{
    // It paints every pixel of its own, so that what lies below is not painted again each time.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(m_state, &ProgressState::changed, this, &ProgressBar::stateChanged);
}

// A batch of tiny files moves the state thousands of times a second; the bar is painted again
// only when what it shows changes.
void ProgressBar::stateChanged()
{
    if (filledWidth() != m_paintedWidth || text() != m_paintedText)
        update();
}

int ProgressBar::filledWidth() const
{
    return qRound(innerRect().width() * fillFraction());
}

QRect ProgressBar::innerRect() const
{
    return rect().adjusted(2, 2, -2, -2);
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
    const QRect inner = innerRect();
    QRect filled = inner;
    m_paintedWidth = filledWidth();
    m_paintedText = text();
    filled.setWidth(m_paintedWidth);
    painter.fillRect(filled, palette().highlight());
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(inner, Qt::AlignCenter, m_paintedText);
}
