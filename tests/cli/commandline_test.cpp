/*
 * Hands argument lists to ParseCommandLine and checks the result: first its outcome, then the
 * options of a run or the message of a help, version or usage error. The table-driven suites each
 * take one group of options and pair arguments with the fields expected from them; the plain tests
 * cover the stamp, the help, the version and the options that reach the run unchanged. No picture
 * is made for these tests, so a file named as an argument need not exist to be accepted.
 */
#include "cli/commandline.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// Builds the list as QCoreApplication::arguments() would give it, decoded from UTF-8.
ParsedCommandLine parse(const std::vector<const char *> &arguments)
{
    // The first place belongs to the program's name; without it the first real argument would
    // stand there.
    QStringList all{QStringLiteral("corvane-compress")};
    for (const char *argument : arguments)
        all.append(QString::fromUtf8(argument));
    return ParseCommandLine(all);
}

// Names a case by its arguments in tables that have no name field. The quotes keep an empty
// argument or a blank visible, as in "--height" "12 ".
void printArguments(const std::vector<const char *> &arguments, std::ostream *os)
{
    for (const char *argument : arguments)
        *os << '"' << argument << "\" ";
}

struct RunCase
{
    // Only for the test output, so it may be empty.
    const char *name;
    std::vector<const char *> arguments;
    // Filled in braces in the order of the fields: the value of --width, that of --height, the
    // quality, no backup, size kept. Fields after these keep their defaults and are not compared
    // in this suite.
    CompressionJob job;
    QStringList targets;
};

void PrintTo(const RunCase &c, std::ostream *os)
{
    *os << c.name;
}

// The body is empty because the cases share no set-up; the class only ties the parameter type to
// the name of the suite.
class JobOptions : public ::testing::TestWithParam<RunCase>
{};

TEST_P(JobOptions, BuildTheJob)
{
    const ParsedCommandLine parsed = parse(GetParam().arguments);
    // ASSERT, because comparing options after a usage error would only add noise; the parser's
    // message is printed to tell why it refused.
    ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::Run) << parsed.message.toStdString();
    // Compared field by field, so that a failure names the option that went wrong.
    const CompressionJob &job = parsed.options.job;
    const CompressionJob &expected = GetParam().job;
    EXPECT_EQ(job.Height, expected.Height);
    EXPECT_EQ(job.Width, expected.Width);
    EXPECT_EQ(job.Quality, expected.Quality);
    EXPECT_EQ(job.NoBackup, expected.NoBackup);
    EXPECT_EQ(job.KeepSize, expected.KeepSize);
    // No option of this table gives a stamp text, so there must be no stamp at all, not just a
    // disabled one.
    EXPECT_FALSE(parsed.options.stamp.has_value());
    EXPECT_EQ(parsed.options.targets, GetParam().targets);
}

// Numbers may have a leading blank (" 768") and may be hexadecimal (0x50 is 80). After -- nothing
// is read as an option, so "-a.jpg" is a file. Width 0 and height -3 pass here because the size is
// kept; with --stretch the same kind of value is a usage error, as UsageErrors shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobOptions,
    ::testing::Values(
        RunCase{"defaults: those the window starts with",
                {"a.jpg", "pictures"},
                {640, 480, 80, false, true},
                {"a.jpg", "pictures"}},
        RunCase{"every job option, then a file after --",
                {"--stretch", "--no-backup", "--width", "1024", "--height", " 768", "--quality",
                 "0x50", "--", "-a.jpg"},
                {1024, 768, 80, true, false},
                {"-a.jpg"}},
        RunCase{"--keep-size is the default said aloud",
                {"--keep-size", "b.bmp"},
                {640, 480, 80, false, true},
                {"b.bmp"}},
        RunCase{"the quality's bounds",
                {"--quality", "1", "a.jpg"},
                {640, 480, 1, false, true},
                {"a.jpg"}},
        RunCase{"", {"--quality", "100", "a.jpg"}, {640, 480, 100, false, true}, {"a.jpg"}},
        RunCase{"a size kept is only read, whatever its value",
                {"--width", "0", "--height", "-3", "a.jpg"},
                {0, -3, 80, false, true},
                {"a.jpg"}},
        RunCase{"the smallest stretched canvas",
                {"--stretch", "--width", "1", "--height", "1", "a.jpg"},
                {1, 1, 80, false, false},
                {"a.jpg"}}));

