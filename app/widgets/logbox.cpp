#include "logbox.h"

LogBox::LogBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false); // a log: nothing to undo, and each line would be kept twice
}

void LogBox::appendLines(const QStringList &lines)
{
    m_lines += lines;
    if (isVisible())
        showPending();
}

void LogBox::showEvent(QShowEvent *event)
{
    showPending();
    QPlainTextEdit::showEvent(event);
}

void LogBox::showPending()
{
    if (m_shown == m_lines.size())
        return;
    appendPlainText(m_lines.sliced(m_shown).join(u'\n'));
    m_shown = m_lines.size();
}
