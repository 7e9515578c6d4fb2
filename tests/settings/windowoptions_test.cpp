/*
 * Checks that LoadWindowOptions turns unusable numbers into 0 and that SaveWindowOptions writes
 * options which load back equal, both on one settings file in a temporary folder.
 */
#include "settings/settings.h"
#include "tests/common/tempfolder.h"

#include <gtest/gtest.h>

namespace {

const QString kFileName = QStringLiteral("Corvane_Image.ini");

// The sizes' numbers read back as saved; one out of its range or not a number is off.
TEST(WindowOptionsTest, SizeNumbersOutsideTheirRangesReadAsOff)
{
    TempFolder dir;
    dir.write(kFileName, "[Image]\r\nHeight=480\r\n[Options]\r\nLongEdge=65501\r\n"
                         "MaxKilobytes=-3\r\nMinGain=100\r\nFitProportions=1\r\n");
    const WindowOptions read = LoadWindowOptions(dir.path());
    EXPECT_EQ(read.LongEdge, 0);
    EXPECT_EQ(read.MaxKilobytes, 0);
    EXPECT_EQ(read.MinGain, 0);
    EXPECT_TRUE(read.FitProportions);

    WindowOptions options;
    options.LongEdge = 1280;
    options.NoEnlarge = true;
    options.MaxKilobytes = 200;
    options.MinGain = 2;
    options.Optimize = true;
    // Saves over the file that still holds the bad numbers, so equality also shows that they were
    // replaced, while the [Image] lines must stay in front.
    SaveWindowOptions(options, dir.path());
    EXPECT_EQ(LoadWindowOptions(dir.path()), options);
    EXPECT_TRUE(dir.read(kFileName).startsWith("[Image]\r\nHeight=480\r\n"));
}

} // namespace
