#include "cli/runreport.h"
#include "common/translation.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

using Stream = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

QStringList linesOf(std::FILE *stream)
{
    std::fflush(stream);
    std::rewind(stream);
    QByteArray bytes;
    char buffer[256];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, stream))
        bytes.append(buffer, qsizetype(n));
    return QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
}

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
    CompressOutcome outcome = compressed(size, size);
    outcome.kept = true;
    return outcome;
}

CompressOutcome failed(FailureReason reason, qint64 before)
{
    CompressOutcome outcome;
    outcome.reason = reason;
    outcome.bytesBefore = before;
    return outcome;
}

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
    RunReport run(options, console, {s.out.get(), s.err.get(), true});
    report(run);

    const QStringList errors = linesOf(s.err.get());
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
    ASSERT_EQ(lines.size(), 3);
    struct Expected
    {
        const char *status;
        QJsonValue reason;
        QJsonValue message;
        QJsonValue after;
        QJsonValue milliseconds;
    };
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
}

TEST(RunReport, EveryReasonHasACodeOfItsOwn)
{
    QStringList codes;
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
