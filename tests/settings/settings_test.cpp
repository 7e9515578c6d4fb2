#include "common/error.h"
#include "settings/settings.h"
#include "tests/common/childprocess.h"
#include "tests/common/tempfolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <optional>
#include <utility>

namespace {

// A throw-away program folder; the settings file lives in it.
class SettingsSandbox : public ::testing::Test
{
protected:
    QString dir() const { return m_dir.path(); }
    QString file() const { return m_dir.path(kFileName); }

    void write(const QByteArray &bytes) const { m_dir.write(kFileName, bytes); }
    QByteArray read() const
    {
        QFile in(file());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }

    void save(const QString &h, const QString &w, const QString &q, bool backup, bool keep) const
    {
        SaveSettings(h, w, q, backup, keep, dir());
    }

    static QString messageOf(const std::function<void()> &action)
    {
        try {
            action();
        } catch (const CorvaneError &error) {
            return error.message();
        }
        return QStringLiteral("<no error>");
    }

private:
    static inline const QString kFileName = QStringLiteral("Corvane_Image.ini");
    TempFolder m_dir;
};

TEST(SettingsFileName, JoinsWithOneSeparatorJudgedOnTheTrimmedFolder)
{
    EXPECT_EQ(SettingsFileName("/opt/corvane"), "/opt/corvane/Corvane_Image.ini");
    EXPECT_EQ(SettingsFileName("/opt/corvane/"), "/opt/corvane/Corvane_Image.ini");
    EXPECT_EQ(SettingsFileName("/"), "/Corvane_Image.ini");
    // Blanks only decide whether a separator is needed; the folder text is kept as given.
    EXPECT_EQ(SettingsFileName("/opt/corvane/ "), "/opt/corvane/ Corvane_Image.ini");
    EXPECT_EQ(SettingsFileName(" /opt/corvane"), " /opt/corvane/Corvane_Image.ini");
}

TEST_F(SettingsSandbox, NoFileLoadsNothing)
{
    EXPECT_FALSE(LoadSettings(dir()).has_value());
}

TEST_F(SettingsSandbox, NewFileIsExactlySixCrLfLines)
{
    save("480", "640", "70", true, false);
    EXPECT_EQ(read(), "[Image]\r\nHeight=480\r\nwidth=640\r\nCompression=70\r\n"
                      "IsCopyFile=1\r\nAoutSize=0\r\n");
}

TEST_F(SettingsSandbox, TextsAreWrittenCharacterForCharacter)
{
    save("", " 7 ", "高", false, true);
    EXPECT_EQ(read(), "[Image]\r\nHeight=\r\nwidth= 7 \r\nCompression=\xE9\xAB\x98\r\n"
                      "IsCopyFile=0\r\nAoutSize=1\r\n");
}

TEST_F(SettingsSandbox, SaveThenLoadRoundTrips)
{
    save("-5", "0x1E0", "0", false, false);
    const auto loaded = LoadSettings(dir());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->Height, -5);
    EXPECT_EQ(loaded->width, 480);
    EXPECT_EQ(loaded->Compression, 0);
    EXPECT_EQ(loaded->IsCopyFile, 0);
    EXPECT_EQ(loaded->AoutSize, 0);
}

TEST_F(SettingsSandbox, SectionAndKeysMatchIgnoringTheCaseOfAToZ)
{
    // "ſ" (long s) folds to "s" in Unicode, but makes another name here.
    write("[image]\nHEIGHT=1\nWidth=2\ncompression = 3 \nIſCopyFile=5\nisCopyFile=\t2\n"
          "Aoutſize=7\naoutsize=0\n");
    const auto loaded = LoadSettings(dir());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->Height, 1);
    EXPECT_EQ(loaded->width, 2);
    EXPECT_EQ(loaded->Compression, 3);
    EXPECT_EQ(loaded->IsCopyFile, 2);
    EXPECT_EQ(loaded->AoutSize, 0);
}

