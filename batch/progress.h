#pragma once

#include <QObject>
#include <QString>

// The state of a progress bar: minimum 0, a maximum and a position, both floating point.
// A maximum not above the minimum (or NaN) is refused and the previous one stays; the position
// is held between minimum and maximum, and a NaN position is ignored.
class ProgressState : public QObject
{
    Q_OBJECT

public:
    explicit ProgressState(QObject *parent = nullptr);

    double Minimum() const { return 0; }
    double Maximum() const { return m_maximum; }
    double Position() const { return m_position; }

    // Returns false (and changes nothing) when `maximum` is not above the minimum.
    bool SetMaximum(double maximum);
    void SetPosition(double position);

    // (position - minimum) / (maximum - minimum), a span below 1 counting as 1: how much of the
    // bar is filled, 0 ... 1.
    double Fraction() const;
    // Fraction() * 100, rounded half to even, capped at 100.
    int Percent() const;
    // The text shown on the bar: Percent() followed by " %".
    QString Text() const;

signals:
    void changed();

private:
    double m_maximum = 100;
    double m_position = 0;
};