struct ReportCase
{
    std::vector<const char *> arguments;
    Verbosity verbosity;
    bool json;
    // Compared as typed; an empty string stands for an option not given.
    const char *filesFrom;
    bool nulSeparated;
    // Only the names given as arguments. Parsing does not read the list, so --files-from alone
    // leaves this empty.
    QStringList targets;
};

void PrintTo(const ReportCase &c, std::ostream *os)
{
    // There is no name field, so the arguments stand for the case.
    printArguments(c.arguments, os);
}

class ReportOptions : public ::testing::TestWithParam<ReportCase>
{};

TEST_P(ReportOptions, AreTakenAsGiven)
{
    const ParsedCommandLine parsed = parse(GetParam().arguments);
    ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::Run) << parsed.message.toStdString();
    EXPECT_EQ(parsed.options.verbosity, GetParam().verbosity);
    EXPECT_EQ(parsed.options.json, GetParam().json);
    EXPECT_EQ(parsed.options.filesFrom, QString::fromUtf8(GetParam().filesFrom));
    EXPECT_EQ(parsed.options.nulSeparated, GetParam().nulSeparated);
    EXPECT_EQ(parsed.options.targets, GetParam().targets);
    // Each option here has something to act on, such as --null beside --files-from, so no warning
    // may appear.
    EXPECT_TRUE(parsed.options.warnings.isEmpty())
        << parsed.options.warnings.join(u'\n').toStdString();
}

// Short options can be joined: -q0 is -q and -0, which gives both Quiet and nulSeparated. A value
// may follow a long option after a blank or after =.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportOptions,
    ::testing::Values(
        ReportCase{{"a.jpg"}, Verbosity::Normal, false, "", false, {"a.jpg"}},
        ReportCase{{"-q", "--json", "a.jpg"}, Verbosity::Quiet, true, "", false, {"a.jpg"}},
        ReportCase{{"--quiet", "a.jpg"}, Verbosity::Quiet, false, "", false, {"a.jpg"}},
        // a list alone is enough; its names come after the arguments
        ReportCase{{"--files-from", "-"}, Verbosity::Normal, false, "-", false, {}},
        ReportCase{{"-q0", "--files-from", "list", "b.bmp"},
                   Verbosity::Quiet,
                   false,
                   "list",
                   true,
                   {"b.bmp"}},
        ReportCase{{"--null", "--files-from=list"}, Verbosity::Normal, false, "list", true, {}}));

struct WriteCase
{
    std::vector<const char *> arguments;
    // Empty when no folder is given, which is why an empty value typed by the user has to be a
    // usage error.
    const char *outputDir;
    bool overwrite;
    bool dryRun;
    bool onlySmaller;
    bool preserveTimes;
};

void PrintTo(const WriteCase &c, std::ostream *os)
{
    printArguments(c.arguments, os);
}

class WriteOptions : public ::testing::TestWithParam<WriteCase>
{};

TEST_P(WriteOptions, AreTakenAsGiven)
{
    const ParsedCommandLine parsed = parse(GetParam().arguments);
    ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::Run) << parsed.message.toStdString();
    // The folder is an option of the command line, while the four switches go into the job itself.
    const CommandLineOptions &options = parsed.options;
    EXPECT_EQ(options.outputDir, QString::fromUtf8(GetParam().outputDir));
    EXPECT_EQ(options.job.Overwrite, GetParam().overwrite);
    EXPECT_EQ(options.job.DryRun, GetParam().dryRun);
    EXPECT_EQ(options.job.OnlySmaller, GetParam().onlySmaller);
    EXPECT_EQ(options.job.PreserveTimes, GetParam().preserveTimes);
    // The same in each case: it shows that the value after -o was not taken for a file as well.
    EXPECT_EQ(options.targets, QStringList{"a.jpg"});
}

