#pragma once

#include <QString>
#include <QStringView>

// Letter case as the program's names know it: only a-z and A-Z pair up; every other character
// (accented, long s, Kelvin sign ...) is itself only.

// The text with a-z upper-cased and nothing else changed.
QString UpperAscii(QString text);

// True when the texts are equal once a-z are upper-cased.
bool SameIgnoringAsciiCase(QStringView a, QStringView b);
