/*
 * Hands made-up compression outcomes to RunReport and reads back the text or JSON it wrote,
 * without compressing a picture. Each report test puts temporary files in place of standard output
 * and standard error and tells the report whether the error stream is a terminal. RowFinished is
 * called once for each file and Finish after the last, which adds the summary; tests that look at
 * single rows leave Finish out. The remaining tests call FailureMessage and ReasonCode directly.
 */
#include "cli/runreport.h"
#include "common/filename.h"
#include "common/translation.h"
#include "tests/cli/capturedstream.h"
#include "tests/common/tempfolder.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <ostream>

namespace {

// Dropping empty parts removes the one after the last newline, so the size of the list is the
// number of lines and an unused stream gives an empty list.
QStringList linesOf(std::FILE *stream)
{
    return QString::fromUtf8(Contents(stream)).split(u'\n', Qt::SkipEmptyParts);
}

// The size and the 7 milliseconds are arbitrary but fixed, so that the JSON test can expect the
// exact time.
CompressOutcome compressed(qint64 before, qint64 after)
{
    CompressOutcome outcome;
    outcome.bytesBefore = before;
    outcome.bytesAfter = after;
    outcome.sizeIn = outcome.sizeOut = QSize(16, 12);
    outcome.milliseconds = 7;
    return outcome;
}

CompressOutcome kept(qint64 size)
{
    // Equal sizes before and after, so a kept file adds the same amount to both sums.
    CompressOutcome outcome = compressed(size, size);
    outcome.kept = true;
    return outcome;
}

CompressOutcome failed(FailureReason reason, qint64 before)
{
    // The time and the size after are left as the struct has them; the JSON test expects null for
    // both.
    CompressOutcome outcome;
    outcome.reason = reason;
    outcome.bytesBefore = before;
    return outcome;
}

// Declared first in each test that uses it and therefore destroyed last, after the console and the
// report that hold its raw pointers. The temporary files have no lasting name and are gone once
// closed.
struct Streams
{
    Stream out{std::tmpfile(), std::fclose};
    Stream err{std::tmpfile(), std::fclose};
};

// The three files of every test: one halved, one kept, one that is no JPEG.
void report(RunReport &report)
{
    report.RowFinished(QStringLiteral("a.jpg"), compressed(3072, 1536));
    report.RowFinished(QStringLiteral("b.jpg"), kept(1024));
    report.RowFinished(QStringLiteral("c.jpg"), failed(FailureReason::NotAJpeg, 10));
    report.Finish();
}

TEST(RunReport, SummarySumsTheFilesThatDidNotFail)
{
    Streams s;
    ConsoleOutput console(s.out.get(), nullptr);
    RunReport run({}, console, {s.out.get(), s.err.get(), false});
    report(run);

    EXPECT_TRUE(linesOf(s.out.get()).isEmpty());
    const QStringList errors = linesOf(s.err.get());
    ASSERT_EQ(errors.size(), 2) << errors.join(u'\n').toStdString();
    EXPECT_EQ(errors[0], "corvane-compress: c.jpg: not a JPEG file");
    // 3072 + 1024 gives 4.0 KB and 1536 + 1024 gives 2.5 KB, a drop of 37.5 % shown as 38. The
    // failed file is among the 3 files, but its 10 bytes are in neither sum. The elapsed time
    // follows and varies, hence a check of the start and the end alone.
    EXPECT_TRUE(errors[1].startsWith("3 files, 4.0 KB → 2.5 KB, −38 %, 1 kept (not smaller), 1 "
                                     "failed, "))
        << errors[1].toStdString();
    EXPECT_TRUE(errors[1].endsWith(" s"));
}

TEST(RunReport, OnATerminalEachFileShowsWhatBecameOfIt)
{
    Streams s;
    ConsoleOutput console(s.out.get(), nullptr);
    CommandLineOptions options;
    options.job.DryRun = true;
    // The true at the end says that the error stream is a terminal, which brings a line for the
    // files that went well; the test above passes false and sees just the failure.
    RunReport run(options, console, {s.out.get(), s.err.get(), true});
    report(run);

    const QStringList errors = linesOf(s.err.get());
    // Three files and the summary.
    ASSERT_EQ(errors.size(), 4) << errors.join(u'\n').toStdString();
    EXPECT_EQ(errors[0], "a.jpg: 3.0 KB → 1.5 KB, −50 %");
    EXPECT_EQ(errors[1], "b.jpg: kept, not smaller");
    EXPECT_EQ(errors[2], "corvane-compress: c.jpg: not a JPEG file");
    EXPECT_TRUE(errors[3].endsWith(", nothing written (dry run)")) << errors[3].toStdString();
}

TEST(RunReport, QuietKeepsTheFailuresOnly)
{
    Streams s;
    ConsoleOutput console(s.out.get(), nullptr);
    CommandLineOptions options;
    options.verbosity = Verbosity::Quiet;
    // A terminal on purpose: quiet has to win over the lines a terminal would otherwise get, and
    // it drops the summary too.
    RunReport run(options, console, {s.out.get(), s.err.get(), true});
    report(run);

    EXPECT_EQ(linesOf(s.err.get()), QStringList{"corvane-compress: c.jpg: not a JPEG file"});
    EXPECT_TRUE(linesOf(s.out.get()).isEmpty());
}

TEST(RunReport, JsonTellsStatusReasonAndSizes)
{
    Streams s;
    ConsoleOutput console(s.out.get(), nullptr);
    CommandLineOptions options;
    options.json = true;
    RunReport run(options, console, {s.out.get(), s.err.get(), false});
    report(run);

    const QStringList lines = linesOf(s.out.get());
    // One line for each of the three files and one for the summary. Stops here otherwise, as the
    // lines are read by index below.
    ASSERT_EQ(lines.size(), 4);
    struct Expected
    {
        const char *status;
        QJsonValue reason;
        QJsonValue message;
        QJsonValue after;
        QJsonValue milliseconds;
    };
    // A default QJsonValue is null, which differs from the undefined value read for an absent key.
    // The report therefore has to write these keys with null and may not leave them out.
    const Expected expected[] = {
        {"compressed", QJsonValue(), QJsonValue(), 1536, 7},
        {"kept", QJsonValue(), "kept, not smaller", 1024, 7},
        {"failed", "not-a-jpeg", "not a JPEG file", QJsonValue(), QJsonValue()},
    };
    for (int i = 0; i < 3; ++i) {
        const QJsonObject o = QJsonDocument::fromJson(lines[i].toUtf8()).object();
        EXPECT_EQ(o["status"].toString(), expected[i].status) << i;
        EXPECT_EQ(o["reason"], expected[i].reason) << i;
        EXPECT_EQ(o["message"], expected[i].message) << i;
        EXPECT_EQ(o["bytes_after"], expected[i].after) << i;
        EXPECT_EQ(o["milliseconds"], expected[i].milliseconds) << i;
    }
    // The summary closes them, its bytes those of the text summary: the failed file left out.
    const QJsonObject summary = QJsonDocument::fromJson(lines[3].toUtf8()).object();
    EXPECT_TRUE(summary["summary"].toBool());
    const std::pair<const char *, int> counts[] = {
        {"files", 3},  {"compressed", 1},      {"kept", 1},          {"already_done", 0},
        {"failed", 1}, {"bytes_before", 4096}, {"bytes_after", 2560}};
    for (const auto &[key, value] : counts)
        EXPECT_EQ(summary[key].toInteger(), value) << key;
    EXPECT_FALSE(summary["interrupted"].toBool());
    // The real elapsed time cannot be foreseen, so just its being a number is checked.
    EXPECT_TRUE(summary["milliseconds"].isDouble());
}

CompressOutcome damaged(int warnings)
{
    CompressOutcome outcome = compressed(3072, 1536);
    outcome.warnings = warnings;
    return outcome;
}

struct DamageCase
{
    const char *name;
    Verbosity verbosity;
    bool errIsTerminal;
};

void PrintTo(const DamageCase &c, std::ostream *os)
{
    *os << c.name;
}

class DamagedFiles : public ::testing::TestWithParam<DamageCase>
{};

// A file the decoder read through with warnings is no clean success: told like a failure,
// whatever the verbosity, once, with its size change.
TEST_P(DamagedFiles, AreToldOnTheErrorStreamWithTheirChange)
{
    // Finish is not called in this test, so no summary line can hide among the errors.
    Streams s;
    ConsoleOutput console(s.out.get(), nullptr);
    CommandLineOptions options;
    options.verbosity = GetParam().verbosity;
    RunReport run(options, console, {s.out.get(), s.err.get(), GetParam().errIsTerminal});

    // Three warnings and one, to cover the plural and the singular wording.
    run.RowFinished(QStringLiteral("cut.jpg"), damaged(3));
    run.RowFinished(QStringLiteral("half.jpg"), damaged(1));

    const QStringList errors = linesOf(s.err.get());
    // At least two first, so that the indexes below are valid; the exact count comes last, after
    // the texts have been compared, and catches a file told twice.
    ASSERT_GE(errors.size(), 2) << errors.join(u'\n').toStdString();
    EXPECT_EQ(errors[0], "corvane-compress: cut.jpg: 3.0 KB → 1.5 KB, −50 %; damaged data read "
                         "through (3 warnings)");
    EXPECT_EQ(errors[1], "corvane-compress: half.jpg: 3.0 KB → 1.5 KB, −50 %; damaged data read "
                         "through (1 warning)");
    EXPECT_EQ(errors.size(), 2) << "one line a file";
}

// A terminal could lead to a second line for the same file and quiet could swallow the only one;
// the piped case has neither influence.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedFiles,
                         ::testing::Values(DamageCase{"piped", Verbosity::Normal, false},
                                           DamageCase{"terminal", Verbosity::Normal, true},
                                           DamageCase{"quiet", Verbosity::Quiet, true}));