// -np is -n and -p together, so dryRun and preserveTimes are both set. In -oout the value is
// joined to the option, and the folder is "out".
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteOptions,
    ::testing::Values(
        WriteCase{{"a.jpg"}, "", false, false, false, false},
        // a folder still to be made is no error
        WriteCase{{"-o", "out/new", "--overwrite", "a.jpg"}, "out/new", true, false, false, false},
        WriteCase{{"--output-dir=/tmp", "a.jpg"}, "/tmp", false, false, false, false},
        WriteCase{{"-np", "--only-smaller", "a.jpg"}, "", false, true, true, true},
        WriteCase{
            {"--dry-run", "--preserve-times", "-oout", "a.jpg"}, "out", false, true, false, true}));

struct MetadataCase
{
    std::vector<const char *> arguments;
    // A set of bits, compared as a whole: KeepXmp | KeepComments also demands that the other kinds
    // are off.
    unsigned kinds;
    // A switch of its own beside the kinds; setting it does not clear a bit of them.
    bool stripLocation;
    const char *error = ""; // a usage error instead
};

void PrintTo(const MetadataCase &c, std::ostream *os)
{
    printArguments(c.arguments, os);
}

class MetadataOptions : public ::testing::TestWithParam<MetadataCase>
{};

TEST_P(MetadataOptions, ChooseWhatIsCarriedOver)
{
    // A copy, since the parameter is const and a target still has to be added: without one,
    // parsing would end in "no FILE or FOLDER given".
    std::vector<const char *> arguments = GetParam().arguments;
    arguments.push_back("a.jpg");
    const ParsedCommandLine parsed = parse(arguments);
    // Looks at the first character: an empty error text means that a run is expected.
    if (*GetParam().error) {
        EXPECT_EQ(parsed.outcome, ParsedCommandLine::Outcome::UsageError);
        EXPECT_EQ(parsed.message, QString::fromUtf8(GetParam().error));
        // After a usage error there is no job to compare.
        return;
    }
    ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::Run) << parsed.message.toStdString();
    EXPECT_EQ(parsed.options.job.KeepMetadata, GetParam().kinds);
    EXPECT_EQ(parsed.options.job.StripLocation, GetParam().stripLocation);
}

// --strip-all leaves the ICC profile, so it takes --strip-icc as well to get to 0. --strip-icc
// also takes its kind out of a --keep list: exif, iptc and icc become KeepExif | KeepIptc. An
// empty list keeps nothing. Names are read in either case and with a blank after the comma. --keep
// with --strip-all is refused even for icc, the one kind that --strip-all leaves.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetadataOptions,
    ::testing::Values(
        MetadataCase{{}, KeepAllMetadata, false},
        MetadataCase{{"--strip-location"}, KeepAllMetadata, true},
        MetadataCase{{"--strip-all"}, KeepIcc, false},
        MetadataCase{{"--strip-all", "--strip-icc", "--strip-location"}, 0, true},
        MetadataCase{{"--strip-icc"}, KeepAllMetadata & ~KeepIcc, false},
        MetadataCase{{"--keep", "xmp,com"}, KeepXmp | KeepComments, false},
        MetadataCase{{"--keep=exif,iptc,icc", "--strip-icc"}, KeepExif | KeepIptc, false},
        MetadataCase{{"--keep", ""}, 0, false},
        MetadataCase{
            {"--keep", "exif,gps"}, 0, false, "--keep: 'gps' is none of exif, xmp, iptc, icc, com"},
        MetadataCase{{"--keep", "EXIF, Xmp"}, KeepExif | KeepXmp, false},
        MetadataCase{{"--keep", "icc", "--strip-all"},
                     0,
                     false,
                     "--keep and --strip-all cannot be used together"}));

struct WarningCase
{
    std::vector<const char *> arguments;
    const char *warning; // empty: none
};

void PrintTo(const WarningCase &c, std::ostream *os)
{
    printArguments(c.arguments, os);
}

class OptionWarnings : public ::testing::TestWithParam<WarningCase>
{};

