#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

// Reads a 32-bit integer the way the program's text fields and settings file write them:
// leading blanks and tabs skipped, an optional sign, then decimal digits, or hexadecimal digits
// after "$", "x", "X", "0x" or "0X". Decimal values must lie in the signed 32-bit range;
// hexadecimal values up to FFFFFFFF are taken as 32-bit patterns (0xFFFFFFFF is -1).
// Anything else, trailing blanks included, gives nullopt.
std::optional<std::int32_t> ParseInteger(QStringView text);

// ParseInteger, or a ConversionError "'<text>' is not a valid integer value".
std::int32_t StrToInt(const QString &text);

// A number turned into an integer through its decimal text (up to 15 significant digits), so
// that 20 converts and 20.5, 1e20 or NaN raise a ConversionError.
std::int32_t NumberToInt(double value);

// Removes the leading and trailing characters of codes up to 32.
QString TrimBlanks(const QString &text);
