/*
 * Checks the compress program from outside, by its exit code, standard output, standard error and
 * the files it leaves behind. A test builds pictures or junk files through the CompressProgram
 * fixture, starts the program with run(), runWithBytes() or runOnTerminal(), and compares what
 * came back. Log lines are expected on standard output, in Chinese whatever the locale, while
 * failures, warnings and the closing summary belong on standard error. The exit codes expected
 * here are 0 for success, 1 when a file failed and 2 for a usage error. Parameterised suites cover
 * the usage errors, failure reasons, locales and help languages.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "common/filename.h"
#include "tests/cli/compressprogram.h"
#include "tests/common/tempfolder.h"

#include <QBuffer>

#include <dirent.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A Latin-1 name, a GBK name (中文) and a real U+FFFD, which the first two must never become.
struct ForeignName
{
    // Raw bytes as the file system stores them; a std::string keeps a lone 0xE9, which is not
    // valid UTF-8, without any conversion.
    std::string name;
    QByteArray original;
    // Different for each of the three files, so a result written under the wrong name shows up as
    // a wrong size.
    QSize size;
};

std::vector<ForeignName> foreignNames()
{
    // 0xEF 0xBF 0xBD is U+FFFD in UTF-8. Once undecodable bytes are shown as U+FFFD, the first and
    // third names look the same on screen, although they are two files on disk.
    return {{"caf\xE9.jpg", encoded({16, 12}, "JPEG"), {16, 12}},
            {"\xD6\xD0\xCE\xC4.bmp", encoded({18, 10}, "BMP"), {18, 10}},
            {"caf\xEF\xBF\xBD.jpg", encoded({20, 14}, "JPEG"), {20, 14}}};
}

// Compressed as itself: a JPEG of its own size, and its backup its own original bytes.
void expectCompressedAsItself(const QByteArray &now, const QByteArray &backup,
                              const ForeignName &file)
{
    // JPEG is asked for whatever the name says, so the file called .bmp must hold JPEG data by now
    // too.
    QImage result;
    EXPECT_TRUE(result.loadFromData(now, "JPEG")) << file.name;
    EXPECT_EQ(result.size(), file.size) << file.name;
    EXPECT_EQ(backup, file.original) << file.name;
}

// The files are created in another order than the one expected, so the log must follow the
// arguments and the program's own folder scan.
TEST_F(CompressProgram, FilesAndFoldersAreCompressedInArgumentOrder)
{
    picture("one.jpg", "JPEG");
    picture("tree/b.bmp", "BMP");
    picture("tree/a.jpg", "JPEG");
    picture("tree/sub/c.JPG", "JPEG");

    const Outcome outcome = run({path("one.jpg"), path("tree")});

    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    // Within the folder the JPEG names come first, those of subfolders included, and the bitmap
    // last: a.jpg, sub/c.JPG, b.bmp. The upper-case .JPG counts as a JPEG name.
    EXPECT_EQ(outcome.lines, QStringList{"准备压缩"} + succeeded(path("one.jpg")) +
                                 succeeded(path("tree/a.jpg")) + succeeded(path("tree/sub/c.JPG")) +
                                 succeeded(path("tree/b.bmp")) +
                                 QStringList{"成功：4个；失败：0未处理：0"});
    // An assertion rather than an expectation, because first() on an empty list would abort the
    // test program.
    ASSERT_EQ(outcome.errorLines().size(), 1) << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errorLines().first().startsWith("4 files, ")) << "only the summary";
    EXPECT_TRUE(bytes("tree/b.bmp").startsWith("\xFF\xD8\xFF")) << "the bitmap now holds JPEG data";
    EXPECT_TRUE(bytes("tree/b.bmp.bak").startsWith("BM")) << "backups are on by default";
}

// The good file stands last, which proves that the run goes on after an empty file and a missing
// one.
TEST_F(CompressProgram, AnyFailedFileExitsOne)
{
    file("empty.jpg", {});
    picture("good.jpg", "JPEG");

    const Outcome outcome =
        run({"--no-backup", path("empty.jpg"), path("gone.jpg"), path("good.jpg")});

    EXPECT_EQ(outcome.exitCode, 1);
    // The missing file gets one line more than the empty one, saying that it no longer exists. The
    // reasons themselves are not in the log lines; they are checked on standard error below.
    EXPECT_EQ(outcome.lines,
              QStringList({"准备压缩", "正在压缩" + path("empty.jpg") + "...",
                           path("empty.jpg") + "压缩失败", "正在压缩" + path("gone.jpg") + "...",
                           path("gone.jpg") + " 文件已经不存在", path("gone.jpg") + "压缩失败"}) +
                  succeeded(path("good.jpg")) + QStringList{"成功：1个；失败：2未处理：0"});
    const QStringList errors = outcome.errorLines();
    // Two failures and the summary make three lines. The indexing below relies on that count.
    ASSERT_EQ(errors.size(), 3) << outcome.errors.toStdString();
    EXPECT_TRUE(
        errors[0].startsWith("corvane-compress: " + path("empty.jpg") + ": not a JPEG file"))
        << errors[0].toStdString();
    // Compared whole, while the message for the empty file is matched by its start because the
    // decoder's own words may follow it.
    EXPECT_EQ(errors[1], "corvane-compress: " + path("gone.jpg") + ": no such file");
    EXPECT_TRUE(errors[2].startsWith("3 files, ")) << errors[2].toStdString();
    EXPECT_TRUE(errors[2].contains(", 2 failed, ")) << errors[2].toStdString();
    // A failed file keeps its content, here zero bytes.
    EXPECT_TRUE(bytes("empty.jpg").isEmpty());
    EXPECT_FALSE(QFile::exists(path("good.jpg.bak")));
}

TEST_F(CompressProgram, StretchAndStampReachThePicture)
{
    // 64x48 and 40x30 have the same 4:3 shape, so the stretch scales both sides by 0.625.
    picture("p.jpg", "JPEG", {64, 48});

    const Outcome outcome =
        run({"--stretch", "--width", "40", "--height", "30", "--stamp-text", "MMMM", "--stamp-size",
             "16", "--stamp-color", "#0000FF", path("p.jpg")});

    ASSERT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    const QImage result(path("p.jpg"), "JPEG");
    // Must hold before the loop below, which reads pixels up to x = 39 and y = 19 and would leave
    // a smaller or null image.
    ASSERT_EQ(result.size(), QSize(40, 30));
    // Counts pixels in the top 20 rows that are clearly blue. Limits are used instead of an exact
    // #0000FF because smoothed glyph edges and lossy JPEG coding shift the colours; each match
    // adds 1.
    int bluish = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            bluish += qBlue(result.pixel(x, y)) > 150 && qRed(result.pixel(x, y)) < 100;
    EXPECT_GT(bluish, 5) << "the stamp's glyphs are drawn in its colour";
}

struct TerminalRun
{
    // Stays -1 if no terminal could be opened, so a test that expects 0 or 1 fails instead of
    // passing on an empty run.
    int exitCode = -1;
    QByteArray drawn;  // what standard error, a terminal, received
    QByteArray output; // standard output, a pipe
};

// Runs the program with a pseudo-terminal as standard error and a pipe as standard output, so that
// the two streams can be told apart. What the program draws stays in the terminal's buffer until
// the process has ended and is read after that.
TerminalRun runOnTerminal(const QStringList &arguments)
{
    TerminalRun result;
    int terminal = -1;
    int stderrEnd = -1;
    if (openpty(&terminal, &stderrEnd, nullptr, nullptr, nullptr) != 0)
        return result;
    QProcess process;
    process.setProcessEnvironment(englishEnvironment());
    // Runs in the child just before the program starts, after QProcess has set up its own
    // channels, so the terminal replaces the pipe that QProcess had put on standard error.
    process.setChildProcessModifier([stderrEnd] { dup2(stderrEnd, STDERR_FILENO); });
    process.start(QStringLiteral(CORVANE_COMPRESS_PROGRAM), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    // The parent's copy has to go before the loop below. While one descriptor for this end stays
    // open, read() would wait for more data instead of reporting the end.
    close(stderrEnd);
    char buffer[4096];
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) // EIO once all is read
        result.drawn.append(buffer, n);
    close(terminal);
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    return result;
}

TEST_F(CompressProgram, ProgressBarAndSizeChangesGoToStandardErrorWhenItIsATerminal)
{
    picture("a.jpg", "JPEG");
    picture("b.jpg", "JPEG");

    const TerminalRun run = runOnTerminal({"--no-backup", path("a.jpg"), path("b.jpg")});

    EXPECT_EQ(run.exitCode, 0);
    const QByteArray &drawn = run.drawn;
    EXPECT_TRUE(drawn.contains("] 100 %")) << drawn.toStdString();
    for (const char *name : {"a.jpg", "b.jpg"}) {
        // The size change line starts with the full path and a colon; the name alone could also
        // turn up in other text.
        const QByteArray change = (path(name) + ": ").toUtf8();
        ASSERT_TRUE(drawn.contains(change)) << drawn.toStdString();
        // The three bytes are the UTF-8 form of the arrow between the old and the new size, as in
        // "900 B → 700 B".
        EXPECT_TRUE(drawn.mid(drawn.indexOf(change)).contains(" B \xE2\x86\x92 ")) << name;
    }
    // Carriage return plus ESC [ K wipes the current line. The last one is the final removal of
    // the bar, and what follows it must be the summary.
    const qsizetype lifted = drawn.lastIndexOf("\r\033[K");
    ASSERT_GE(lifted, 0);
    // The wiping sequence is 4 bytes long: return, escape, bracket and K.
    const QByteArray afterBar = drawn.mid(lifted + 4);
    EXPECT_TRUE(afterBar.startsWith("2 files, ")) << "the bar is taken away before the summary";
    EXPECT_FALSE(afterBar.contains("] ")) << afterBar.toStdString();
    EXPECT_FALSE(run.output.contains('%')) << "log lines only on stdout";
}

// Runs the same good and bad file twice, with -q on a terminal and with --quiet through pipes, so
// both spellings and both kinds of standard error are covered.
TEST_F(CompressProgram, QuietShowsNothingButFailures)
{
    picture("a.jpg", "JPEG");
    file("bad.jpg", "not a picture");

    const TerminalRun onTerminal =
        runOnTerminal({"-q", "--no-backup", path("a.jpg"), path("bad.jpg")});
    const Outcome piped = run({"--quiet", "--no-backup", path("a.jpg"), path("bad.jpg")});

    EXPECT_EQ(onTerminal.exitCode, 1);
    EXPECT_TRUE(onTerminal.output.isEmpty()) << onTerminal.output.toStdString();
    EXPECT_TRUE(QString::fromUtf8(onTerminal.drawn)
                    .startsWith("corvane-compress: " + path("bad.jpg") + ": not a JPEG file"))
        << onTerminal.drawn.toStdString();
    // Counting newlines works whether or not the terminal puts a carriage return in front of them.
    EXPECT_EQ(onTerminal.drawn.count('\n'), 1) << "no bar, no size change, no summary";
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_TRUE(piped.lines.isEmpty());
    ASSERT_EQ(piped.errorLines().size(), 1) << piped.errors.toStdString();
    EXPECT_TRUE(piped.errorLines().first().startsWith("corvane-compress: " + path("bad.jpg")));
}

struct UsageCase
{
    QStringList arguments; // the picture's path is appended
    // Any part of standard error may match, so a case can name just the words that matter.
    const char *message;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// UsageCase. Without it a failing case would be reported as a dump of bytes.
void PrintTo(const UsageCase &c, std::ostream *os)
{
    *os << c.arguments.join(u' ').toStdString();
}

// The fixture already is a GoogleTest class; the second base adds GetParam() and nothing else is
// needed.
class UsageErrors : public CompressProgram, public ::testing::WithParamInterface<UsageCase>
{};

// The bytes are taken before the run and compared afterwards, so a refused command line must not
// have compressed the valid picture that came with it.
TEST_P(UsageErrors, ExitTwoWithAMessageAndTouchNothing)
{
    picture("p.jpg", "JPEG");
    const QByteArray before = bytes("p.jpg");

    const Outcome outcome = run(GetParam().arguments + QStringList{path("p.jpg")});

    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_TRUE(outcome.lines.isEmpty()) << outcome.lines.join(u'\n').toStdString();
    EXPECT_TRUE(outcome.errors.contains(QString::fromUtf8(GetParam().message)))
        << outcome.errors.toStdString();
    EXPECT_EQ(bytes("p.jpg"), before);
}

// "--width" comes without a value, so the appended picture path is taken as one and is no integer.
// "12.5" fails as an integer, while -5 and 251 parse and then fail the range. /dev/zero never
// ends: read by lines it is one endless name and meets the 4095 byte limit, but with -0 each zero
// byte ends an empty entry, so the limit on entries stops it.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrors,
    ::testing::Values(UsageCase{{"--frobnicate"}, "Unknown option 'frobnicate'."},
                      UsageCase{{"--keep-size", "--stretch"}, "cannot be used together"},
                      UsageCase{{"--quality", "12.5"}, "'12.5' is not a valid integer value"},
                      UsageCase{{"--stamp-color", "blue"}, "#RRGGBB"},
                      UsageCase{{"--width"}, "is not a valid integer value"},
                      UsageCase{{"--quality", "-5"}, "--quality: -5 is outside 1 to 100"},
                      UsageCase{{"--quality", "251"}, "--quality: 251 is outside 1 to 100"},
                      UsageCase{{"--files-from", "no-such-list"}, "no-such-list: cannot read"},
                      UsageCase{{"--files-from", "/dev/zero"},
                                "/dev/zero: a name in the list is longer than 4095 bytes"},
                      UsageCase{{"-0", "--files-from", "/dev/zero"},
                                "/dev/zero: the list has more than 20000000 entries"}));

struct FailureCase
{
    // Relative, and the message must repeat it just as given.
    const char *name;
    // A null array means that no file is created; an empty one that is not null creates a file of
    // zero bytes.
    QByteArray content;
    const char *reason; // what the message starts with after the path
    bool explained;     // ends with why a JPEG was read as a bitmap
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class FailedFiles : public CompressProgram, public ::testing::WithParamInterface<FailureCase>
{};

// The length is given, so exactly these four bytes are stored. They look like the start of a JPEG
// but hold no picture.
const QByteArray jpegStart("\xFF\xD8\xFF\xE0", 4);

TEST_P(FailedFiles, SayWhyOnStandardError)
{
    const FailureCase &c = GetParam();
    // isNull() and not isEmpty(): the case for empty.jpg has empty content and still needs its
    // file.
    if (!c.content.isNull())
        file(c.name, c.content);

    const Outcome outcome = run({"--no-backup", c.name});

    EXPECT_EQ(outcome.exitCode, 1);
    // One failure message and the summary.
    ASSERT_EQ(outcome.errorLines().size(), 2) << outcome.errors.toStdString();
    const QString message = outcome.errorLines().first();
    const QString prefix = QStringLiteral("corvane-compress: %1: %2").arg(c.name, c.reason);
    EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
    // Comparing the two booleans checks both directions: the hint has to be there when explained
    // is true and absent when it is false.
    EXPECT_EQ(message.endsWith("(only names ending in .jpg are read as JPEG; others as BMP)"),
              c.explained)
        << message.toStdString();
}

// Either the content or the name can bring the hint. again.bmp gets it for its JPEG start bytes
// and photo.JFIF for its name, although its content is plain text; text.bmp has neither and gets
// none.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedFiles,
    ::testing::Values(FailureCase{"gone.jpg", QByteArray(), "no such file", false},
                      FailureCase{"empty.jpg", "", "not a JPEG file", false},
                      FailureCase{"text.bmp", "hello", "not a BMP file", false},
                      FailureCase{"photo.jpeg", jpegStart + "rest", "not a BMP file", true},
                      FailureCase{"photo.JFIF", "anything", "not a BMP file", true},
                      // a bitmap compressed in place before holds JPEG data
                      FailureCase{"again.bmp", jpegStart + "rest", "not a BMP file", true}));

TEST_F(CompressProgram, JsonGivesOneObjectPerFileInsteadOfTheLogLines)
{
    picture("wide.jpg", "JPEG", {20, 10});
    picture("tall.bmp", "BMP", {6, 9});
    file("bad.jpg", "junk");
    // Both sizes are read before the run, since the files are overwritten in place.
    const qint64 wideBefore = bytes("wide.jpg").size();
    const qint64 tallBefore = bytes("tall.bmp").size();

    const Outcome outcome = run({"--json", "--stretch", "--width", "8", "--height", "4", "wide.jpg",
                                 "tall.bmp", "bad.jpg"});

    EXPECT_EQ(outcome.exitCode, 1);
    // Three files and the summary, with no opening line. The indexing below depends on this count.
    ASSERT_EQ(outcome.lines.size(), 4) << outcome.lines.join(u'\n').toStdString();
    QList<QJsonObject> objects;
    // Each line has to be a complete JSON document of its own, so a reader can handle the output
    // line by line.
    for (const QString &line : outcome.lines) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        ASSERT_TRUE(document.isObject());
        objects.append(document.object());
    }
    struct Expected
    {
        const char *path;
        qint64 before;
        QSize in;
    };
    const Expected compressed[] = {{"wide.jpg", wideBefore, {20, 10}},
                                   {"tall.bmp", tallBefore, {6, 9}}};
    // Objects come in argument order: wide.jpg at 0, tall.bmp at 1, bad.jpg at 2. Both pictures
    // end up 8x4, although one was 20x10 and the other 6x9.
    for (int i = 0; i < 2; ++i) {
        const QJsonObject &o = objects[i];
        const Expected &e = compressed[i];
        EXPECT_EQ(o["path"].toString(), e.path);
        EXPECT_EQ(o["status"].toString(), "compressed");
        // True only if the key is present with a null value; a missing key would be undefined, for
        // which isNull() is false.
        EXPECT_TRUE(o["reason"].isNull());
        EXPECT_EQ(o["bytes_before"].toInteger(), e.before) << e.path;
        EXPECT_EQ(o["bytes_after"].toInteger(), bytes(e.path).size()) << e.path;
        EXPECT_EQ(o["width_in"].toInt(), e.in.width()) << e.path;
        EXPECT_EQ(o["height_in"].toInt(), e.in.height()) << e.path;
        EXPECT_EQ(o["width_out"].toInt(), 8);
        EXPECT_EQ(o["height_out"].toInt(), 4);
        // The default of -1 makes a missing or non-numeric field fail the comparison.
        EXPECT_GE(o["milliseconds"].toInteger(-1), 0);
    }
    const QJsonObject &failed = objects[2];
    EXPECT_EQ(failed["path"].toString(), "bad.jpg");
    EXPECT_EQ(failed["status"].toString(), "failed");
    EXPECT_EQ(failed["reason"].toString(), "not-a-jpeg");
    EXPECT_TRUE(failed["message"].toString().startsWith("not a JPEG file"));
    // The length of "junk". The size before is reported even though the file could not be read as
    // a picture.
    EXPECT_EQ(failed["bytes_before"].toInteger(), 4);
    EXPECT_TRUE(failed["bytes_after"].isNull());
    EXPECT_TRUE(failed["width_out"].isNull());
    // JSON replaces the log lines, not the messages on standard error.
    EXPECT_TRUE(outcome.errors.contains("corvane-compress: bad.jpg: not a JPEG file"));
    const QJsonObject &summary = objects[3];
    EXPECT_TRUE(summary["summary"].toBool());
    EXPECT_EQ(summary["files"].toInt(), 3);
    EXPECT_EQ(summary["failed"].toInt(), 1);
    // The total takes in the two compressed files alone; the 4 bytes of the failed one are left
    // out.
    EXPECT_EQ(summary["bytes_after"].toInteger(),
              bytes("wide.jpg").size() + bytes("tall.bmp").size());
}

TEST_F(CompressProgram, FilesFromAListAddTheirFilesAndFoldersAfterTheArguments)
{
    picture("first.jpg", "JPEG");
    picture("listed.jpg", "JPEG");
    picture("tree/in.bmp", "BMP");
    picture("odd\nname.jpg", "JPEG");
    // The empty line between the names must be skipped, and "tree" is a folder that has to be
    // searched.
    file("list", "listed.jpg\n\ntree\n");
    const QStringList expected = QStringList{"准备压缩"} + succeeded(path("first.jpg")) +
                                 succeeded(path("listed.jpg")) + succeeded(path("tree/in.bmp")) +
                                 QStringList{"成功：3个；失败：0未处理：0"};

    const Outcome fromFile = run({"--no-backup", "first.jpg", "--files-from", "list"});
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.errors.toStdString();
    EXPECT_EQ(fromFile.lines, expected);

    picture("latin.bmp", "BMP");
    // A fresh bitmap under a name that is not UTF-8, to be reached through the list alone.
    rawFile("caf\xE9.bmp", bytes("latin.bmp"));
    // With -0 a zero byte ends a name, so a newline can be part of one. The length is explicit
    // because the text contains zero bytes: 13 + 9 + 11 = 33, and the 34th is the literal's own
    // terminator, an empty entry that adds no file.
    const Outcome fromInput = run({"--no-backup", "-0", "--files-from", "-"}, englishEnvironment(),
                                  QByteArray("odd\nname.jpg\0caf\xE9.bmp\0listed.jpg\0", 34));
    EXPECT_EQ(fromInput.exitCode, 0) << fromInput.errors.toStdString();
    // The newline in the name breaks its log lines in two, so the expected text is joined and
    // split again to match output that was split at newlines. The undecodable byte is shown as
    // U+FFFD.
    EXPECT_EQ(fromInput.lines,
              QStringList{"准备压缩"} + succeeded(path("odd\nname.jpg")).join(u'\n').split(u'\n') +
                  succeeded(path(QStringLiteral("caf\uFFFD.bmp"))) + succeeded(path("listed.jpg")) +
                  QStringList{"成功：3个；失败：0未处理：0"});
    EXPECT_TRUE(rawBytes("caf\xE9.bmp").startsWith("\xFF\xD8\xFF")) << "the very file named";

    // A list that is a pipe, and one whose own name is not UTF-8.
    rawFile("list\xE9", path("first.jpg").toUtf8() + "\n"); // run from elsewhere
    const Outcome fromPipe =
        run({"--no-backup", "--files-from", "/dev/stdin"}, englishEnvironment(), "listed.jpg\n");
    const Outcome fromLatin1 = runWithBytes({"--no-backup", "--files-from", native("list\xE9")});
    EXPECT_EQ(fromPipe.exitCode, 0) << fromPipe.errors.toStdString();
    // Index 0 is the opening line, 1 the start of the file and 2 its success. value() gives an
    // empty string if the output is shorter, so the test fails without aborting.
    EXPECT_EQ(fromPipe.lines.value(2), path("listed.jpg") + "压缩成功");
    EXPECT_EQ(fromLatin1.exitCode, 0);
    EXPECT_TRUE(fromLatin1.lines.contains(path("first.jpg") + "压缩成功"))
        << fromLatin1.lines.join(u'\n').toStdString();
}

// An existing folder without pictures is no error: the exit code stays 0, the counts are zero and
// a warning explains why.
TEST_F(CompressProgram, ARunThatFindsNoFileSaysSo)
{
    QDir().mkpath(path("nothing/here"));
    file("nothing/notes.txt", "text");

    const Outcome outcome = run({"nothing"});

    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.lines, QStringList({"准备压缩", "成功：0个；失败：0未处理：0"}));
    EXPECT_TRUE(outcome.errors.startsWith("corvane-compress: warning: no JPEG or BMP file found\n"))
        << outcome.errors.toStdString();
}

// The options are accepted and the file is still compressed, but it keeps its 16x12 pixels instead
// of becoming 4x3.
TEST_F(CompressProgram, SizeOptionsWithoutStretchAreIgnoredWithAWarning)
{
    picture("p.jpg", "JPEG", {16, 12});

    const Outcome outcome = run({"--no-backup", "--width", "4", "--height", "3", "p.jpg"});

    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.lines, QStringList{"准备压缩"} + succeeded(path("p.jpg")) +
                                 QStringList{"成功：1个；失败：0未处理：0"});
    EXPECT_TRUE(outcome.errors.startsWith("corvane-compress: warning: --width and --height have "
                                          "no effect without --stretch"))
        << outcome.errors.toStdString();
    EXPECT_EQ(QImage(path("p.jpg"), "JPEG").size(), QSize(16, 12));
}

struct LocaleCase
{
    const char *locale; // LC_ALL
    const char *failure;
    // Starts right after "--quality" and includes the colon, because the Chinese text uses a
    // full-width one.
    const char *usage;
    const char *help; // its first line
    const char *parser;
    const char *empty; // the reason for an empty .jpg: the library's English words only in English
};

void PrintTo(const LocaleCase &c, std::ostream *os)
{
    *os << c.locale;
}

class Locales : public CompressProgram, public ::testing::WithParamInterface<LocaleCase>
{};

// Expects the same Chinese log lines under each locale, while failure reasons, usage errors and
// help follow LC_ALL.
TEST_P(Locales, ChooseTheMessagesButNeverTheLogLines)
{
    QProcessEnvironment environment = englishEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QString::fromUtf8(GetParam().locale));

    const Outcome failed = run({"gone.jpg"}, environment);
    const Outcome refused = run({"--quality", "0", "gone.jpg"}, environment);
    const Outcome help = run({"--help"}, environment);

    // The argument is relative. The lines for start and failure show its full path, but the one
    // about the missing file shows it as typed.
    EXPECT_EQ(failed.lines, QStringList({"准备压缩", "正在压缩" + path("gone.jpg") + "...",
                                         "gone.jpg 文件已经不存在", path("gone.jpg") + "压缩失败",
                                         "成功：0个；失败：1未处理：0"}));
    EXPECT_EQ(failed.errorLines().value(0),
              "corvane-compress: gone.jpg: " + QString::fromUtf8(GetParam().failure));
    EXPECT_EQ(refused.errorLines().value(0),
              "corvane-compress: --quality" + QString::fromUtf8(GetParam().usage));
    EXPECT_EQ(help.lines.value(0), QString::fromUtf8(GetParam().help));
    EXPECT_EQ(run({"--bogus", "a.jpg"}, environment).errorLines().value(0),
              "corvane-compress: " + QString::fromUtf8(GetParam().parser));
    file("empty.jpg", "");
    EXPECT_EQ(run({"empty.jpg"}, environment).errorLines().value(0),
              "corvane-compress: empty.jpg: " + QString::fromUtf8(GetParam().empty));
}

constexpr const char *english = "Usage: corvane-compress [OPTION]... FILE|FOLDER...";
constexpr const char *chinese = "用法：corvane-compress [选项]... 文件|目录...";

// There is no German text, so de_DE expects the same English as C.UTF-8. The Chinese cases expect
// the reason without the decoder's English words after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Locales,
    ::testing::Values(LocaleCase{"C.UTF-8", "no such file", ": 0 is outside 1 to 100", english,
                                 "Unknown option 'bogus'.", "not a JPEG file: Empty input file"},
                      LocaleCase{"de_DE.UTF-8", "no such file", ": 0 is outside 1 to 100", english,
                                 "Unknown option 'bogus'.", "not a JPEG file: Empty input file"},
                      LocaleCase{"zh_CN.UTF-8", "文件不存在", "：0 不在 1 到 100 之间", chinese,
                                 "未知选项“bogus”。", "不是 JPEG 文件"},
                      // one Chinese translation for every Chinese locale
                      LocaleCase{"zh_TW.UTF-8", "文件不存在", "：0 不在 1 到 100 之间", chinese,
                                 "未知选项“bogus”。", "不是 JPEG 文件"}));

// The entry point answers a lone --help itself where every language variable is English or
// unset; "--help --help" always goes to the program's own parser.
struct HelpCase
{
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char *name;
    std::vector<std::pair<const char *, const char *>> variables; // the rest unset
};

void PrintTo(const HelpCase &c, std::ostream *os)
{
    *os << c.name;
}

class HelpLanguages : public CompressProgram, public ::testing::WithParamInterface<HelpCase>
{};

// Compares the two ways to the help text in full. A change to the text in one place has to be made
// in the other as well, or the cases answered by the entry point fail.
TEST_P(HelpLanguages, TheEntryPointsHelpIsTheProgramsOwn)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Cleared first, so that a language set in the tester's own session cannot decide the outcome.
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
        environment.remove(QString::fromLatin1(variable));
    for (const auto &[variable, value] : GetParam().variables)
        environment.insert(QString::fromLatin1(variable), QString::fromUtf8(value));

    const Outcome alone = run({"--help"}, environment);
    const Outcome parsed = run({"--help", "--help"}, environment);

    EXPECT_EQ(alone.exitCode, 0);
    EXPECT_EQ(alone.lines, parsed.lines);
    EXPECT_EQ(alone.errors, parsed.errors);
}

// The cases mix the variables on purpose: LC_MESSAGES against LANG, LANGUAGE as a list with
// Chinese in front of English, and an English locale with an encoding and a modifier attached.
// Only the equality of the two outputs is checked, not their language.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelpLanguages,
    ::testing::Values(HelpCase{"noneSet", {}}, HelpCase{"posix", {{"LC_ALL", "POSIX"}}},
                      HelpCase{"cUtf8", {{"LANG", "C.UTF-8"}}},
                      HelpCase{"english", {{"LANG", "en_GB.ISO-8859-1@euro"}}},
                      HelpCase{"englishList", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "en_US:en"}}},
                      HelpCase{"chinese", {{"LANG", "zh_CN.UTF-8"}}},
                      HelpCase{"chineseMessages", {{"LANG", "C"}, {"LC_MESSAGES", "zh_TW"}}},
                      HelpCase{"chineseFirst", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "zh_CN:en"}}},
                      HelpCase{"german", {{"LC_ALL", "de_DE.UTF-8"}}}),
    [](const ::testing::TestParamInfo<HelpCase> &info) { return std::string(info.param.name); });

// Stands apart from UsageErrors because that suite appends a picture to each command line.
TEST_F(CompressProgram, NoFileIsAUsageError)
{
    const Outcome outcome = run({"--stretch"});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_TRUE(outcome.errors.contains("no FILE or FOLDER given")) << outcome.errors.toStdString();
}

TEST_F(CompressProgram, HelpExitsZero)
{
    const Outcome outcome = run({"--help"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(outcome.lines.join(u'\n').contains("--stamp-color"));
}

// -reverse is an option that Qt's GUI application class takes out of the arguments for itself.
// After "--" it has to reach the program as a file name.
TEST_F(CompressProgram, ArgumentsQtWouldTakeAreTheUsersFiles)
{
    picture("-reverse", "BMP"); // not named .jpg, so read as a bitmap

    const Outcome outcome = run({"--no-backup", "--", "-reverse"});

    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    EXPECT_EQ(outcome.lines, QStringList{"准备压缩"} + succeeded(path("-reverse")) +
                                 QStringList{"成功：1个；失败：0未处理：0"});
}

// The xcb platform needs an X server, and both display variables are removed. Stamping text brings
// font drawing into the run, which must succeed all the same.
TEST_F(CompressProgram, RunsWithoutADisplayWhateverPlatformTheSessionNames)
{
    picture("p.jpg", "JPEG");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

    const Outcome outcome = run({"--stamp-text", "A", path("p.jpg")}, environment);

    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    EXPECT_EQ(outcome.lines.last(), "成功：1个；失败：0未处理：0");
}

TEST_F(CompressProgram, NamesThatAreNotUtf8AreScannedCompressedAndReportedAsThemselves)
{
    std::vector<std::string> expectedEntries;
    QStringList expectedLines;
    for (const ForeignName &file : foreignNames()) {
        rawFile("pics/" + file.name, file.original);
        expectedEntries.push_back(file.name);
        expectedEntries.push_back(file.name + ".bak");
        // Builds the shown name the way the log is expected to: raw bytes decoded, joined to the
        // folder and then made displayable.
        expectedLines += succeeded(DisplayFileName(path("pics/") + DecodeFileName(file.name)));
    }
    std::sort(expectedEntries.begin(), expectedEntries.end());

    const Outcome outcome = run({path("pics")});

    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    // The opening line and the summary come on top of the lines for the files.
    ASSERT_EQ(outcome.lines.size(), expectedLines.size() + 2)
        << outcome.lines.join(u'\n').toStdString();
    // The two names starting with "caf" are displayed alike, so each of their lines occurs twice,
    // once per file; those of the GBK name occur once.
    for (const QString &line : expectedLines)
        EXPECT_EQ(outcome.lines.count(line), line.contains(u"caf") ? 2 : 1) << line.toStdString();
    EXPECT_EQ(outcome.lines.last(), "成功：3个；失败：0未处理：0");
    // The list is built a second time here, so encoded() has to give the same bytes on each call
    // for the backup comparison to hold.
    for (const ForeignName &file : foreignNames())
        expectCompressedAsItself(rawBytes("pics/" + file.name),
                                 rawBytes("pics/" + file.name + ".bak"), file);
    // The complete listing shows that no extra file appeared under a converted name.
    EXPECT_EQ(rawEntries("pics"), expectedEntries);
}

// Given as an argument, each name is that one file: the others beside it stay as they were.
TEST_F(CompressProgram, ANameThatIsNotUtf8GivenAsAnArgumentIsThatFileOnly)
{
    const std::vector<ForeignName> files = foreignNames();
    for (std::size_t chosen = 0; chosen < files.size(); ++chosen) {
        // A new folder for each round, such as run0/, so that results of an earlier round cannot
        // influence this one.
        const std::string folder = "run" + std::to_string(chosen) + "/";
        for (const ForeignName &file : files)
            rawFile(folder + file.name, file.original);

        // The name is passed as raw bytes, because going through a QString could turn 0xE9 into
        // U+FFFD and select the neighbouring file.
        const Outcome outcome = runWithBytes({native(folder + files[chosen].name)});

        const QString shown = DisplayFileName(DecodeFileName(native(folder + files[chosen].name)));
        EXPECT_EQ(outcome.exitCode, 0) << files[chosen].name;
        EXPECT_EQ(outcome.lines, QStringList{"准备压缩"} + succeeded(shown) +
                                     QStringList{"成功：1个；失败：0未处理：0"});
        expectCompressedAsItself(rawBytes(folder + files[chosen].name),
                                 rawBytes(folder + files[chosen].name + ".bak"), files[chosen]);
        for (std::size_t other = 0; other < files.size(); ++other) {
            if (other == chosen)
                continue;
            EXPECT_EQ(rawBytes(folder + files[other].name), files[other].original)
                << files[other].name << " beside " << files[chosen].name;
        }
        // The three files and one backup, that of the chosen file.
        EXPECT_EQ(rawEntries(folder).size(), files.size() + 1);
    }
}

} // namespace

// The application object has to outlive the tests, since they use QProcess and Qt's image plugins.
// A core application is enough and needs no display.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The result must be returned, as it is what tells the caller that a test failed.
    return RUN_ALL_TESTS();
}