// An option without effect does not stop the run: the outcome is still Run, and the text is found
// among the warnings.
TEST_P(OptionWarnings, NameWhatHasNoEffect)
{
    const ParsedCommandLine parsed = parse(GetParam().arguments);
    ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::Run) << parsed.message.toStdString();
    const QString expected = QString::fromUtf8(GetParam().warning);
    // An empty text has to become an empty list, since a list holding one empty string would not
    // be equal to it. Comparing whole lists also rules out a second warning.
    EXPECT_EQ(parsed.options.warnings, expected.isEmpty() ? QStringList() : QStringList{expected});
}

// Each warning has to do with a missing partner: --stretch for the sizes, --stamp-text for the
// other stamp options, --files-from for --null, --output-dir for --overwrite. Once the partner is
// given, as in the two cases with an empty text, the warning is gone.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionWarnings,
    ::testing::Values(
        WarningCase{{"--width", "800", "a.jpg"},
                    "--width and --height have no effect without --stretch: each picture keeps "
                    "its size"},
        WarningCase{{"--keep-size", "--height", "600", "a.jpg"},
                    "--width and --height have no effect without --stretch: each picture keeps "
                    "its size"},
        WarningCase{{"--stretch", "--width", "800", "a.jpg"}, ""},
        WarningCase{{"--stamp-size", "30", "a.jpg"},
                    "the --stamp options have no effect without --stamp-text"},
        WarningCase{{"--stamp-text", "x", "--stamp-size", "30", "a.jpg"}, ""},
        WarningCase{{"-0", "a.jpg"}, "--null has no effect without --files-from"},
        WarningCase{{"--overwrite", "a.jpg"}, "--overwrite has no effect without --output-dir"}));

// The version itself is left open; only the name before it and the line end after it are fixed. -V
// has to give the very same message.
TEST(CommandLine, VersionNamesTheProgram)
{
    const ParsedCommandLine parsed = parse({"--version"});
    ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::Version);
    EXPECT_TRUE(parsed.message.startsWith("corvane-compress ")) << parsed.message.toStdString();
    EXPECT_TRUE(parsed.message.endsWith('\n'));
    EXPECT_EQ(parse({"-V"}).message, parsed.message);
}

// The text keeps its leading blank, while the numbers are read as in the job options: 0x10 is 16.
// The size may be negative. The y that is not given is 0.
TEST(CommandLine, StampTextTurnsTheStampOn)
{
    const ParsedCommandLine parsed =
        parse({"--stamp-text", " 水印", "--stamp-x", "0x10", "--stamp-size", "-30", "--stamp-color",
               "#00ff80", "a.jpg"});
    ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::Run) << parsed.message.toStdString();
    // ASSERT again, because the next line dereferences the optional.
    ASSERT_TRUE(parsed.options.stamp.has_value());
    const TextStamp &stamp = *parsed.options.stamp;
    EXPECT_TRUE(stamp.enabled);
    EXPECT_EQ(stamp.text, " 水印");
    EXPECT_EQ(stamp.x, 16);
    EXPECT_EQ(stamp.y, 0);
    EXPECT_EQ(stamp.size, -30);
    // The digits are read in pairs: 00 is 0, ff is 255 and 80 is 128.
    EXPECT_EQ(stamp.colour, qRgb(0, 255, 128));
    EXPECT_EQ(stamp.dpi, 96);
}

// With the text alone the stamp is still complete, and the colour is the one of "#ff0000".
TEST(CommandLine, StampDefaultsToRed)
{
    const ParsedCommandLine parsed = parse({"--stamp-text", "x", "a.jpg"});
    ASSERT_TRUE(parsed.options.stamp.has_value());
    EXPECT_EQ(parsed.options.stamp->colour, qRgb(255, 0, 0));
}

