/*
 * Checks ProgressState, which turns a position and a maximum into a fraction, a whole percentage
 * and a text. The table covers rounding and clamping; the single tests cover refused maxima, a
 * position above a lowered maximum, and when the changed signal is sent.
 */
#include "batch/progress.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct PercentCase
{
    double maximum;
    double position;
    int percent;
};

void PrintTo(const PercentCase &c, std::ostream *os)
{
    *os << "position " << c.position << " of " << c.maximum << " -> " << c.percent << " %";
}

class ProgressPercent : public ::testing::TestWithParam<PercentCase>
{};

// Exact halves go to the even neighbour: 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38.
// Fraction() is not rounded, so it may differ from the percentage by up to 0.5.
TEST_P(ProgressPercent, RoundsHalfToEvenAndCaps)
{
    ProgressState progress;
    ASSERT_TRUE(progress.SetMaximum(GetParam().maximum));
    progress.SetPosition(GetParam().position);
    EXPECT_EQ(progress.Percent(), GetParam().percent);
    EXPECT_NEAR(progress.Fraction() * 100, GetParam().percent, 0.5);
    EXPECT_EQ(progress.Text(), QString::number(GetParam().percent) + QStringLiteral(" %"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressPercent,
                         ::testing::Values(PercentCase{100, 0, 0}, PercentCase{3, 1, 33},
                                           PercentCase{3, 2, 67}, PercentCase{8, 1, 12},
                                           PercentCase{8, 3, 38}, PercentCase{200, 1, 0},
                                           PercentCase{200, 3, 2}, PercentCase{3, 3, 100},
                                           // a span below 1 counts as 1
                                           PercentCase{0.5, 0.5, 50},
                                           // the position is held between 0 and the maximum
                                           PercentCase{10, 25, 100}, PercentCase{10, -4, 0}));

TEST(ProgressState, MaximumNotAboveMinimumIsRefusedAndTheOldOneStays)
{
    ProgressState progress;
    int changes = 0;
    QObject::connect(&progress, &ProgressState::changed, [&] { ++changes; });
    EXPECT_TRUE(progress.SetMaximum(7));
    EXPECT_FALSE(progress.SetMaximum(0));
    EXPECT_FALSE(progress.SetMaximum(-3));
    // NaN compares false with everything, so a plain "not above" test would not catch it.
    EXPECT_FALSE(progress.SetMaximum(std::nan("")));
    progress.SetPosition(std::nan(""));
    EXPECT_EQ(progress.Maximum(), 7);
    EXPECT_EQ(progress.Position(), 0);
    // The one signal comes from SetMaximum(7); the refused calls send none.
    EXPECT_EQ(changes, 1);
}

TEST(ProgressState, LoweringTheMaximumPullsThePositionDown)
{
    ProgressState progress;
    // Fits under the starting maximum of 100, so it is the later call that pulls it to 5.
    progress.SetPosition(80);
    ASSERT_TRUE(progress.SetMaximum(5));
    EXPECT_EQ(progress.Position(), 5);
    EXPECT_EQ(progress.Text(), QStringLiteral("100 %"));
}

TEST(ProgressState, ChangedOnlyWhenSomethingChanges)
{
    ProgressState progress;
    int changes = 0;
    QObject::connect(&progress, &ProgressState::changed, [&] { ++changes; });
    // These are the starting values, 0 and 100, so setting them again sends no signal.
    progress.SetPosition(0);
    progress.SetMaximum(100);
    EXPECT_EQ(changes, 0);
    progress.SetPosition(1);
    progress.SetMaximum(50);
    EXPECT_EQ(changes, 2);
}

} // namespace
