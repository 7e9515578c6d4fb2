#pragma once

#include "engine/compressoutcome.h"

#include <QString>

// A byte count as people read it: "512 B", "412 KB", "1.8 MB" (binary units, one decimal below
// 10, none above).
QString SizeText(qint64 bytes);

// "1.8 MB → 412 KB, −77 %": the sizes before and after and the change in whole per cent of the
// size before (left out when that is 0 bytes).
QString SizeChangeText(qint64 before, qint64 after);

// "damaged data read through (3 warnings)" for a file that succeeded although the decoder
// warned about its data, and that only the first frame or page was compressed (an animation, a
// file of several pictures), joined by a semicolon; empty when neither.
QString DamageText(const CompressOutcome &outcome);

// What became of a file, in one line: that an earlier run's result was there ("already done"),
// its size change or that it was kept because the result was not smaller, and after a semicolon
// any DamageText; or the reason it failed.
QString OutcomeText(const CompressOutcome &outcome);
