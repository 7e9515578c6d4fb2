#include "cli/commandline.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

ParsedCommandLine parse(const std::vector<const char *> &arguments)
{
    QStringList all{QStringLiteral("corvane-compress")};
    for (const char *argument : arguments)
        all.append(QString::fromUtf8(argument));
    return ParseCommandLine(all);
}

struct RunCase
{
    const char *name;
    std::vector<const char *> arguments;
    BatchInputs inputs;
    QStringList targets;
};

void PrintTo(const RunCase &c, std::ostream *os)
{
    *os << c.name;
}

class JobOptions : public ::testing::TestWithParam<RunCase>
{};

TEST_P(JobOptions, KeepTheirTextsForTheBatch)
{
    const ParsedCommandLine parsed = parse(GetParam().arguments);
    ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::Run) << parsed.message.toStdString();
    const BatchInputs &inputs = parsed.options.inputs;
    const BatchInputs &expected = GetParam().inputs;
    EXPECT_EQ(inputs.heightText, expected.heightText);
    EXPECT_EQ(inputs.widthText, expected.widthText);
    EXPECT_EQ(inputs.qualityText, expected.qualityText);
    EXPECT_EQ(inputs.backupTicked, expected.backupTicked);
    EXPECT_EQ(inputs.keepSizeTicked, expected.keepSizeTicked);
    EXPECT_FALSE(parsed.options.stamp.has_value());
    EXPECT_EQ(parsed.options.targets, GetParam().targets);
}

INSTANTIATE_TEST_SUITE_P(Cases, JobOptions,
                         ::testing::Values(RunCase{"defaults: those the window starts with",
                                                   {"a.jpg", "pictures"},
                                                   {"480", "640", "80", true, true},
                                                   {"a.jpg", "pictures"}},
                                           RunCase{"every job option, then a file after --",
                                                   {"--stretch", "--no-backup", "--width", "1024",
                                                    "--height", " 768", "--quality", "0x50", "--",
                                                    "-a.jpg"},
                                                   {" 768", "1024", "0x50", false, false},
                                                   {"-a.jpg"}},
                                           RunCase{"--keep-size is the default said aloud",
                                                   {"--keep-size", "b.bmp"},
                                                   {"480", "640", "80", true, true},
                                                   {"b.bmp"}}));

TEST(CommandLine, StampTextTurnsTheStampOn)
{
    const ParsedCommandLine parsed =
        parse({"--stamp-text", " 水印", "--stamp-x", "0x10", "--stamp-size", "-30", "--stamp-color",
               "#00ff80", "a.jpg"});
    ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::Run) << parsed.message.toStdString();
    ASSERT_TRUE(parsed.options.stamp.has_value());
    const TextStamp &stamp = *parsed.options.stamp;
    EXPECT_TRUE(stamp.enabled);
    EXPECT_EQ(stamp.text, " 水印");
    EXPECT_EQ(stamp.x, 16);
    EXPECT_EQ(stamp.y, 0);
    EXPECT_EQ(stamp.size, -30);
    EXPECT_EQ(stamp.colour, QColor(0, 255, 128));
    EXPECT_EQ(stamp.dpi, 96);
}

TEST(CommandLine, StampDefaultsToRed)
{
    const ParsedCommandLine parsed = parse({"--stamp-text", "x", "a.jpg"});
    ASSERT_TRUE(parsed.options.stamp.has_value());
    EXPECT_EQ(parsed.options.stamp->colour, QColor(Qt::red));
}

TEST(CommandLine, HelpNamesEveryOption)
{
    const ParsedCommandLine parsed = parse({"--help"});
    ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::Help);
    for (const char *option :
         {"--width", "--height", "--quality", "--no-backup", "--keep-size", "--stretch",
          "--stamp-text", "--stamp-x", "--stamp-y", "--stamp-size", "--stamp-color", "Exit status"})
        EXPECT_TRUE(parsed.message.contains(QLatin1String(option))) << option;
}

struct UsageCase
{
    std::vector<const char *> arguments;
    const char *message;
};

void PrintTo(const UsageCase &c, std::ostream *os)
{
    for (const char *argument : c.arguments)
        *os << '"' << argument << "\" ";
}

class UsageErrors : public ::testing::TestWithParam<UsageCase>
{};

TEST_P(UsageErrors, SayWhatIsWrong)
{
    const ParsedCommandLine parsed = parse(GetParam().arguments);
    EXPECT_EQ(parsed.outcome, ParsedCommandLine::Outcome::UsageError);
    EXPECT_EQ(parsed.message, QString::fromUtf8(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrors,
    ::testing::Values(
        UsageCase{{}, "no FILE or FOLDER given"},
        UsageCase{{"--no-backup"}, "no FILE or FOLDER given"},
        UsageCase{{"--bogus", "a.jpg"}, "Unknown option 'bogus'."},
        UsageCase{{"a.jpg", "--width"}, "Missing value after '--width'."},
        UsageCase{{"--keep-size", "--stretch", "a.jpg"},
                  "--keep-size and --stretch cannot be used together"},
        UsageCase{{"--width", "12.5", "a.jpg"}, "--width: '12.5' is not a valid integer value"},
        UsageCase{{"--quality", "1,024", "a.jpg"},
                  "--quality: '1,024' is not a valid integer value"},
        UsageCase{{"--height", "12 ", "a.jpg"}, "--height: '12 ' is not a valid integer value"},
        UsageCase{{"--height", "2147483648", "a.jpg"},
                  "--height: '2147483648' is not a valid integer value"},
        UsageCase{{"--stamp-size", "big", "a.jpg"},
                  "--stamp-size: 'big' is not a valid integer value"},
        UsageCase{{"--stamp-y", "inf", "a.jpg"}, "--stamp-y: 'inf' is not a valid integer value"},
        // the stamp is placed in whole pixels: a fraction would fail every file at the stamp
        UsageCase{{"--stamp-x", "3.5", "a.jpg"}, "--stamp-x: '3.5' is not a valid integer value"},
        UsageCase{{"--stamp-color", "red", "a.jpg"},
                  "--stamp-color: 'red' is not a colour of the form #RRGGBB"},
        UsageCase{{"--stamp-color", "#12345g", "a.jpg"},
                  "--stamp-color: '#12345g' is not a colour of the form #RRGGBB"}));

} // namespace