// Looks for each name somewhere in the help text. The list is kept by hand, so a new option is
// checked only once it has been added here.
TEST(CommandLine, HelpNamesEveryOption)
{
    const ParsedCommandLine parsed = parse({"--help"});
    ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::Help);
    for (const char *option : {"--width",
                               "--height",
                               "--quality",
                               "--no-backup",
                               "--keep-size",
                               "--stretch",
                               "--stamp-text",
                               "--stamp-x",
                               "--stamp-y",
                               "--stamp-size",
                               "--stamp-color",
                               "--files-from",
                               "--null",
                               "--quiet",
                               "--json",
                               "--version",
                               "--output-dir",
                               "--overwrite",
                               "--dry-run",
                               "--only-smaller",
                               "--preserve-times",
                               "--shard",
                               "--skip-existing",
                               "--json-file",
                               "-V,",
                               "--no-preserve-root",
                               "Exit status"})
        EXPECT_TRUE(parsed.message.contains(QLatin1String(option))) << option;
}

// Looks at the flag alone, which is on until the option turns it off.
TEST(CommandLine, TheRootFolderIsRefusedUnlessNoPreserveRoot)
{
    EXPECT_TRUE(parse({"a"}).options.preserveRoot);
    EXPECT_FALSE(parse({"--no-preserve-root", "a"}).options.preserveRoot);
}

// The index stays as typed, counted from 1: 2/7 gives index 2 of 7, not 1. The output folder is
// there because --skip-existing is a usage error without it.
TEST(CommandLine, ShardAndResumeOptionsReachTheRun)
{
    const ParsedCommandLine parsed =
        parse({"--shard", "2/7", "--skip-existing", "-o", "out", "--json-file", "r.json", "a"});
    ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::Run) << parsed.message.toStdString();
    EXPECT_EQ(parsed.options.shard.index, 2);
    EXPECT_EQ(parsed.options.shard.count, 7);
    EXPECT_TRUE(parsed.options.job.SkipExisting);
    EXPECT_EQ(parsed.options.jsonFile, "r.json");
}

struct UsageCase
{
    std::vector<const char *> arguments;
    // The whole message, so a change to its wording has to be made here too.
    const char *message;
};

void PrintTo(const UsageCase &c, std::ostream *os)
{
    printArguments(c.arguments, os);
}

class UsageErrors : public ::testing::TestWithParam<UsageCase>
{};

// Both checks are EXPECTs, so a case with the wrong outcome still shows the message it got.
TEST_P(UsageErrors, SayWhatIsWrong)
{
    const ParsedCommandLine parsed = parse(GetParam().arguments);
    EXPECT_EQ(parsed.outcome, ParsedCommandLine::Outcome::UsageError);
    EXPECT_EQ(parsed.message, QString::fromUtf8(GetParam().message));
}