TEST(RunReport, JsonGivesTheDamageOfAFileReadThroughItAsItsMessage)
{
    Streams s;
    ConsoleOutput console(s.out.get(), nullptr);
    CommandLineOptions options;
    options.json = true;
    RunReport run(options, console, {s.out.get(), s.err.get(), false});

    run.RowFinished(QStringLiteral("cut.jpg"), damaged(2));

    const QStringList lines = linesOf(s.out.get());
    ASSERT_EQ(lines.size(), 1);
    const QJsonObject o = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    // Damage does not change the status: the file was still compressed, and the message and the
    // number of warnings tell the rest.
    EXPECT_EQ(o["status"].toString(), "compressed");
    EXPECT_EQ(o["warnings"].toInt(), 2);
    EXPECT_TRUE(o["message"].toString().endsWith("damaged data read through (2 warnings)"))
        << o["message"].toString().toStdString();
}

// Why a file that was no bitmap holds a JPEG comes from what the engine read at its one open
// of the picture; the report never opens the path, which may be another file by now, or a
// named pipe that blocks.
struct HintCase
{
    const char *name;
    const char *file;
    QByteArray now; // what the path holds when the report is written; null: nothing
    bool fifo;      // a named pipe holding `now`
    bool jpegData;  // what the engine saw
    bool explained;
};

