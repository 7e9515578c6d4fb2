#include "common/asciicase.h"

#include <gtest/gtest.h>

namespace {

TEST(AsciiCaseTest, OnlyAToZChangeCase)
{
    EXPECT_EQ(UpperAscii(QStringLiteral("az.Jpg 图é ſ")), QStringLiteral("AZ.JPG 图é ſ"));
    EXPECT_TRUE(SameIgnoringAsciiCase(u"Image", u"iMAGE"));
    EXPECT_TRUE(SameIgnoringAsciiCase(u"", u""));
    EXPECT_FALSE(
        SameIgnoringAsciiCase(u"IsCopyFile", u"IſCopyFile")); // long s folds to s in Unicode
    EXPECT_FALSE(SameIgnoringAsciiCase(u"é", u"É"));
    EXPECT_FALSE(SameIgnoringAsciiCase(u"Image", u"Images"));
    EXPECT_FALSE(SameIgnoringAsciiCase(u"[", u"{")); // one apart like a and A, but no letters
}

} // namespace
