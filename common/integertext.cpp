/*
 * Turns text into 32-bit integers through one strict parser, on which the throwing and the
 * floating-point conversions build. It takes blanks, a sign and a base prefix in that order, and
 * then every remaining character must be a digit.
 */
#include "common/integertext.h"

#include "common/error.h"

namespace {

int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int value = -1;
    if (u >= '0' && u <= '9')
        value = u - '0';
    else if (u >= 'a' && u <= 'f')
        value = u - 'a' + 10;
    else if (u >= 'A' && u <= 'F')
        value = u - 'A' + 10;
    // Refuses hexadecimal letters in decimal text: "a" is 10, which is not below base 10.
    return value < base ? value : -1;
}

} // namespace

std::optional<std::int32_t> ParseInteger(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == u'0' &&
               (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix without digits, such as "-" or "0x", is no number.
    if (i == text.size())
        return std::nullopt;

    // A negative decimal may reach one further, to -2147483648.
    const std::uint64_t limit =
        base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = digitValue(text[i], base);
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * base + digit;
        // Tested after each digit, so the 64-bit product cannot overflow however long the text is.
        if (magnitude > limit)
            return std::nullopt;
    }
    const auto pattern = static_cast<std::uint32_t>(magnitude);
    // Negated as unsigned, where wrapping is defined: "-$1" gives the pattern 0xFFFFFFFF, which is
    // -1.
    return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
}

std::int32_t StrToInt(const QString &text)
{
    if (const auto value = ParseInteger(text))
        return *value;
    throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

std::int32_t NumberToInt(double value)
{
    return StrToInt(QString::number(value, 'g', 15));
}

QString TrimBlanks(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 32)
        ++first;
    while (last > first && text[last - 1].unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}
