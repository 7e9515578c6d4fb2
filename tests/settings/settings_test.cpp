/*
 * Checks how image settings are saved to and loaded from an INI file, and which folder that file
 * belongs in. Tests write raw bytes or save through the fixture, then compare either the exact
 * bytes on disk or the parsed numbers, so line ends, key spelling and defaults all count. A second
 * fixture adds locked folders and files on top of the first. As the superuser its work runs in a
 * child process, so results come back as one byte string that the parent test splits or compares.
 */
#include "common/error.h"
#include "settings/settings.h"
#include "tests/common/childprocess.h"
#include "tests/common/tempfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    // Opened without text mode, so CR LF pairs reach the comparison unchanged. A file that cannot
    // be opened yields a marker text instead of an empty array, which keeps "no file" apart from
    // "empty file".
    QByteArray read() const
    {
        QFile in(file());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }

    // Passes the sandbox folder explicitly, so the choice between program folder and per-user
    // folder plays no part in tests that use this helper.
    void save(const QString &h, const QString &w, const QString &q, bool backup, bool keep) const
    {
        SaveSettings(h, w, q, backup, keep, dir());
    }

    // Turns the outcome of an action into text that can be compared or sent out of a child
    // process. Success gives the marker "<no error>"; an exception of another type is not caught
    // here and fails the test.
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
    // The root folder already ends in its separator, so adding another would give
    // "//Corvane_Image.ini".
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
    // Saving does not check or trim its texts: an empty height, blanks around 7 and a non-number
    // all go through. The expected bytes E9 AB 98 are the UTF-8 form of the third text.
    save("", " 7 ", "高", false, true);
    EXPECT_EQ(read(), "[Image]\r\nHeight=\r\nwidth= 7 \r\nCompression=\xE9\xAB\x98\r\n"
                      "IsCopyFile=0\r\nAoutSize=1\r\n");
}

TEST_F(SettingsSandbox, SaveThenLoadRoundTrips)
{
    // Width falls back to 640, so the 480 expected below can only come from reading 0x1E0 as 1*256
    // + 14*16.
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
    // Each key that must be ignored has a value unlike its default: Height before any section,
    // width in another section, Compression behind a semicolon, AoutSize after the section has
    // ended. Only IsCopyFile lies inside [Image], so it alone is taken from the file.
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

// One text after "Height=" and the number that loading must give for it.
struct ReadCase
{
    const char *value;
    int expected;
};

// Found by GoogleTest through the argument's namespace, so a failing case shows its text and
// number instead of raw bytes.
void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << "Height=\"" << c.value << "\" -> " << c.expected;
}

class IntegerReading : public SettingsSandbox, public ::testing::WithParamInterface<ReadCase>
{};

TEST_P(IntegerReading, ReadsTheValueOrFallsBackToTheDefault)
{
    // An empty value still writes the key, so that case covers "Height=" with nothing after it,
    // not a missing key.
    write(QByteArray("[Image]\r\nHeight=") + GetParam().value + "\r\n");
    const auto loaded = LoadSettings(dir());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->Height, GetParam().expected);
}

// Hexadecimal is taken as a 32-bit pattern, so 0xFFFFFFFF becomes -1. The smallest int is spelled
// -2147483647 - 1 because 2147483648 on its own does not fit an int before the minus is applied.
INSTANTIATE_TEST_SUITE_P(Values, IntegerReading,
                         ::testing::Values(ReadCase{"0", 0}, ReadCase{"+7", 7}, ReadCase{"-5", -5},
                                           ReadCase{"  12  ", 12}, ReadCase{"0x1E0", 480},
                                           ReadCase{"0X1e0", 480}, ReadCase{"$1E0", 480},
                                           ReadCase{"x1E0", 480}, ReadCase{"0xFFFFFFFF", -1},
                                           ReadCase{"-2147483648", -2147483647 - 1},
                                           ReadCase{"2147483647", 2147483647}));

// The whole value has to be a number: "12abc" does not read as 12, nor "1 2" as 1. 2147483648 is
// one above the largest int and 0x100000000 needs 33 bits, so both give the default 480 rather
// than a wrapped number.
INSTANTIATE_TEST_SUITE_P(Unreadable, IntegerReading,
                         ::testing::Values(ReadCase{"abc", 480}, ReadCase{"", 480},
                                           ReadCase{"1.5", 480}, ReadCase{"12abc", 480},
                                           ReadCase{"1 2", 480}, ReadCase{"2147483648", 480},
                                           ReadCase{"0x100000000", 480}, ReadCase{"0x", 480}));

