/*
 * Checks that installing the program's translation for a locale switches the texts users see, and
 * that the Chinese translation leaves no gaps. The parameterized test compares a failure reason
 * and a plural form per locale, while the two plain tests walk through all failure reasons up to
 * Other and the command line help. Installed translators live in the one application object that
 * the tests share, so each test removes them when it is done. That object is created in this
 * program's own main.
 */
#include "cli/commandline.h"
#include "common/translation.h"
#include "engine/compressoutcome.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace {

struct LocaleCase
{
    QLocale locale;
    const char *reason;   // ReasonText(NotAJpeg)
    const char *oneFile;  // the summary's count of one file
    const char *twoFiles; // and of two
};

void PrintTo(const LocaleCase &c, std::ostream *os)
{
    *os << c.locale.name().toStdString();
}

// Without this clean-up a later row could find the Chinese texts of an earlier one.
class ProgramTranslation : public ::testing::TestWithParam<LocaleCase>
{
protected:
    // Translators are owned by the application; deleting one uninstalls it.
    void TearDown() override { qDeleteAll(qApp->findChildren<QTranslator *>()); }
};

TEST_P(ProgramTranslation, FollowsTheLocale)
{
    // Installing must succeed for C and German too, although both rows then expect the English
    // texts.
    ASSERT_TRUE(InstallProgramTranslation(*qApp, GetParam().locale));
    EXPECT_EQ(ReasonText(FailureReason::NotAJpeg), QString::fromUtf8(GetParam().reason));
    // The number passed last replaces %n and selects the plural form, so 1 and 2 tell "file" from
    // "files" in English.
    EXPECT_EQ(QCoreApplication::translate("RunSummary", "%n file(s)", nullptr, 1),
              QString::fromUtf8(GetParam().oneFile));
    EXPECT_EQ(QCoreApplication::translate("RunSummary", "%n file(s)", nullptr, 2),
              QString::fromUtf8(GetParam().twoFiles));
}

// German stands for a locale that falls back to English. Taiwan expects the same Chinese texts as
// China, in simplified characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramTranslation,
    ::testing::Values(LocaleCase{QLocale::c(), "not a JPEG file", "1 file", "2 files"},
                      LocaleCase{QLocale(QLocale::English, QLocale::UnitedStates),
                                 "not a JPEG file", "1 file", "2 files"},
                      LocaleCase{QLocale(QLocale::German, QLocale::Germany), "not a JPEG file",
                                 "1 file", "2 files"},
                      LocaleCase{QLocale(QLocale::Chinese, QLocale::China), "不是 JPEG 文件",
                                 "1 个文件", "2 个文件"},
                      LocaleCase{QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript,
                                         QLocale::Taiwan),
                                 "不是 JPEG 文件", "1 个文件", "2 个文件"}));

TEST(ProgramTranslation, EveryReasonHasItsChineseText)
{
    ASSERT_TRUE(InstallProgramTranslation(*qApp, QLocale(QLocale::Chinese, QLocale::China)));
    // Relies on the reasons counting up from 0 with Other as the last: one placed behind Other
    // would go unchecked.
    for (int i = 0; i <= int(FailureReason::Other); ++i) {
        const auto reason = FailureReason(i);
        const QString chinese = ReasonText(reason);
        // U+4E00 starts the main block of Chinese characters. One such character is enough, since
        // a translated text may keep words like "JPEG".
        EXPECT_TRUE(std::any_of(chinese.begin(), chinese.end(),
                                [](QChar c) { return c.unicode() >= 0x4E00; }))
            << "reason " << i << " \"" << chinese.toStdString()
            << "\" has no Chinese text: build update_translations, then translate it in "
               "translations/corvane_zh_CN.ts";
    }
    // A plain TEST does not run the fixture's TearDown, so the translators are removed here.
    qDeleteAll(qApp->findChildren<QTranslator *>());
}

// Catches help texts changed or added without their Chinese (build update_translations, then
// translate what it marks unfinished).
TEST(ProgramTranslation, TheChineseHelpHasNoEnglishLineLeft)
{
    ASSERT_TRUE(InstallProgramTranslation(*qApp, QLocale(QLocale::Chinese, QLocale::China)));
    // The limit is lower than for the reasons: from U+3000 on, Chinese punctuation counts as well.
    const auto chinese = [](const QString &line) {
        return std::any_of(line.begin(), line.end(), [](QChar c) { return c.unicode() >= 0x3000; });
    };
    for (const QString &line : CommandLineHelp().split(u'\n')) {
        const QString text = line.trimmed();
        // Two spaces part an option from its description, so a line starting with a dash and
        // lacking them has nothing to translate. The text is trimmed first, or the indentation
        // would pass for that gap.
        const bool namesOnly = text.startsWith(u'-') && !text.contains(QStringLiteral("  "));
        if (!line.isEmpty() && !namesOnly) {
            EXPECT_TRUE(chinese(line)) << line.toStdString();
        }
    }
    qDeleteAll(qApp->findChildren<QTranslator *>());
}

} // namespace

// The application object must exist before the tests run, because they reach it through qApp.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
