#pragma once

#include <QLineEdit>

class QToolButton;

// A text field with an ellipsis button at its right end. buttonClicked() is emitted when the
// mouse button is released over the ellipsis button, or on Ctrl+Enter in the field. A disabled
// field takes no input and its button does not work.
class ButtonEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit ButtonEdit(QWidget *parent = nullptr);

    QToolButton *ellipsisButton() const { return m_button; }

signals:
    void buttonClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *m_button;
};