TEST_F(SettingsSandbox, UpdateReplacesKeysInPlaceAndKeepsEveryOtherLine)
{
    // The input mixes LF and CR LF on purpose, because a replaced line must keep its own line end.
    // The key's spelling stays too, while blanks around key and value go: "  HEIGHT = 12  "
    // becomes "HEIGHT=480". The Height in [Window] and the unfinished last line must survive
    // untouched.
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
    // New keys go after the last line of the section that is not blank, here "; end", so the empty
    // line still separates it from [Other]. The Height=5 there does not count as the missing key.
    write("[Image]\r\nwidth=1\r\n; end\r\n\r\n[Other]\r\nHeight=5\r\n");
    save("2", "3", "4", true, true);
    EXPECT_EQ(read(), "[Image]\r\nwidth=3\r\n; end\r\nHeight=2\r\nCompression=4\r\n"
                      "IsCopyFile=1\r\nAoutSize=1\r\n\r\n[Other]\r\nHeight=5\r\n");
}

TEST_F(SettingsSandbox, MissingSectionGoesToTheEndOfTheFile)
{
    // The last line has no line end, so one must be added before the new section; otherwise
    // "[Image]" would be glued to "key=value". The added lines end in LF like the rest of this
    // file, not in the CR LF of a new one.
    write("[Other]\nkey=value");
    save("1", "2", "3", false, false);
    EXPECT_EQ(read(), "[Other]\nkey=value\n[Image]\nHeight=1\nwidth=2\nCompression=3\n"
                      "IsCopyFile=0\nAoutSize=0\n");
}

TEST_F(SettingsSandbox, SecondSaveUpdatesTheFirstInPlace)
{
    // All five values differ between the two saves, so a key left stale or a second [Image]
    // section would show in the bytes.
    save("1", "2", "3", true, true);
    save("4", "5", "6", false, false);
    EXPECT_EQ(read(), "[Image]\r\nHeight=4\r\nwidth=5\r\nCompression=6\r\n"
                      "IsCopyFile=0\r\nAoutSize=0\r\n");
}

TEST_F(SettingsSandbox, NewFileInAMissingFolderNamesTheFileAndTheReason)
{
    // Calls the function directly because the fixture's helper is bound to the existing sandbox
    // folder. A folder that the caller names is not created on demand; saving fails instead.
    const QString missing = dir() + QStringLiteral("/gone");
    const QString message = messageOf([&] { SaveSettings("1", "2", "3", true, true, missing); });
    EXPECT_EQ(message, QStringLiteral(
                           "Cannot create file \"%1/Corvane_Image.ini\". No such file or directory")
                           .arg(missing));
}

