/*
 * Checks ProportionalCanvas, which works out a canvas from a wanted size and a picture's pixel
 * size, against a table of expected sizes. The builders fill a ProportionalSize for one mode and
 * leave the fields of the other modes at their defaults. Every table row becomes one test that
 * makes a single call and compares both sides of the canvas exactly, so a change in rounding by
 * one pixel shows.
 */
#include "common/proportionalsize.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using Mode = ProportionalSize::Mode;

ProportionalSize sizeOf(Mode mode, int length, bool noEnlarge = false)
{
    ProportionalSize size;
    size.mode = mode;
    size.length = length;
    size.noEnlarge = noEnlarge;
    return size;
}

// Fit is bounded by a box with two sides, so the single length stays 0 here.
ProportionalSize fit(int width, int height, bool noEnlarge = false)
{
    ProportionalSize size = sizeOf(Mode::Fit, 0, noEnlarge);
    size.box = QSize(width, height);
    return size;
}

// A factor in millionths keeps fractions of a percent exact: 333300 is 33.33 %.
ProportionalSize scale(qint64 millionths, bool noEnlarge = false)
{
    ProportionalSize size = sizeOf(Mode::Scale, 0, noEnlarge);
    size.scaleMillionths = millionths;
    return size;
}

struct SizeCase
{
    // This also becomes the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    const char *name;
    ProportionalSize size;
    QSize picture;
    QSize expected;
};

void PrintTo(const SizeCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProportionalCanvasTest : public testing::TestWithParam<SizeCase>
{};

TEST_P(ProportionalCanvasTest, KeepsTheProportionsAndRoundsEachSide)
{
    EXPECT_EQ(ProportionalCanvas(GetParam().size, GetParam().picture), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProportionalCanvasTest,
    testing::Values(
        SizeCase{"fitLandscapeByWidth", fit(1280, 1280), {4000, 3000}, {1280, 960}},
        SizeCase{"fitPortraitByHeight", fit(1280, 1280), {3000, 4000}, {960, 1280}},
        SizeCase{"fitWideBoxTallPicture", fit(1920, 1080), {1000, 2000}, {540, 1080}},
        SizeCase{"fitSameProportions", fit(640, 480), {4000, 3000}, {640, 480}},
        SizeCase{"fitEnlarges", fit(1000, 1000), {100, 50}, {1000, 500}},
        SizeCase{"fitRoundsHalfUp", fit(100, 100), {200, 3}, {100, 2}},
        SizeCase{"fitOtherSideNeverPastTheBox", fit(333, 1000), {1000, 2999}, {333, 999}},
        SizeCase{"longEdgeLandscape", sizeOf(Mode::LongEdge, 1280), {4032, 3024}, {1280, 960}},
        SizeCase{"longEdgePortrait", sizeOf(Mode::LongEdge, 1280), {3024, 4032}, {960, 1280}},
        SizeCase{"longEdgeOddProportions", sizeOf(Mode::LongEdge, 1000), {3000, 1999}, {1000, 666}},
        SizeCase{"shortEdge", sizeOf(Mode::ShortEdge, 720), {1920, 1080}, {1280, 720}},
        SizeCase{"widthOnly", sizeOf(Mode::Width, 500), {1000, 333}, {500, 167}},
        SizeCase{"heightOnly", sizeOf(Mode::Height, 100), {1001, 1000}, {100, 100}},
        SizeCase{"onePixelWideKeepsOne", sizeOf(Mode::LongEdge, 100), {1, 1000}, {1, 100}},
        SizeCase{"onePixelWideNeverZero", sizeOf(Mode::Height, 10), {1, 5000}, {1, 10}},
        SizeCase{"thinLineAtLeastOne", sizeOf(Mode::Width, 10), {5000, 1}, {10, 1}},
        SizeCase{"halfScale", scale(500000), {1001, 3}, {501, 2}},
        SizeCase{"scaleWithFraction", scale(333300), {3000, 2000}, {1000, 667}},
        SizeCase{"doubleScale", scale(2000000), {3, 5}, {6, 10}},
        SizeCase{"noEnlargeKeepsSmallPicture", fit(1280, 1280, true), {800, 600}, {800, 600}},
        SizeCase{"noEnlargeStillShrinks", fit(1280, 1280, true), {2560, 1000}, {1280, 500}},
        SizeCase{"noEnlargeAtTheTarget", sizeOf(Mode::LongEdge, 800, true), {800, 600}, {800, 600}},
        SizeCase{"noEnlargeScale", scale(1500000, true), {80, 60}, {80, 60}},
        SizeCase{"noneKeeps", ProportionalSize{}, {7, 9}, {7, 9}}),
    [](const testing::TestParamInfo<SizeCase> &info) { return std::string(info.param.name); });

} // namespace
