/*
 * Edits a number whose exact value is kept apart from the rounded text shown. m_userChanged tells
 * which one counts: while it is false m_number is the value, and once the user types, the text is.
 * Printable keys, pastes and input method commits go through typeText(), which tests the would-be
 * text before inserting it. Enter, or leaving the field, runs checkUserText() to turn the text
 * back into m_number, and Escape returns to the number held on entry.
 */
#include "numericedit.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <charconv>
#include <cmath>

namespace {

const QString allowedKeys = QStringLiteral("0123456789+-eE.,");

bool hasDigitAfterSeparator(const QString &text)
{
    const qsizetype separator = text.indexOf(u'.');
    if (separator < 0)
        return false;
    for (qsizetype i = separator + 1; i < text.size(); ++i) {
        if (text.at(i).isDigit())
            return true;
    }
    return false;
}

} // namespace

NumericEdit::NumericEdit(QWidget *parent)
    : QLineEdit(parent)
{
    // setText() does not emit textEdited, so values set by code leave the flag alone.
    connect(this, &QLineEdit::textEdited, this, [this] { m_userChanged = true; });
    setAcceptDrops(false); // dropped text would pass by the typing rules
    // Digits need no composing; what an input method still sends goes through the rules below.
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

// Takes a point or a comma as separator and must match the whole text: "1,5" gives 1.5, while "1e"
// or an empty text gives no number.
std::optional<double> NumericEdit::ReadNumber(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[+-]?(\\d+[.,]?\\d*|[.,]\\d+)([eE][+-]?\\d+)?$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    QByteArray latin = text.toLatin1().replace(',', '.');
    // std::from_chars rejects a leading plus.
    if (latin.startsWith('+'))
        latin.remove(0, 1);
    double value = 0;
    const auto [end, error] = std::from_chars(latin.constData(), latin.constEnd(), value);
    // A value too large for a double, such as "1e999", also counts as no number.
    if (error != std::errc() || end != latin.constEnd())
        return std::nullopt;
    return value;
}

QString NumericEdit::PlainDigits(std::optional<double> number)
{
    if (!number)
        return QString();
    const double rounded = std::round(*number);
    // Rounding -0.4 gives negative zero, which would otherwise print as "-0".
    return rounded == 0 ? QStringLiteral("0") : QString::number(rounded, 'f', 0);
}

std::optional<double> NumericEdit::number() const
{
    // After setValue(2.6) the field shows 3, but this returns 2.6 until the user edits.
    return m_userChanged ? ReadNumber(text()) : m_number;
}

void NumericEdit::setValue(double value)
{
    m_number = value;
    m_userChanged = false;
    setText(PlainDigits(m_number));
}

void NumericEdit::keyPressEvent(QKeyEvent *event)
{
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        checkUserText();
    } else if (event->key() == Qt::Key_Escape) {
        restoreEntryValue();
    } else if (event->matches(QKeySequence::Paste)) {
        typeText(QApplication::clipboard()->text());
    } else if (plain && !event->text().isEmpty() && event->text().at(0).isPrint()) {
        typeText(event->text());
    } else {
        QLineEdit::keyPressEvent(event);
    }
}

QString NumericEdit::textAfterTyping(const QString &typed) const
{
    QString result = text();
    if (hasSelectedText())
        return result.replace(selectionStart(), selectedText().size(), typed);
    return result.insert(cursorPosition(), typed);
}

bool NumericEdit::acceptsResult(const QString &typed, const QString &result) const
{
    for (QChar c : typed) {
        if (!allowedKeys.contains(c))
            return false;
    }
    // A lone minus is not yet a number, but must be let in for a negative one to be typed.
    if (text().isEmpty() && typed == QStringLiteral("-"))
        return true;
    // "12." passes and "12.5" does not; an e typed after "1" is refused because "1e" is no number
    // yet.
    return ReadNumber(result) && !hasDigitAfterSeparator(result);
}

void NumericEdit::typeText(const QString &typed)
{
    QString normalised = typed;
    // Commas become points first, as hasDigitAfterSeparator() looks for points only.
    normalised.replace(u',', u'.');
    if (isReadOnly() || !acceptsResult(normalised, textAfterTyping(normalised))) {
        QApplication::beep();
        return;
    }
    insert(normalised);
    m_userChanged = true;
}

// True when the user's text may stand; a number below the bound keeps the field's old number.
bool NumericEdit::checkUserText()
{
    if (!m_userChanged)
        return true;
    const std::optional<double> typed = ReadNumber(text());
    // An empty or unreadable text passes and leaves no number. On refusal m_userChanged stays
    // true, so the next Enter or exit checks again.
    if (m_minimum && typed && *typed < *m_minimum) {
        emit outOfRange();
        setFocus(Qt::OtherFocusReason);
        selectAll();
        return false;
    }
    m_number = typed;
    m_userChanged = false;
    return true;
}

void NumericEdit::restoreEntryValue()
{
    m_number = m_numberOnEntry;
    m_userChanged = false;
    setText(PlainDigits(m_number));
    selectAll();
}

void NumericEdit::focusInEvent(QFocusEvent *event)
{
    // Unchecked edits survive a window switch, so coming back with them must not count as a new
    // entry.
    if (!m_userChanged)
        m_numberOnEntry = m_number;
    QLineEdit::focusInEvent(event);
}

// Switching windows or opening a popup is not leaving the field.
void NumericEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    // The check may open a message box: not inside the focus change itself.
    QTimer::singleShot(0, this, &NumericEdit::checkAfterLeaving);
}

void NumericEdit::checkAfterLeaving()
{
    // The focus may have come back before the timer fired.
    if (hasFocus())
        return;
    // Accepted text is rewritten in plain digits: "1e3" becomes 1000, and a lone minus becomes
    // empty.
    if (checkUserText())
        setText(PlainDigits(m_number));
}

void NumericEdit::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty())
        typeText(event->commitString());
    event->accept();
}

// The X11 selection pasted with the middle button follows the typing rules too.
void NumericEdit::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
        typeText(QApplication::clipboard()->text(QClipboard::Selection));
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

// The menu's paste goes through the typing rules too. Qt 6.4 connects it by slot name and leaves
// the action unnamed; later versions name it "edit-paste".
void NumericEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    for (QAction *action : menu->actions()) {
        // The string-based disconnect returns true only if such a connection existed, so it both
        // finds the paste action and unhooks it.
        const bool paste = disconnect(action, SIGNAL(triggered()), this, SLOT(paste())) ||
                           action->objectName() == u"edit-paste";
        if (!paste)
            continue;
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this,
                [this] { typeText(QApplication::clipboard()->text()); });
    }
    menu->exec(event->globalPos());
    delete menu;
}