// No file of that name can be made, so it is the creation error, not "Unable to write to".
TEST_F(SettingsSandbox, FolderOfTheFilesNameCannotBeCreated)
{
    // A folder takes the file's name. The listing at the end includes hidden entries, so a
    // leftover temporary file from the failed save would be noticed.
    ASSERT_TRUE(QDir(dir()).mkdir(QStringLiteral("Corvane_Image.ini")));
    EXPECT_EQ(messageOf([&] { save("1", "2", "3", true, true); }),
              QStringLiteral("Cannot create file \"%1\". Is a directory").arg(file()));
    EXPECT_TRUE(QFileInfo(file()).isDir());
    EXPECT_EQ(QDir(dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Corvane_Image.ini")});
}

// Permission bits do not stop root: as root, each case runs in a child process that became
// nobody and owns the sandbox.
class ReadOnlySandbox : public SettingsSandbox
{
protected:
    // Gives the owner write access again before the sandbox member is destroyed, since entries of
    // a folder without write permission cannot be removed by a normal user. Where the file does
    // not exist, the second call simply fails and its result is ignored.
    void TearDown() override
    {
        QFile::setPermissions(dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(file(), QFile::ReadOwner | QFile::WriteOwner);
    }

    // Reading and entering stay allowed, so existing files can still be found and opened;
    // creating, renaming or deleting entries is what stops working.
    void lockFolder() const { QFile::setPermissions(dir(), QFile::ReadOwner | QFile::ExeOwner); }

    // What `work` returns when run with a normal user's rights; nullopt when those cannot be had.
    std::optional<QByteArray> asUser(const std::function<QByteArray()> &work) const
    {
        // A normal user needs no child process, so the work runs right here and its side effects
        // stay in this process.
        if (geteuid() != 0)
            return work();
        // Only the folder changes owner, not files already in it. Work that needs its files to
        // belong to the user must therefore create them itself, inside the callback.
        if (chown(dir().toLocal8Bit().constData(), NobodyId, NobodyId) != 0)
            return std::nullopt;
        return RunInChild(BecomeNobody, work);
    }

    // The error of saving 1, 2, 3 with a normal user's rights once `lock` has run, and the
    // file as it is afterwards.
    std::optional<std::pair<QString, QByteArray>> saveAsUser(const std::function<void()> &lock)
    {
        // The lock runs inside the callback so that the user who saves also owns what it creates
        // and may change its permissions. Message and file content are joined by a line feed to
        // travel as one value.
        const std::optional<QByteArray> outcome = asUser([&] {
            lock();
            return messageOf([&] { save("1", "2", "3", true, true); }).toUtf8() + '\n' + read();
        });
        if (!outcome)
            return std::nullopt;
        // Splits at the first line feed only, as the file content has its own: "Unable to write to
        // X\n[Image]\nHeight=7\n" gives the message and then "[Image]\nHeight=7\n". This relies on
        // the message being a single line.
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
    // The file has to be written before the folder is locked. Only the folder is locked here, yet
    // saving must fail as a whole and leave the old bytes, with a message other than the one for a
    // file that could not be created.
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
    // The folder stays writable, so replacing the file by renaming another over it would be
    // possible. The file's own read-only permission must be respected all the same.
    const auto outcome = saveAsUser([&] {
        write("[Image]\nHeight=7\n");
        QFile::setPermissions(file(), QFile::ReadOwner);
    });
    ASSERT_TRUE(outcome) << "cannot take a normal user's rights";
    EXPECT_EQ(outcome->first, QStringLiteral("Unable to write to %1").arg(file()));
    EXPECT_EQ(outcome->second, "[Image]\nHeight=7\n");
}

// The values index the name table in PrintTo, so both must keep the same order.
enum class ProgramFolder { Writable, ReadOnly, Missing };

struct FolderCase
{
    ProgramFolder folder;
    bool fileThere;
    bool besideProgram;
};

void PrintTo(const FolderCase &c, std::ostream *os)
{
    const char *folders[] = {"writable", "read-only", "missing"};
    *os << folders[static_cast<int>(c.folder)] << " program folder"
        << (c.fileThere ? " with the file" : " without the file");
}

class SettingsFolderChoice : public ReadOnlySandbox,
                             public ::testing::WithParamInterface<FolderCase>
{};

TEST_P(SettingsFolderChoice, BesideTheProgramWhenTheFileIsThereOrTheFolderCanBeWritten)
{
    const FolderCase c = GetParam();
    // The missing folder is a path inside the sandbox that is never created.
    const QString programDir = c.folder == ProgramFolder::Missing ? dir() + "/gone" : dir();
    const QString userDir = QStringLiteral("/home/someone/.config/corvane-image");
    const std::optional<QByteArray> chosen = asUser([&] {
        // The file is created before the lock, because afterwards the folder takes no new entries.
        if (c.fileThere)
            QFile(file()).open(QIODevice::WriteOnly);
        if (c.folder == ProgramFolder::ReadOnly)
            lockFolder();
        return SettingsFolder(programDir, userDir).toUtf8();
    });
    ASSERT_TRUE(chosen) << "cannot take a normal user's rights";
    EXPECT_EQ(QString::fromUtf8(*chosen), c.besideProgram ? programDir : userDir);
}

// A file already there wins even in a read-only folder; without one, the folder must exist and be
// writable.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsFolderChoice,
                         ::testing::Values(FolderCase{ProgramFolder::Writable, false, true},
                                           FolderCase{ProgramFolder::Writable, true, true},
                                           FolderCase{ProgramFolder::ReadOnly, false, false},
                                           FolderCase{ProgramFolder::ReadOnly, true, true},
                                           FolderCase{ProgramFolder::Missing, false, false}));

// An installed program's folder is one the superuser can write: still, its settings go to the
// per-user folder unless a file is there that this user may write.
struct InstalledCase
{
    const char *name;
    bool fileThere;
    bool fileWritable;
    bool asNobody; // with a file the superuser made
    bool besideProgram;
};

void PrintTo(const InstalledCase &c, std::ostream *os)
{
    *os << c.name;
}

class InstalledFolderChoice : public ReadOnlySandbox,
                              public ::testing::WithParamInterface<InstalledCase>
{};

TEST_P(InstalledFolderChoice, PerUserUnlessAFileThisUserMayWriteIsThere)
{
    // The sandbox keeps its owner here, unlike in asUser, because the superuser's ownership is
    // part of what is tested.
    const InstalledCase c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "needs the superuser, who can write the installed folder";
    const QString userDir = QStringLiteral("/home/someone/.config/corvane-image");
    if (c.fileThere) {
        write("[Image]\n");
        // Others may read the file but not write it, so "writable" holds for its owner alone.
        QFile::setPermissions(file(), c.fileWritable
                                          ? QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther
                                          : QFile::ReadOwner | QFile::ReadOther);
    }
    const auto choose = [&] {
        // The third argument names the same folder as the first, which makes it count as the
        // installed one. Without that argument, a writable folder with no file would be chosen.
        return SettingsFolder(dir(), userDir, dir()).toUtf8();
    };
    const std::optional<QByteArray> chosen =
        c.asNobody ? RunInChild(BecomeNobody, choose) : std::optional(choose());
    ASSERT_TRUE(chosen) << "cannot take a normal user's rights";
    EXPECT_EQ(QString::fromUtf8(*chosen), c.besideProgram ? dir() : userDir);
}

// The read-only case runs as the superuser, whom permission bits would not stop, and still expects
// the per-user folder. The last case has the owner's write bit set, but nobody is not the owner.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstalledFolderChoice,
    ::testing::Values(InstalledCase{"no file", false, false, false, false},
                      InstalledCase{"a file the superuser may write", true, true, false, true},
                      InstalledCase{"a read-only file", true, false, false, false},
                      InstalledCase{"the superuser's file, for another user", true, true, true,
                                    false}));

// This test program's own folder stands for an installed program's: a normal user cannot write
// there, so saving and then loading with no folder given both use the per-user folder.
TEST_F(ReadOnlySandbox, WithoutAWritableProgramFolderSaveAndLoadUseTheUserFolder)
{
    // This folder does not exist yet, so saving has to create it together with the subfolder named
    // after the program.
    const QString configHome = dir() + QStringLiteral("/config");
    const std::optional<QByteArray> outcome = asUser([&] {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));
        // QCoreApplication keeps references to these, so they are declared before it and outlive
        // it.
        int argc = 1;
        char name[] = "settings_test";
        char *argv[] = {name, nullptr};
        const QCoreApplication application(argc, argv);
        const QString besideProgram = SettingsFileName(QCoreApplication::applicationDirPath());
        // Reported as text because GTEST_SKIP returns nothing and so cannot be used in a callback
        // that returns bytes; the test body turns it into a skip.
        if (QFileInfo(QCoreApplication::applicationDirPath()).isWritable())
            return QByteArray("the program folder can be written");
        if (const QString error = messageOf([] { SaveSettings("1", "2", "3", true, false); });
            error != QStringLiteral("<no error>"))
            return error.toUtf8();
        const std::optional<Settings> loaded = LoadSettings();
        QFile saved(configHome + QStringLiteral("/settings_test/Corvane_Image.ini"));
        // Success needs all three: the file in the user folder, a load that finds settings, and no
        // file beside the program. Height 1 and AoutSize 0 differ from the defaults 480 and 1, so
        // "loaded 1 0" proves the values came from the file.
        return saved.open(QIODevice::ReadOnly) && loaded && !QFileInfo::exists(besideProgram)
                   ? saved.readAll() + "loaded " + QByteArray::number(loaded->Height) + ' ' +
                         QByteArray::number(loaded->AoutSize)
                   : QByteArray("not in the user folder");
    });
    ASSERT_TRUE(outcome) << "cannot take a normal user's rights";
    if (*outcome == "the program folder can be written")
        GTEST_SKIP() << "this user can write the test program's folder";
    EXPECT_EQ(*outcome, "[Image]\r\nHeight=1\r\nwidth=2\r\nCompression=3\r\n"
                        "IsCopyFile=1\r\nAoutSize=0\r\nloaded 1 0");
}

} // namespace
