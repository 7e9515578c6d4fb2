#pragma once

#include <QPlainTextEdit>
#include <QStringList>

// The read-only box that holds the process log. Its lines go into the box's document only while
// the box is shown: a batch of tiny files logs thousands of lines a second, and laying them out
// took a fifth of the window's thread during such a run, for a box nobody could see.
class LogBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit LogBox(QWidget *parent = nullptr);

    // Adds the lines at the end, in one edit when shown.
    void appendLines(const QStringList &lines);
    // Every line, in order, whether shown yet or not.
    const QStringList &lines() const { return m_lines; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showPending();

    QStringList m_lines;
    qsizetype m_shown = 0; // lines [0, m_shown) are in the document
};
