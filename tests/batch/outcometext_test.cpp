/*
 * Checks the texts shown for sizes, for size changes and for the outcome of one file, in English
 * and in Chinese. The table-driven suites fill a CompressOutcome by hand and compare the whole
 * text, so a changed blank or sign fails too. The translators are shared state of the application:
 * main installs English for the whole run, and the Chinese tests put theirs on top and take it off
 * again before they end.
 */
#include "batch/outcometext.h"
#include "common/translation.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>

namespace {

struct SizeCase
{
    qint64 bytes;
    const char *text;
};

// GoogleTest finds PrintTo by the type of its argument, so it has to stay in the namespace of
// SizeCase. Without it a failing case would be shown as raw bytes.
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

// Below 10 of a unit one decimal is shown, from 10 on none: 10188 / 1024 = 9.949 gives "9.9 KB",
// while 421888 / 1024 is 412. Plain bytes have no decimals. TB is the last unit, so 3000 TB goes
// no higher. The LL makes the shift by 40 a 64-bit one, as an int would overflow.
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

// Shows the two sizes as plain numbers, so that a failure can be worked out by hand from the
// unrounded values.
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

// The change is taken from the size before: (421888 - 1887437) / 1887437 = -0.776, shown as −78 %.
// A change that rounds to nothing has no sign: 996 of 1000 is -0.4 %, so 0 %, while 994 is -0.6 %,
// so −1 %. From 0 bytes there is no per cent to work out, and only the sizes are shown. The minus
// is the typographic one, not the hyphen of the keyboard.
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

    // A kept file has the same size before and after; the text says why instead of showing a
    // change of 0 %.
    CompressOutcome kept = done;
    kept.kept = true;
    kept.bytesAfter = kept.bytesBefore;
    EXPECT_EQ(OutcomeText(kept), "kept, not smaller");

    // The copy still holds the sizes 2048 and 1024, so this also shows that a reason takes the
    // place of the size change.
    CompressOutcome failed = done;
    failed.reason = FailureReason::ReadOnly;
    failed.detail = QStringLiteral("mode 0444");
    EXPECT_EQ(OutcomeText(failed), ReasonText(FailureReason::ReadOnly) + ": mode 0444");
}

struct DamageCase
{
    const char *name;
    // Decides between no note (0), the singular (1) and the plural.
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
    // A kept file stays at 2048 bytes; otherwise 1024 gives the −50 % of the table.
    outcome.bytesAfter = c.kept ? 2048 : 1024;
    outcome.kept = c.kept;
    outcome.warnings = c.warnings;
    outcome.reason = c.reason;

    EXPECT_EQ(OutcomeText(outcome), QString::fromUtf8(c.text));
}

// The note follows the size change or the "kept" text after a semicolon. "1 warning" and "3
// warnings" come from the plural forms of the English translation that main installs.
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

// What a reader of Chinese sees: the reason in Chinese, no English detail after it, the
// system's words in brackets where a system call failed; the note, in the user's language, stays.
struct ReasonCase
{
    const char *name;
    FailureReason reason;
    const char *detail;
    // An errno value, or 0 where no system call failed; it decides whether the Chinese text gets
    // brackets.
    int systemError;
    const char *note;
    const char *english;
    const char *chinese; // %1: strerror(systemError)
};

void PrintTo(const ReasonCase &c, std::ostream *os)
{
    *os << c.name;
}

class ChineseReasons : public ::testing::TestWithParam<ReasonCase>
{
protected:
    static CompressOutcome outcomeOf(const ReasonCase &c)
    {
        CompressOutcome outcome;
        outcome.reason = c.reason;
        outcome.detail = QString::fromUtf8(c.detail);
        outcome.systemError = c.systemError;
        outcome.note = QString::fromUtf8(c.note);
        return outcome;
    }
};

