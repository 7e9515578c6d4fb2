#pragma once

#include <QWidget>

class ProgressState;

// Shows a ProgressState: the bar fills in proportion to the position, with the state's text
// ("p %") centred on it. The widget owns its state.
class ProgressBar : public QWidget
{
    Q_OBJECT

public:
    explicit ProgressBar(QWidget *parent = nullptr);

    ProgressState *state() const { return m_state; }
    QString text() const;
    // The filled share of the bar, 0 ... 1.
    double fillFraction() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void stateChanged();
    int filledWidth() const;
    QRect innerRect() const;

    ProgressState *m_state;
    int m_paintedWidth = -1;
    QString m_paintedText;
};
