/*
 * Tests how size texts and the resize, size limit and coding options of the command line are read.
 * Two tables of text and expected value go straight to ParseByteSize and ParsePerCent, where an
 * empty optional means the text must be refused. The option tests instead go through parse(),
 * which frames the arguments as a whole command line, and then look at the job inside the returned
 * options.
 */
#include "cli/commandline.h"
#include "cli/sizevalues.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

template<typename Value>
struct ValueCase
{
    const char *text;
    // std::nullopt demands a refusal, which is not the same as 0: "0" is a valid percentage but no
    // valid byte size.
    std::optional<Value> expected;
};

// GoogleTest finds this overload through the namespace of ValueCase, so the two must stay
// together. Without it a failing case would be shown as raw bytes.
template<typename Value>
void PrintTo(const ValueCase<Value> &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

using ByteCase = ValueCase<qint64>;
class ByteSizeTest : public testing::TestWithParam<ByteCase>
{};

TEST_P(ByteSizeTest, ReadsOrRefuses)
{
    EXPECT_EQ(ParseByteSize(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

// Units are powers of 1024, so 1.5M is 1.5 * 1048576 = 1572864. Fractions of a byte round to the
// nearest: 1.4 gives 1, 1.5 gives 2, and 0.001K (1.024) gives 1. 0.0001K is about 0.1 byte, rounds
// to 0 and is refused like a plain 0. 1000000G still fits into qint64, while 999999999999G does
// not.
INSTANTIATE_TEST_SUITE_P(
    Table, ByteSizeTest,
    testing::Values(ByteCase{"200K", 204800}, ByteCase{"200k", 204800}, ByteCase{"200KB", 204800},
                    ByteCase{"1.5M", 1572864}, ByteCase{"1G", qint64{1} << 30},
                    ByteCase{"300000", 300000}, ByteCase{"1", 1}, ByteCase{"0.5K", 512},
                    ByteCase{".5K", 512}, ByteCase{"0.0001K", std::nullopt}, ByteCase{"0.001K", 1},
                    ByteCase{"1.4", 1}, ByteCase{"1.5", 2}, ByteCase{"0", std::nullopt},
                    ByteCase{"0K", std::nullopt}, ByteCase{"1X", std::nullopt},
                    ByteCase{"-1K", std::nullopt}, ByteCase{"", std::nullopt},
                    ByteCase{"K", std::nullopt}, ByteCase{"B", std::nullopt},
                    ByteCase{".", std::nullopt}, ByteCase{"1.2.3", std::nullopt},
                    ByteCase{" 1K", std::nullopt}, ByteCase{"1e3", std::nullopt},
                    ByteCase{"999999999999G", std::nullopt},
                    ByteCase{"1000000G", qint64{1000000} << 30}));

using PerCentCase = ValueCase<qint64>;
// ByteCase and PerCentCase are the same type; the separate fixtures are what keeps the two tables
// apart.
class PerCentTest : public testing::TestWithParam<PerCentCase>
{};

TEST_P(PerCentTest, ReadsTenThousandths)
{
    EXPECT_EQ(ParsePerCent(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PerCentTest,
                         testing::Values(PerCentCase{"50", 500000}, PerCentCase{"12.5%", 125000},
                                         PerCentCase{"0", 0}, PerCentCase{"2", 20000},
                                         PerCentCase{"33.33333", 333333}, PerCentCase{"0.00005", 1},
                                         PerCentCase{"%", std::nullopt},
                                         PerCentCase{"-2", std::nullopt},
                                         PerCentCase{"2 %", std::nullopt},
                                         PerCentCase{"1e2", std::nullopt}));

TEST(BoxTest, ReadsTwoSidesWithinTheEncoderLimit)
{
    EXPECT_EQ(ParseBox(u"1280x960"), QSize(1280, 960));
    EXPECT_EQ(ParseBox(u"1X65500"), QSize(1, 65500));
    // Both sides must lie in 1 to 65500 and be plain whole numbers; spaces are not trimmed.
    for (const char16_t *bad : {u"0x0", u"0x10", u"10x0", u"65501x10", u"x10", u"10x", u"10",
                                u"10x10x10", u"-10x10", u"1.5x10", u" 10x10", u"10 x 10"})
        EXPECT_EQ(ParseBox(bad), std::nullopt) << QString::fromUtf16(bad).toStdString();
}

// Puts a program name in front and a picture behind the arguments, so a case lists just its
// options. An option that takes a value must bring it along, or a.jpg would stand in its place.
ParsedCommandLine parse(const std::vector<const char *> &arguments)
{
    QStringList all{QStringLiteral("corvane-compress")};
    for (const char *argument : arguments)
        all.append(QString::fromUtf8(argument));
    all.append(QStringLiteral("a.jpg"));
    return ParseCommandLine(all);
}

void printArguments(const std::vector<const char *> &arguments, std::ostream *os)
{
    for (const char *argument : arguments)
        *os << '"' << argument << "\" ";
}

struct SizeCase
{
    std::vector<const char *> arguments;
    ProportionalSize::Mode mode;
    // {} is a default QSize, which is -1 by -1 and not 0 by 0. Modes other than Fit must leave it
    // like that.
    QSize box;
    int length;
    qint64 scaleMillionths;
    bool noEnlarge;
};

void PrintTo(const SizeCase &c, std::ostream *os)
{
    printArguments(c.arguments, os);
}

class SizeOptions : public testing::TestWithParam<SizeCase>
{};

TEST_P(SizeOptions, SetTheProportionalSize)
{
    const ParsedCommandLine parsed = parse(GetParam().arguments);
    // Stops here on a parse error, with the parser's message, before options that mean nothing are
    // compared.
    ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::Run) << parsed.message.toStdString();
    const ProportionalSize &size = parsed.options.job.Resize;
    EXPECT_EQ(size.mode, GetParam().mode);
    EXPECT_EQ(size.box, GetParam().box);
    EXPECT_EQ(size.length, GetParam().length);
    EXPECT_EQ(size.scaleMillionths, GetParam().scaleMillionths);
    EXPECT_EQ(size.noEnlarge, GetParam().noEnlarge);
}

using Mode = ProportionalSize::Mode;
// Each mode fills its own field and leaves the others at their defaults. 0x100 shows that lengths
// may be hexadecimal (256), and 10000% is exactly the largest scale accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeOptions,
    testing::Values(
        SizeCase{{}, Mode::None, {}, 0, 0, false},
        SizeCase{{"--fit", "1280x960"}, Mode::Fit, {1280, 960}, 0, 0, false},
        SizeCase{{"--long-edge", "1280", "--no-enlarge"}, Mode::LongEdge, {}, 1280, 0, true},
        SizeCase{{"--short-edge", "0x100"}, Mode::ShortEdge, {}, 256, 0, false},
        SizeCase{{"--width-only", "800"}, Mode::Width, {}, 800, 0, false},
        SizeCase{{"--height-only", "600"}, Mode::Height, {}, 600, 0, false},
        SizeCase{{"--scale", "12.5"}, Mode::Scale, {}, 0, 125000, false},
        SizeCase{{"--scale", "10000%"}, Mode::Scale, {}, 0, kMaxScaleMillionths, false}));

// A plain TEST may share the name SizeOptions with the fixture, because the parameterized suite is
// registered as Cases/SizeOptions.
TEST(SizeOptions, LimitAndCodingOptionsFillTheJob)
{
    const ParsedCommandLine none = parse({});
    ASSERT_EQ(none.outcome, ParsedCommandLine::Outcome::Run);
    EXPECT_EQ(none.options.job.MaxBytes, 0);
    EXPECT_EQ(none.options.job.MinGain, 0);
    EXPECT_FALSE(none.options.job.OnlySmaller);
    EXPECT_FALSE(none.options.job.Optimize);
    EXPECT_FALSE(none.options.job.Progressive);

    const ParsedCommandLine all =
        parse({"--max-size", "1.5M", "--min-gain", "2.5", "--optimize", "--progressive"});
    ASSERT_EQ(all.outcome, ParsedCommandLine::Outcome::Run) << all.message.toStdString();
    EXPECT_EQ(all.options.job.MaxBytes, 1572864);
    // The gain stays a percentage in floating point, unlike the scale, which is held in
    // millionths.
    EXPECT_DOUBLE_EQ(all.options.job.MinGain, 2.5);
    EXPECT_TRUE(all.options.job.OnlySmaller); // implied by the gain
    EXPECT_TRUE(all.options.job.Optimize);
    EXPECT_TRUE(all.options.job.Progressive);
}

TEST(SizeOptions, NoEnlargeAloneIsWarnedAbout)
{
    const ParsedCommandLine parsed = parse({"--no-enlarge"});
    ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::Run);
    // Must be an assertion, since the next line reads the first warning.
    ASSERT_EQ(parsed.options.warnings.size(), 1);
    EXPECT_TRUE(parsed.options.warnings[0].startsWith(QStringLiteral("--no-enlarge")));
}

TEST(SizeOptions, HelpNamesThem)
{
    const ParsedCommandLine parsed = ParseCommandLine({QStringLiteral("x"), QStringLiteral("-h")});
    for (const char *option : {"--fit WxH", "--long-edge N", "--short-edge N", "--width-only W",
                               "--height-only H", "--scale P", "--no-enlarge", "--max-size SIZE",
                               "--min-gain P", "--optimize", "--progressive"})
        EXPECT_TRUE(parsed.message.contains(QLatin1String(option))) << option;
}

} // namespace