void PrintTo(const HintCase &c, std::ostream *os)
{
    *os << c.name;
}

class BitmapHints : public ::testing::TestWithParam<HintCase>
{};

TEST_P(BitmapHints, ComeFromWhatTheEngineSawNeverFromThePath)
{
    const HintCase &c = GetParam();
    const TempFolder dir;
    const QString path = dir.path(QString::fromLatin1(c.file));
    // Stays -1 unless the case makes a named pipe, and so decides on the check and the closing at
    // the end.
    int pipe = -1;
    if (c.fifo) {
        ASSERT_EQ(mkfifo(EncodeFileName(path).constData(), 0600), 0);
        // Held open for writing, so that an open of the pipe for reading would not block.
        pipe = open(EncodeFileName(path).constData(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(pipe, 0);
        // The bytes wait in the pipe's buffer, where a reader would take them away for good.
        ASSERT_EQ(write(pipe, c.now.constData(), std::size_t(c.now.size())), c.now.size());
    } else if (!c.now.isNull()) {
        // A null array leaves the path without a file, as if it had been removed since.
        dir.write(QString::fromLatin1(c.file), c.now);
    }
    CompressOutcome outcome = failed(FailureReason::NotABitmap, 10);
    outcome.jpegData = c.jpegData;

    // Given the path and the outcome; the name may shape the answer, the file's present content
    // may not.
    const QString message = FailureMessage(path, outcome);

    EXPECT_TRUE(message.startsWith("not a BMP file")) << message.toStdString();
    EXPECT_EQ(message.endsWith("(only names ending in .jpg are read as JPEG; others as BMP)"),
              c.explained)
        << message.toStdString();
    if (pipe >= 0) {
        char left[8] = {};
        // All the bytes must still be there, 4 of them in the pipe case. The pipe is open without
        // blocking, so if they had been taken this would fail at once and not hang.
        EXPECT_EQ(read(pipe, left, sizeof left), c.now.size()) << "the pipe was read";
        close(pipe);
    }
}

const QByteArray jpegStart("\xFF\xD8\xFF\xE0", 4);

// The first two cases set the engine's view against the path: JPEG data seen and the file gone is
// explained, none seen but JPEG data there now is not. A name ending in .jpeg is explained
// whatever the data, because it is not .jpg.
INSTANTIATE_TEST_SUITE_P(
    Cases, BitmapHints,
    ::testing::Values(HintCase{"jpegDataSinceRemoved", "gone.bmp", {}, false, true, true},
                      HintCase{"noJpegDataThenJpegDataNow", "now.bmp", jpegStart, false, false,
                               false},
                      HintCase{"aNamedPipeNow", "pipe.bmp", jpegStart, true, false, false},
                      HintCase{"jpegNameWhateverTheData", "photo.jpeg", {}, false, false, true},
                      HintCase{"bitmapNameAndData", "plain.bmp", "BMxx", false, false, false}));

TEST(RunReport, EveryReasonHasACodeOfItsOwn)
{
    QStringList codes;
    // Walks the enum by number, from the value after None up to and including Other. It relies on
    // the values having no gaps and on Other staying last: a reason added behind it would not be
    // looked at.
    for (int i = int(FailureReason::None) + 1; i <= int(FailureReason::Other); ++i) {
        const QString code = ReasonCode(FailureReason(i));
        EXPECT_FALSE(codes.contains(code))
            << i << " " << code.toStdString() << ": give the reason its own case in ReasonCode";
        codes.append(code);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    InstallProgramTranslation(app, QLocale::c()); // English, with its plural forms
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
