/*
 * Turns byte counts and the outcome of one file into the short text a person reads. OutcomeText
 * first settles failure and an earlier result, then words a kept file or a size change and appends
 * DamageText to either. SizeChangeText builds its line from two SizeText calls and percentText.
 * Nothing here holds state between calls.
 */
#include "batch/outcometext.h"

#include <QCoreApplication>
#include <QStringList>

#include <array>
#include <cmath>

namespace {

constexpr std::array<const char *, 5> Units{"B", "KB", "MB", "GB", "TB"};

// Rounded to the places it is shown with, so that 1023.7 KB reads as 1.0 MB, not 1024 KB.
double shownValue(double value)
{
    // The limit is 9.95, not 10, because one decimal would turn 9.96 into 10.0: 9.94 gives 9.9,
    // while 9.96 gives 10 and is then printed without a decimal.
    return value < 9.95 ? std::round(value * 10) / 10 : std::round(value);
}

QString percentText(qint64 before, qint64 after)
{
    // Divides by the size before, so the caller must rule out 0. A change from 1000 to 996 bytes
    // is -0.4, which rounds to 0 and gets no sign.
    const long long percent = std::llround((double(after) - double(before)) * 100 / double(before));
    if (percent == 0)
        return QStringLiteral("0 %");
    // A true minus sign: the hyphen is a dash in some fonts.
    return (percent < 0 ? QStringLiteral("\u2212") : QStringLiteral("+")) +
           QString::number(std::llabs(percent)) + QStringLiteral(" %");
}

} // namespace

QString SizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    double value = double(bytes);
    std::size_t unit = 0;
    // Tests the rounded value: 1048269 bytes are 1023.7 KB, shown as 1024, so they are divided
    // once more and become 1.0 MB. At the last unit the loop stops and the number in TB just
    // grows.
    while (unit + 1 < Units.size() && shownValue(value) >= 1024) {
        value /= 1024;
        ++unit;
    }
    const double shown = shownValue(value);
    return QString::number(shown, 'f', shown < 10 && unit > 0 ? 1 : 0) + u' ' +
           QLatin1String(Units[unit]);
}

QString SizeChangeText(qint64 before, qint64 after)
{
    QString text = SizeText(before) + QStringLiteral(" \u2192 ") + SizeText(after);
    if (before > 0)
        text += QStringLiteral(", ") + percentText(before, after);
    return text;
}

QString DamageText(const CompressOutcome &outcome)
{
    if (!outcome.ok())
        return {};
    QStringList parts;
    if (outcome.warnings > 0)
        parts.append(QCoreApplication::translate(
            "OutcomeText", "damaged data read through (%n warning(s))", nullptr, outcome.warnings));
    if (outcome.firstFrameOnly)
        parts.append(QCoreApplication::translate("OutcomeText",
                                                 "only the first of several frames or pages"));
    return parts.join(QStringLiteral("; "));
}

namespace {

QString keptText(const CompressOutcome &outcome)
{
    if (outcome.minGain > 0)
        return QCoreApplication::translate("OutcomeText", "kept, gain below %1 %")
            .arg(outcome.minGain);
    return QCoreApplication::translate("OutcomeText", "kept, not smaller");
}

} // namespace

QString OutcomeText(const CompressOutcome &outcome)
{
    if (!outcome.ok())
        return FailureText(outcome);
    if (outcome.alreadyDone)
        return QCoreApplication::translate("OutcomeText", "already done");
    const QString text =
        outcome.kept ? keptText(outcome) : SizeChangeText(outcome.bytesBefore, outcome.bytesAfter);
    const QString damage = DamageText(outcome);
    return damage.isEmpty() ? text : text + QStringLiteral("; ") + damage;
}