TEST_F(SettingsSandbox, KeysOutsideTheSectionAreNotRead)
{
    write(
        "Height=1\n[Other]\nwidth=2\n[Image]\n; Compression=3\nIsCopyFile=0\n[Tail]\nAoutSize=0\n");
    const auto loaded = LoadSettings(dir());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->Height, 480);
    EXPECT_EQ(loaded->width, 640);
    EXPECT_EQ(loaded->Compression, 70);
    EXPECT_EQ(loaded->IsCopyFile, 0);
    EXPECT_EQ(loaded->AoutSize, 1);
}

struct ReadCase
{
    const char *value;
    int expected;
};

void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << "Height=\"" << c.value << "\" -> " << c.expected;
}

class IntegerReading : public SettingsSandbox, public ::testing::WithParamInterface<ReadCase>
{};

TEST_P(IntegerReading, ReadsTheValueOrFallsBackToTheDefault)
{
    write(QByteArray("[Image]\r\nHeight=") + GetParam().value + "\r\n");
    const auto loaded = LoadSettings(dir());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->Height, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, IntegerReading,
                         ::testing::Values(ReadCase{"0", 0}, ReadCase{"+7", 7}, ReadCase{"-5", -5},
                                           ReadCase{"  12  ", 12}, ReadCase{"0x1E0", 480},
                                           ReadCase{"0X1e0", 480}, ReadCase{"$1E0", 480},
                                           ReadCase{"x1E0", 480}, ReadCase{"0xFFFFFFFF", -1},
                                           ReadCase{"-2147483648", -2147483647 - 1},
                                           ReadCase{"2147483647", 2147483647}));

INSTANTIATE_TEST_SUITE_P(Unreadable, IntegerReading,
                         ::testing::Values(ReadCase{"abc", 480}, ReadCase{"", 480},
                                           ReadCase{"1.5", 480}, ReadCase{"12abc", 480},
                                           ReadCase{"1 2", 480}, ReadCase{"2147483648", 480},
                                           ReadCase{"0x100000000", 480}, ReadCase{"0x", 480}));

TEST_F(SettingsSandbox, UpdateReplacesKeysInPlaceAndKeepsEveryOtherLine)
{
    write("; settings of the tool\n"
          "[Window]\r\nHeight=999\r\n"
          "[IMAGE]\n"
          "  HEIGHT = 12  \n"
          "; a comment inside\n"
          "Width=13\r\n"
          "compression=14\n"
          "isCopyFile=1\n"
          "AOUTSIZE=1\n"
          "\n"
          "[Other]\nx=1");
    save("480", "", "70", false, true);
    EXPECT_EQ(read(), "; settings of the tool\n"
                      "[Window]\r\nHeight=999\r\n"
                      "[IMAGE]\n"
                      "HEIGHT=480\n"
                      "; a comment inside\n"
                      "Width=\r\n"
                      "compression=70\n"
                      "isCopyFile=0\n"
                      "AOUTSIZE=1\n"
                      "\n"
                      "[Other]\nx=1");
}

TEST_F(SettingsSandbox, MissingKeysGoToTheEndOfTheSection)
{
    write("[Image]\r\nwidth=1\r\n; end\r\n\r\n[Other]\r\nHeight=5\r\n");
    save("2", "3", "4", true, true);
    EXPECT_EQ(read(), "[Image]\r\nwidth=3\r\n; end\r\nHeight=2\r\nCompression=4\r\n"
                      "IsCopyFile=1\r\nAoutSize=1\r\n\r\n[Other]\r\nHeight=5\r\n");
}

TEST_F(SettingsSandbox, MissingSectionGoesToTheEndOfTheFile)
{
    write("[Other]\nkey=value");
    save("1", "2", "3", false, false);
    EXPECT_EQ(read(), "[Other]\nkey=value\n[Image]\nHeight=1\nwidth=2\nCompression=3\n"
                      "IsCopyFile=0\nAoutSize=0\n");
}