// A value that cannot be read is quoted as typed, while a number that was read but lies out of
// range is shown in decimal: 0x150 is 256 + 80 = 336. 2147483648 is one more than a 32-bit int
// holds, so it counts as unreadable. A blank may stand before a number but not after it, and not
// at all in --shard. The bounds differ: --scale takes 10000 itself, --min-gain stops below 100.
// /dev/null exists but is no folder, unlike a folder still to be made, which is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrors,
    ::testing::Values(
        UsageCase{{}, "no FILE or FOLDER given"},
        UsageCase{{"--no-backup"}, "no FILE or FOLDER given"},
        UsageCase{{"--bogus", "a.jpg"}, "Unknown option 'bogus'."},
        UsageCase{{"a.jpg", "--width"}, "Missing value after '--width'."},
        UsageCase{{"--keep-size", "--stretch", "a.jpg"},
                  "--keep-size and --stretch cannot be used together"},
        UsageCase{{"--fit", "0x0", "a.jpg"}, "--fit: '0x0' is not a size WxH of 1 to 65500 pixels"},
        UsageCase{{"--fit", "1280", "a.jpg"},
                  "--fit: '1280' is not a size WxH of 1 to 65500 pixels"},
        UsageCase{{"--long-edge", "-5", "a.jpg"},
                  "--long-edge: '-5' is not a side of 1 to 65500 pixels"},
        UsageCase{{"--width-only", "65501", "a.jpg"},
                  "--width-only: '65501' is not a side of 1 to 65500 pixels"},
        UsageCase{{"--scale", "0", "a.jpg"},
                  "--scale: '0' is not a per cent above 0 and up to 10000"},
        UsageCase{{"--scale", "10000.01", "a.jpg"},
                  "--scale: '10000.01' is not a per cent above 0 and up to 10000"},
        UsageCase{{"--max-size", "0", "a.jpg"},
                  "--max-size: '0' is not a size in bytes above 0 (200K, 1.5M)"},
        UsageCase{{"--max-size", "1X", "a.jpg"},
                  "--max-size: '1X' is not a size in bytes above 0 (200K, 1.5M)"},
        UsageCase{{"--min-gain", "101", "a.jpg"},
                  "--min-gain: '101' is not a per cent from 0 to below 100"},
        UsageCase{{"--min-gain", "100", "a.jpg"},
                  "--min-gain: '100' is not a per cent from 0 to below 100"},
        UsageCase{{"--fit", "10x10", "--scale", "50", "a.jpg"},
                  "--fit and --scale cannot be used together"},
        UsageCase{{"--long-edge", "9", "--short-edge", "9", "a.jpg"},
                  "--long-edge and --short-edge cannot be used together"},
        UsageCase{{"--stretch", "--long-edge", "9", "a.jpg"},
                  "--stretch and --long-edge cannot be used together"},
        UsageCase{{"--keep-size", "--height-only", "9", "a.jpg"},
                  "--keep-size and --height-only cannot be used together"},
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
                  "--stamp-color: '#12345g' is not a colour of the form #RRGGBB"},
        // the window reads any number; here a quality the encoder would wrap is refused
        UsageCase{{"--quality", "-5", "a.jpg"}, "--quality: -5 is outside 1 to 100"},
        UsageCase{{"--quality", "0", "a.jpg"}, "--quality: 0 is outside 1 to 100"},
        UsageCase{{"--quality", "101", "a.jpg"}, "--quality: 101 is outside 1 to 100"},
        UsageCase{{"--quality", "0x150", "a.jpg"}, "--quality: 336 is outside 1 to 100"},
        UsageCase{{"--stretch", "--width", "0", "a.jpg"}, "--width: 0 is outside 1 to 2147483647"},
        UsageCase{{"--stretch", "--height", "-480", "a.jpg"},
                  "--height: -480 is outside 1 to 2147483647"},
        UsageCase{{"-qx", "a.jpg"}, "Unknown option 'x'."},
        UsageCase{{"--files-from"}, "Missing value after '--files-from'."},
        UsageCase{{"-o", "/dev/null", "a.jpg"}, "--output-dir: '/dev/null' is not a folder"},
        UsageCase{{"--output-dir=", "a.jpg"}, "--output-dir: '' is not a folder"},
        UsageCase{{"--shard", "0/3", "a.jpg"},
                  "--shard: '0/3' is not of the form I/N with 1 <= I <= N"},
        UsageCase{{"--shard", "4/3", "a.jpg"},
                  "--shard: '4/3' is not of the form I/N with 1 <= I <= N"},
        UsageCase{{"--shard", "1/0", "a.jpg"},
                  "--shard: '1/0' is not of the form I/N with 1 <= I <= N"},
        UsageCase{{"--shard", "1/-3", "a.jpg"},
                  "--shard: '1/-3' is not of the form I/N with 1 <= I <= N"},
        UsageCase{{"--shard", "2", "a.jpg"},
                  "--shard: '2' is not of the form I/N with 1 <= I <= N"},
        UsageCase{{"--shard", " 1/2", "a.jpg"},
                  "--shard: ' 1/2' is not of the form I/N with 1 <= I <= N"},
        UsageCase{{"--skip-existing", "a.jpg"}, "--skip-existing needs --output-dir"},
        UsageCase{{"--json-file=", "a.jpg"}, "--json-file: no file name given"},
        UsageCase{{"a.jpg", "-"}, "- (standard input) must be the only FILE"},
        UsageCase{{"--files-from", "list", "-"}, "- (standard input) must be the only FILE"},
        UsageCase{{"-o", "out", "-"}, "--output-dir cannot be used with - (standard input)"},
        UsageCase{{"--json", "-"}, "--json cannot be used with - (standard input)"},
        UsageCase{{"-n", "-"}, "--dry-run cannot be used with - (standard input)"}));

} // namespace
