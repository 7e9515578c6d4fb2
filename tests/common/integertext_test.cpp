/*
 * Pins down which texts and doubles are accepted as 32-bit integers. ParseInteger answers a bad
 * text with nullopt, while StrToInt and NumberToInt must throw ConversionError. TrimBlanks is
 * tested separately, for blanks at both ends.
 */
#include "common/error.h"
#include "common/integertext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct IntegerCase
{
    const char *text;
    std::optional<std::int32_t> expected;
};

void PrintTo(const IntegerCase &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

class ParseIntegerTest : public testing::TestWithParam<IntegerCase>
{};

TEST_P(ParseIntegerTest, ReadsOrRefuses)
{
    EXPECT_EQ(ParseInteger(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

// Hexadecimal digits may fill all 32 bits and wrap to negative: 0xFFFFFFFF is -1, while decimal
// 2147483648 is refused. The sign comes before the prefix, so -$10 is -16. Leading blanks are
// skipped, but a trailing one makes the text invalid.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseIntegerTest,
    testing::Values(IntegerCase{"480", 480}, IntegerCase{"+7", 7}, IntegerCase{"-5", -5},
                    IntegerCase{"007", 7}, IntegerCase{"  12", 12}, IntegerCase{"\t12", 12},
                    IntegerCase{"0x1E0", 480}, IntegerCase{"0X1e0", 480}, IntegerCase{"$1E0", 480},
                    IntegerCase{"x10", 16}, IntegerCase{"X10", 16}, IntegerCase{"-$10", -16},
                    IntegerCase{"0xFFFFFFFF", -1}, IntegerCase{"0x80000000", INT32_MIN},
                    IntegerCase{"2147483647", INT32_MAX}, IntegerCase{"-2147483648", INT32_MIN},
                    IntegerCase{"2147483648", std::nullopt},
                    IntegerCase{"-2147483649", std::nullopt},
                    IntegerCase{"0x100000000", std::nullopt}, IntegerCase{"", std::nullopt},
                    IntegerCase{"-", std::nullopt}, IntegerCase{"0x", std::nullopt},
                    IntegerCase{"$", std::nullopt}, IntegerCase{"12.5", std::nullopt},
                    IntegerCase{"1,024", std::nullopt}, IntegerCase{"12 ", std::nullopt},
                    IntegerCase{"abc", std::nullopt}, IntegerCase{"1e3", std::nullopt},
                    IntegerCase{"0xG", std::nullopt},
                    IntegerCase{"99999999999999999999", std::nullopt}));

TEST(StrToIntTest, NamesTheTextInItsError)
{
    EXPECT_EQ(StrToInt(QStringLiteral(" 42")), 42);
    try {
        StrToInt(QStringLiteral("12.5"));
        // Reached only when StrToInt returns; without it, a missing exception would pass
        // unnoticed.
        FAIL() << "no error";
    } catch (const ConversionError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'12.5' is not a valid integer value"));
    }
}

TEST(NumberToIntTest, TakesOnlyWholeNumbersInRange)
{
    EXPECT_EQ(NumberToInt(20), 20);
    EXPECT_EQ(NumberToInt(-3), -3);
    EXPECT_EQ(NumberToInt(2147483647.0), INT32_MAX);
    // 2147483648.0 is exactly one above INT32_MAX and a double holds it without rounding, so the
    // limit itself is tested. NaN compares false with everything, so it slips past a check that
    // only rejects values below or above the range.
    for (double bad :
         {20.5, 0.1, 2147483648.0, 1e20, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(NumberToInt(bad), ConversionError) << bad;
}

TEST(TrimBlanksTest, RemovesControlCodesAndSpacesAtBothEnds)
{
    EXPECT_EQ(TrimBlanks(QStringLiteral("\t  a b \r\n")), QStringLiteral("a b"));
    // A null QString equals an empty one, so either result passes.
    EXPECT_EQ(TrimBlanks(QStringLiteral("   ")), QString());
}

} // namespace