TEST_F(SettingsSandbox, SecondSaveUpdatesTheFirstInPlace)
{
    save("1", "2", "3", true, true);
    save("4", "5", "6", false, false);
    EXPECT_EQ(read(), "[Image]\r\nHeight=4\r\nwidth=5\r\nCompression=6\r\n"
                      "IsCopyFile=0\r\nAoutSize=0\r\n");
}

TEST_F(SettingsSandbox, NewFileInAMissingFolderNamesTheFileAndTheReason)
{
    const QString missing = dir() + QStringLiteral("/gone");
    const QString message = messageOf([&] { SaveSettings("1", "2", "3", true, true, missing); });
    EXPECT_EQ(message, QStringLiteral(
                           "Cannot create file \"%1/Corvane_Image.ini\". No such file or directory")
                           .arg(missing));
}

TEST_F(SettingsSandbox, ExistingNameThatCannotBeUpdatedIsUnableToWrite)
{
    ASSERT_TRUE(QDir(dir()).mkdir(QStringLiteral("Corvane_Image.ini")));
    EXPECT_EQ(messageOf([&] { save("1", "2", "3", true, true); }),
              QStringLiteral("Unable to write to %1").arg(file()));
}

// Permission bits do not stop root: as root, each case runs in a child process that became
// nobody and owns the sandbox.
class ReadOnlySandbox : public SettingsSandbox
{
protected:
    void TearDown() override
    {
        QFile::setPermissions(dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(file(), QFile::ReadOwner | QFile::WriteOwner);
    }

    void lockFolder() const { QFile::setPermissions(dir(), QFile::ReadOwner | QFile::ExeOwner); }

    // The error of saving 1, 2, 3 with a normal user's rights once `lock` has run, and the
    // file as it is afterwards.
    std::optional<std::pair<QString, QByteArray>> saveAsUser(const std::function<void()> &lock)
    {
        const auto attempt = [&] {
            lock();
            return messageOf([&] { save("1", "2", "3", true, true); }).toUtf8() + '\n' + read();
        };
        std::optional<QByteArray> outcome;
        if (geteuid() != 0)
            outcome = attempt();
        else if (chown(dir().toLocal8Bit().constData(), NobodyId, NobodyId) == 0)
            outcome = RunInChild(BecomeNobody, attempt);
        if (!outcome)
            return std::nullopt;
        const qsizetype end = outcome->indexOf('\n');
        return std::pair{QString::fromUtf8(outcome->left(end)), outcome->mid(end + 1)};
    }
};

TEST_F(ReadOnlySandbox, NewFileInReadOnlyFolder)
{
    const auto outcome = saveAsUser([&] { lockFolder(); });
    ASSERT_TRUE(outcome) << "cannot take a normal user's rights";
    EXPECT_EQ(outcome->first,
              QStringLiteral("Cannot create file \"%1\". Permission denied").arg(file()));
    EXPECT_EQ(outcome->second, "<missing>");
}

TEST_F(ReadOnlySandbox, ExistingFileInReadOnlyFolderStaysAsItWas)
{
    const auto outcome = saveAsUser([&] {
        write("[Image]\nHeight=7\n");
        lockFolder();
    });
    ASSERT_TRUE(outcome) << "cannot take a normal user's rights";
    EXPECT_EQ(outcome->first, QStringLiteral("Unable to write to %1").arg(file()));
    EXPECT_EQ(outcome->second, "[Image]\nHeight=7\n");
}

TEST_F(ReadOnlySandbox, ReadOnlyFileStaysAsItWas)
{
    const auto outcome = saveAsUser([&] {
        write("[Image]\nHeight=7\n");
        QFile::setPermissions(file(), QFile::ReadOwner);
    });
    ASSERT_TRUE(outcome) << "cannot take a normal user's rights";
    EXPECT_EQ(outcome->first, QStringLiteral("Unable to write to %1").arg(file()));
    EXPECT_EQ(outcome->second, "[Image]\nHeight=7\n");
}

} // namespace
