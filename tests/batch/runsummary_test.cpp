/*
 * Checks how RunSummary adds up outcomes made by hand and words the result. Add() takes the
 * outcomes one at a time, and Text() turns the sums and the elapsed milliseconds into one line.
 * main installs the English translation first, as "1 file" and "3 files" depend on its plural
 * forms.
 */
#include "batch/runsummary.h"
#include "common/translation.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

CompressOutcome done(qint64 before, qint64 after, bool kept = false)
{
    CompressOutcome outcome;
    outcome.bytesBefore = before;
    outcome.bytesAfter = after;
    outcome.kept = kept;
    return outcome;
}

CompressOutcome failed()
{
    CompressOutcome outcome;
    outcome.reason = FailureReason::NotAJpeg;
    outcome.bytesBefore = 999; // read, but no result: not in the totals
    return outcome;
}

// Only what was compressed counts in the size change; kept and failed files are told apart.
TEST(RunSummary, TellsFilesSizesKeptFailedAndTime)
{
    RunSummary summary;
    summary.Add(done(4096, 1024));
    summary.Add(done(2048, 2048, true));
    summary.Add(failed());
    EXPECT_EQ(summary.files(), 3);
    // The kept file is in both totals: 4096 + 2048 = 6144 before and 1024 + 2048 = 3072 after.
    EXPECT_EQ(summary.bytesBefore(), 6144);
    EXPECT_EQ(summary.bytesAfter(), 3072);
    EXPECT_EQ(summary.Text(1240).toStdString(),
              "3 files, 6.0 KB → 3.0 KB, −50 %, 1 kept (not smaller), "
              "1 failed, 1.2 s");
}

TEST(RunSummary, NoSizeChangeWhenNothingWasCompressed)
{
    RunSummary summary;
    summary.Add(failed());
    // Counts of zero are left out, except that of the files.
    EXPECT_EQ(summary.Text(0, true).toStdString(),
              "1 file, 1 failed, 0.0 s, nothing written (dry run)");
    EXPECT_EQ(RunSummary().Text(0).toStdString(), "0 files, 0.0 s");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    InstallProgramTranslation(application, QLocale(QLocale::English)); // plural forms
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
