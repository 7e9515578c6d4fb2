/*
 * Holds a progress bar's numbers and derives its fraction, per cent and text from them on demand.
 * Both setters keep the position within the range and emit changed() only when a value really
 * changed.
 */
#include "batch/progress.h"

#include <algorithm>
#include <cmath>

namespace {

// Halves go to the even neighbour whatever the floating-point rounding mode is.
double roundHalfToEven(double value)
{
    const double lower = std::floor(value);
    const double fraction = value - lower;
    if (fraction > 0.5)
        return lower + 1;
    if (fraction < 0.5)
        return lower;
    // An exact half: 2.5 gives 2, 3.5 gives 4.
    return std::fmod(lower, 2) == 0 ? lower : lower + 1;
}

} // namespace

ProgressState::ProgressState(QObject *parent)
    : QObject(parent)
{}

bool ProgressState::SetMaximum(double maximum)
{
    // Negated so that NaN, for which every comparison is false, is refused too.
    if (!(maximum > Minimum()))
        return false;
    if (maximum != m_maximum) {
        m_maximum = maximum;
        // Lowered before the signal, so that listeners never see a position above the new maximum.
        m_position = std::min(m_position, m_maximum);
        emit changed();
    }
    return true;
}

void ProgressState::SetPosition(double position)
{
    if (std::isnan(position))
        return;
    const double held = std::clamp(position, Minimum(), m_maximum);
    if (held == m_position)
        return;
    m_position = held;
    emit changed();
}

double ProgressState::Fraction() const
{
    return (m_position - Minimum()) / std::max(m_maximum - Minimum(), 1.0);
}

int ProgressState::Percent() const
{
    return static_cast<int>(std::min(roundHalfToEven(Fraction() * 100), 100.0));
}

QString ProgressState::Text() const
{
    return QString::number(Percent()) + QStringLiteral(" %");
}
