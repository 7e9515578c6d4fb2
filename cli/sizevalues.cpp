/*
 * Parses the texts of size options into integers without going through floating point. ParseBox,
 * ParseByteSize and ParsePerCent share fixedPoint, which reads a decimal number as a scaled
 * integer, while ParseSide relies on ParseInteger. Suffixes are cut off before the number is read,
 * and whatever is left over makes the whole text invalid.
 */
#include "cli/sizevalues.h"

#include "common/integertext.h"

#include <array>

namespace {

// Beyond this many digits before the point no value here makes sense, and none overflows.
constexpr int kMaxWholeDigits = 12;
// A pebibyte: far beyond any picture, and far from overflowing.
constexpr qint64 kMaxBytes = qint64{1} << 50;

// ASCII digits only; QChar::isDigit would also accept those of other scripts, for which the
// subtraction of '0' gives no digit value.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A decimal number times 10^decimals, its extra fraction digits rounded half up; no sign, no
// exponent, no blanks.
std::optional<qint64> fixedPoint(QStringView text, int decimals)
{
    qint64 whole = 0;
    qsizetype i = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        // Counts leading zeros too. With 12 digits and the 6 decimals used for byte sizes, the
        // result stays below about 10^18, within qint64.
        if (i >= kMaxWholeDigits)
            return std::nullopt;
        whole = whole * 10 + (text[i].unicode() - u'0');
    }
    const qsizetype wholeDigits = i;
    qint64 fraction = 0;
    int fractionDigits = 0;
    bool roundUp = false;
    if (i < text.size() && text[i] == u'.') {
        const qsizetype start = ++i;
        for (; i < text.size() && isDigit(text[i]); ++i) {
            const int digit = text[i].unicode() - u'0';
            if (fractionDigits < decimals) {
                fraction = fraction * 10 + digit;
                ++fractionDigits;
            } else if (i == start + decimals) {
                roundUp = digit >= 5; // only the first digit beyond rounds
            }
        }
        // One side of the point may be empty: "5." and ".5" are both numbers.
        if (wholeDigits == 0 && i == start)
            return std::nullopt; // "." alone
    }
    if (i != text.size() || i == 0)
        return std::nullopt;
    qint64 scale = 1;
    for (int d = 0; d < decimals; ++d)
        scale *= 10;
    // Missing decimals are filled up: "1.5" with four decimals has fraction 5, which becomes 5000,
    // for a result of 15,000.
    for (int d = fractionDigits; d < decimals; ++d)
        fraction *= 10;
    // Adding the rounding to the sum lets it carry into the whole part: "0.99995" with four
    // decimals gives 9999 + 1 = 10,000.
    return whole * scale + fraction + (roundUp ? 1 : 0);
}

std::optional<int> side(QStringView text)
{
    const std::optional<qint64> value = fixedPoint(text, 0);
    // fixedPoint would accept "640." and round "640.4", so a point is refused here.
    if (!value || *value < 1 || *value > kMaxSide || text.contains(u'.'))
        return std::nullopt;
    return int(*value);
}

} // namespace

std::optional<QSize> ParseBox(QStringView text)
{
    // Splits at the first x; a second one lands in the height and fails there. Hexadecimal sides
    // are therefore impossible: "0x10" reads as width 0.
    const qsizetype x = text.indexOf(u'x', 0, Qt::CaseInsensitive);
    if (x < 0)
        return std::nullopt;
    const std::optional<int> width = side(text.left(x));
    const std::optional<int> height = side(text.mid(x + 1));
    if (!width || !height)
        return std::nullopt;
    return QSize(*width, *height);
}

std::optional<int> ParseSide(QStringView text)
{
    const std::optional<std::int32_t> value = ParseInteger(text);
    if (!value || *value < 1 || *value > kMaxSide)
        return std::nullopt;
    return *value;
}

std::optional<qint64> ParseByteSize(QStringView text)
{
    if (text.size() > 1 && text.endsWith(u'B', Qt::CaseInsensitive))
        text.chop(1);
    constexpr std::array<char16_t, 3> suffixes{u'K', u'M', u'G'};
    qint64 unit = 1;
    for (std::size_t i = 0; i < suffixes.size(); ++i) {
        if (text.endsWith(QChar(suffixes[i]), Qt::CaseInsensitive)) {
            unit = qint64{1} << (10 * (i + 1));
            text.chop(1);
            break;
        }
    }
    constexpr int kDecimals = 6;
    const std::optional<qint64> value = fixedPoint(text, kDecimals);
    if (!value)
        return std::nullopt;
    // value * unit / 10^6, rounded, without overflow: whole and fractional parts apart.
    constexpr qint64 kScale = qint64{1000} * 1000;
    // Compared by division, since multiplying first could overflow.
    if (*value / kScale > kMaxBytes / unit)
        return std::nullopt;
    // "1.5M" is 1,500,000 with unit 1,048,576: the whole part gives 1,048,576, the fraction
    // 524,288, together 1,572,864.
    const qint64 bytes = *value / kScale * unit + (*value % kScale * unit + kScale / 2) / kScale;
    // "0.4" rounds to 0 and is refused, while "0.5" rounds to 1 and passes.
    if (bytes < 1)
        return std::nullopt;
    return bytes;
}

std::optional<qint64> ParsePerCent(QStringView text)
{
    if (text.endsWith(u'%'))
        text.chop(1);
    // The range is left to the caller: 0 and values above 100 pass.
    return fixedPoint(text, 4);
}
