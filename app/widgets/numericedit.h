#pragma once

#include <QLineEdit>

#include <optional>

// An edit field for a number, shown as plain decimal digits ("480"). An empty field holds no
// number and reads as 0. Typing takes digits, "+", "-", "e", "E" and the decimal separator
// ("," and "." both) and refuses, with a beep, a key that would leave text that does not read as
// a number or has a digit after the separator; "-" into an empty field is always taken.
// Leaving the field shows the text again from the number ("12." as "12", "007" as "7"). Esc
// restores the number the field held when it received the focus. Pasted text (shortcut, menu,
// middle button) and text from an input method follow the same rules as typed keys.
//
// An optional lower bound is checked only for text the user changed, on Enter or on leaving:
// below it, outOfRange() is emitted, the text stays as typed and the focus comes back to the
// field with the text selected. Numbers put in from code are never checked.
class NumericEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit NumericEdit(QWidget *parent = nullptr);

    // The number the field holds: the user's text while it is being edited, otherwise the last
    // number taken from it or from code; nullopt for an empty field.
    std::optional<double> number() const;
    double value() const { return number().value_or(0); }
    void setValue(double value);

    void setMinimum(double minimum) { m_minimum = minimum; }

    // Does `text` read as a number: optional sign, digits with an optional decimal separator
    // ("." or ","), optional exponent; at least one digit before the exponent.
    static std::optional<double> ReadNumber(const QString &text);
    // The number as plain digits: rounded, no decimals, no separators.
    static QString PlainDigits(std::optional<double> number);

signals:
    // The user's number lies below the lower bound; the receiver tells the user.
    void outOfRange();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void typeText(const QString &typed);
    bool acceptsResult(const QString &typed, const QString &result) const;
    QString textAfterTyping(const QString &typed) const;
    bool checkUserText();
    void checkAfterLeaving();
    void restoreEntryValue();

    std::optional<double> m_number;
    std::optional<double> m_numberOnEntry;
    std::optional<double> m_minimum;
    bool m_userChanged = false;
};