TEST_P(ChineseReasons, HaveNoEnglishTail)
{
    const ReasonCase &c = GetParam();
    // The English text has to be checked first, while main's translation is the only one
    // installed.
    EXPECT_EQ(OutcomeText(outcomeOf(c)), QString::fromUtf8(c.english));
    QTranslator chinese;
    // ASSERT stops the test before the install if the translation is not among the program's
    // resources.
    ASSERT_TRUE(chinese.load(QStringLiteral("corvane_zh_CN"), QStringLiteral(":/i18n")));
    // Qt asks the translator installed last first, so the Chinese one now goes before main's
    // English.
    QCoreApplication::installTranslator(&chinese);
    QString expected = QString::fromUtf8(c.chinese);
    // The system's words depend on the platform and its locale, so they are filled in at run time.
    // QString::arg warns when there is no place marker, hence the check.
    if (expected.contains(QStringLiteral("%1")))
        expected = expected.arg(QString::fromLocal8Bit(std::strerror(c.systemError)));
    EXPECT_EQ(OutcomeText(outcomeOf(c)), expected);
    // Brings main's English back for the tests that follow. The comparisons above are EXPECTs, so
    // a failed one still gets here.
    QCoreApplication::removeTranslator(&chinese);
}

// With systemError 0 the detail "Empty input file" is dropped in Chinese, while EIO puts the
// system's own words in brackets in its place. A note follows the reason in both languages, after
// a full-width colon in Chinese.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChineseReasons,
    ::testing::Values(
        ReasonCase{"libraryWords", FailureReason::NotAJpeg, "Empty input file", 0, "",
                   "not a JPEG file: Empty input file", "不是 JPEG 文件"},
        ReasonCase{"systemWords", FailureReason::CannotRead,
                   "Cannot read /p/a.jpg: Input/output error", EIO, "",
                   "cannot read the file: Cannot read /p/a.jpg: Input/output error",
                   "无法读取文件（%1）"},
        ReasonCase{"backup", FailureReason::BackupFailed,
                   "Cannot write /p/a.jpg.bak: Permission denied", EACCES, "",
                   "the backup could not be made: Cannot write /p/a.jpg.bak: Permission denied",
                   "无法创建备份（%1）"},
        ReasonCase{
            "note", FailureReason::OutputTaken, "", 0, "out/x.jpg, written from a/x.jpg",
            "another file of the run has the same output file: out/x.jpg, written from a/x.jpg",
            "本次运行的另一个文件使用同一个输出文件：out/x.jpg, written from a/x.jpg"},
        ReasonCase{"reasonAlone", FailureReason::MissingFile, "", 0, "", "no such file",
                   "文件不存在"}));

// Every reason there is, whatever the engine wrote after it.
TEST(ChineseReasons, EveryReasonIsChinese)
{
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QStringLiteral("corvane_zh_CN"), QStringLiteral(":/i18n")));
    QCoreApplication::installTranslator(&chinese);
    // Two Latin letters in a row count as a word left in English; a single letter passes.
    static const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{2,}"));
    // Walks the reasons by number, so they have to be consecutive. A reason numbered outside
    // MissingFile to Other would not be checked.
    for (int r = int(FailureReason::MissingFile); r <= int(FailureReason::Other); ++r) {
        CompressOutcome outcome;
        outcome.reason = FailureReason(r);
        // If this detail got into the text, "Some" would already match latinWord.
        outcome.detail = QStringLiteral("Some library's words");
        QString text = OutcomeText(outcome);
        // The names of the formats stay in Latin letters in Chinese too, as in "不是 JPEG 文件", so
        // they are taken out before the search.
        text.remove(QStringLiteral("JPEG")).remove(QStringLiteral("BMP"));
        EXPECT_FALSE(text.contains(latinWord)) << r << ": " << text.toStdString();
    }
    QCoreApplication::removeTranslator(&chinese);
}

} // namespace

// The tests need a main of their own: the application object has to exist before a translator is
// installed and must last until the tests have run.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    InstallProgramTranslation(app, QLocale::c()); // English, with its plural forms
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
