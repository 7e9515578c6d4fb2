/*
 * Keeps a small button at the right end of a line edit. Clicks on it and Ctrl+Enter both end in
 * buttonClicked(), and each resize places the button anew.
 */
#include "buttonedit.h"

#include <QKeyEvent>
#include <QToolButton>

namespace {
constexpr int buttonWidth = 17;
constexpr int frame = 2;
} // namespace

ButtonEdit::ButtonEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_button(new QToolButton(this))
{
    m_button->setObjectName(QStringLiteral("ellipsisButton"));
    m_button->setText(QStringLiteral("..."));
    // Tab skips the button; Ctrl+Enter is its keyboard route.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setCursor(Qt::ArrowCursor);
    setTextMargins(0, 0, buttonWidth, 0);
    connect(m_button, &QToolButton::clicked, this, &ButtonEdit::buttonClicked);
}

void ButtonEdit::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & Qt::ControlModifier)) {
        emit buttonClicked();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void ButtonEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    // A field 200 wide and 24 high puts the button at x = 181, 17 wide and 20 high.
    m_button->setGeometry(width() - frame - buttonWidth, frame, buttonWidth, height() - 2 * frame);
}
