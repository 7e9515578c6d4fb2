/*
 * Checks the texts that describe one file's result: a single size, the change between two sizes,
 * and the full sentence that OutcomeText builds from a CompressOutcome. Tables of cases feed the
 * parameterised tests, which compare whole strings. The expected words are English, so main
 * installs the translation before the tests run.
 */
#include "batch/outcometext.h"
#include "common/translation.h"

#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct SizeCase
{
    qint64 bytes;
    const char *text;
};

// GoogleTest finds this overload by the argument's type and prints the case with it; without it a
// failure would show the struct as raw bytes.
void PrintTo(const SizeCase &c, std::ostream *os)
{
    *os << c.bytes;
}

class SizeTexts : public ::testing::TestWithParam<SizeCase>
{};

TEST_P(SizeTexts, ReadAsPeopleReadSizes)
{
    EXPECT_EQ(SizeText(GetParam().bytes), QString::fromUtf8(GetParam().text));
}

// Units step by 1024, with one decimal below 10 and none from 10 up: 10188 / 1024 = 9.949 gives
// "9.9 KB", and 421888 / 1024 gives "412 KB". TB is the largest unit expected here, so 3000 of
// them stay "3000 TB".
INSTANTIATE_TEST_SUITE_P(Cases, SizeTexts,
                         ::testing::Values(SizeCase{0, "0 B"}, SizeCase{1023, "1023 B"},
                                           SizeCase{1024, "1.0 KB"}, SizeCase{1536, "1.5 KB"},
                                           SizeCase{10188, "9.9 KB"},
                                           // 9.96 KB would round to "10.0 KB"
                                           SizeCase{10199, "10 KB"}, SizeCase{421888, "412 KB"},
                                           // 1023.7 KB shows as the next unit, not "1024 KB"
                                           SizeCase{1048276, "1.0 MB"}, SizeCase{1887437, "1.8 MB"},
                                           SizeCase{5LL << 40, "5.0 TB"},
                                           SizeCase{3000LL << 40, "3000 TB"}));

struct ChangeCase
{
    qint64 before;
    qint64 after;
    const char *text;
};

void PrintTo(const ChangeCase &c, std::ostream *os)
{
    *os << c.before << " -> " << c.after;
}

class SizeChanges : public ::testing::TestWithParam<ChangeCase>
{};

TEST_P(SizeChanges, ShowBothSizesAndTheChange)
{
    EXPECT_EQ(SizeChangeText(GetParam().before, GetParam().after),
              QString::fromUtf8(GetParam().text));
}

// The percentage is the rounded change relative to the size before: 421888 / 1887437 is 0.224,
// hence −78 %. A loss of 4 in 1000 rounds to 0 and carries no sign, while 6 in 1000 gives −1. From
// 0 bytes there is nothing to divide by, so the percentage is left out.
INSTANTIATE_TEST_SUITE_P(Cases, SizeChanges,
                         ::testing::Values(ChangeCase{1887437, 421888, "1.8 MB → 412 KB, −78 %"},
                                           ChangeCase{1000, 1020, "1000 B → 1020 B, +2 %"},
                                           ChangeCase{1000, 996, "1000 B → 996 B, 0 %"},
                                           ChangeCase{1000, 994, "1000 B → 994 B, −1 %"},
                                           ChangeCase{0, 0, "0 B → 0 B"},
                                           ChangeCase{0, 620, "0 B → 620 B"}));

TEST(OutcomeText, IsTheChangeOrTheReason)
{
    CompressOutcome done;
    done.bytesBefore = 2048;
    done.bytesAfter = 1024;
    EXPECT_EQ(OutcomeText(done), "2.0 KB → 1.0 KB, −50 %");

    CompressOutcome kept = done;
    kept.kept = true;
    kept.bytesAfter = kept.bytesBefore;
    EXPECT_EQ(OutcomeText(kept), "kept, not smaller");

    // The copy still holds the sizes 2048 and 1024, which shows that a reason takes the place of
    // the size change.
    CompressOutcome failed = done;
    failed.reason = FailureReason::ReadOnly;
    failed.detail = QStringLiteral("mode 0444");
    EXPECT_EQ(OutcomeText(failed), ReasonText(FailureReason::ReadOnly) + ": mode 0444");
}

struct DamageCase
{
    const char *name;
    int warnings;
    bool kept;
    FailureReason reason;
    const char *text;
};

void PrintTo(const DamageCase &c, std::ostream *os)
{
    *os << c.name;
}

class DamageTexts : public ::testing::TestWithParam<DamageCase>
{};

// What the window's tooltip shows: a file read through damaged data is no clean success.
TEST_P(DamageTexts, FollowTheChangeOfAFileReadThroughDamage)
{
    const DamageCase &c = GetParam();
    CompressOutcome outcome;
    outcome.bytesBefore = 2048;
    // A kept file has the same size before and after; otherwise the size halves, which gives the
    // −50 % in the table.
    outcome.bytesAfter = c.kept ? 2048 : 1024;
    outcome.kept = c.kept;
    outcome.warnings = c.warnings;
    outcome.reason = c.reason;

    EXPECT_EQ(OutcomeText(outcome), QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamageTexts,
    ::testing::Values(DamageCase{"clean", 0, false, FailureReason::None, "2.0 KB → 1.0 KB, −50 %"},
                      DamageCase{"one", 1, false, FailureReason::None,
                                 "2.0 KB → 1.0 KB, −50 %; damaged data read through (1 warning)"},
                      DamageCase{"several", 3, false, FailureReason::None,
                                 "2.0 KB → 1.0 KB, −50 %; damaged data read through (3 warnings)"},
                      DamageCase{"kept", 2, true, FailureReason::None,
                                 "kept, not smaller; damaged data read through (2 warnings)"},
                      // the reason says enough
                      DamageCase{"failed", 4, false, FailureReason::DamagedData,
                                 "damaged picture data"}));

} // namespace

int main(int argc, char **argv)
{
    // The translation is installed on the application object, so that has to exist first.
    QCoreApplication app(argc, argv);
    InstallProgramTranslation(app, QLocale::c()); // English, with its plural forms
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
