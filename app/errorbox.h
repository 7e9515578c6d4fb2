#pragma once

#include <QString>

// The application title: the program file's name without its folder, cut at its first ".",
// every character after the first in lower case ("/opt/x/Corvane-Image.bin" -> "Corvane-image").
QString ApplicationTitleFor(const QString &programPath);
// The title of the running program; the caption of every error box.
QString ApplicationTitle();

// The text of an error box: the message with a full stop appended when its last character sorts
// above "." ("Unable to write to a.ini" gets one, "List index out of bounds (3)" does not).
QString ErrorBoxText(const QString &message);
