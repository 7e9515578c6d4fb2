#pragma once

#include <QSize>
#include <QStringView>

#include <optional>

// The values of the options that size and limit the result, as the command line takes them.
// Each gives nullopt for any text not of its form or out of its range.

// "WxH" (or "WXH"): two decimal sides from 1 to kMaxSide.
std::optional<QSize> ParseBox(QStringView text);
// A side from 1 to kMaxSide, an integer as --width takes it (decimal, or hexadecimal).
std::optional<int> ParseSide(QStringView text);
// Bytes, above 0: a decimal number with an optional fraction and an optional suffix K, M or G
// (powers of 1024, any case, "B" after them allowed): "200K", "1.5M", "300000". Rounded to the
// nearest byte.
std::optional<qint64> ParseByteSize(QStringView text);
// A per cent with up to four decimals and an optional "%" after it, in ten-thousandths: "50"
// gives 500,000, "12.5%" 125,000.
std::optional<qint64> ParsePerCent(QStringView text);

inline constexpr int kMaxSide = 65500;
