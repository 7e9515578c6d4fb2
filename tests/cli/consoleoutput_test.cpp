/*
 * Checks that log lines and a progress bar can share a terminal without garbling each other. Each
 * test gives ConsoleOutput temporary files in place of its two streams and compares the exact
 * bytes, where "\r\033[K" returns to the start of the line and erases it. The streams are declared
 * before the console, so they close only after it is gone.
 */
#include "cli/consoleoutput.h"
#include "tests/cli/capturedstream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

TEST(ConsoleOutput, LogLinesGoToOutputAndTheBarIsLiftedAroundThem)
{
    Stream out(std::tmpfile(), std::fclose);
    Stream bar(std::tmpfile(), std::fclose);
    ConsoleOutput console(out.get(), bar.get());
    ProgressState progress;
    QObject::connect(&progress, &ProgressState::changed, [&] { console.ShowProgress(progress); });

    console.Append(QStringLiteral("准备压缩"));
    progress.SetMaximum(3);
    progress.SetPosition(1);
    console.Append(QStringLiteral("成功：1个"));
    console.ClearProgress();

    EXPECT_EQ(Contents(out.get()), "准备压缩\n成功：1个\n");
    const QByteArray drawn = Contents(bar.get());
    // The bar has 30 cells; 33 % of them is 9.9, and nine are filled.
    const QByteArray third = "[#########---------------------]  33 %";
    // drawn, lifted for the line, drawn again below it, lifted at the end
    EXPECT_TRUE(drawn.endsWith("\r" + third + "\r\033[K" + third + "\r\033[K"))
        << drawn.toStdString();
}

TEST(ConsoleOutput, OtherLinesLiftTheBarToo)
{
    Stream out(std::tmpfile(), std::fclose);
    Stream bar(std::tmpfile(), std::fclose);
    ConsoleOutput console(out.get(), bar.get());
    ProgressState progress;
    progress.SetMaximum(2);
    progress.SetPosition(1);
    console.ShowProgress(progress);

    console.WriteLine(bar.get(), QStringLiteral("a.jpg: 2.0 KB → 1.0 KB, −50 %"));
    // This line goes to the other stream, yet the bar must still be lifted, as both may show on
    // one terminal.
    console.WriteLine(out.get(), QStringLiteral("{}"));
    console.ClearProgress();

    EXPECT_EQ(Contents(out.get()), "{}\n");
    const QByteArray half = "[###############---------------]  50 %";
    // Three lifts: one for each line and one for ClearProgress.
    EXPECT_EQ(Contents(bar.get()), "\r" + half + "\r\033[K" + "a.jpg: 2.0 KB → 1.0 KB, −50 %\n" +
                                       half + "\r\033[K" + half + "\r\033[K");
}

TEST(ConsoleOutput, WithoutABarStreamOnlyLinesAreWritten)
{
    Stream out(std::tmpfile(), std::fclose);
    // With no bar stream, ShowProgress and ClearProgress must do nothing.
    ConsoleOutput console(out.get(), nullptr);
    ProgressState progress;
    progress.SetMaximum(2);
    console.ShowProgress(progress);
    console.Append(QStringLiteral("a"));
    console.ClearProgress();
    EXPECT_EQ(Contents(out.get()), "a\n");
}

} // namespace
