/*
 * Runs the compression program on small picture trees and judges it by exit code, output and what
 * is left on disk. WriteOptions lays out the starting tree, and fixtures derived from it add
 * tables of cases. Many tests take a snapshot with tree(), run the program and compare a second
 * snapshot, so a stray backup, a temporary file or a changed time shows up as a difference. Where
 * results per picture matter, the program prints JSON and jsonLines() turns it into objects.
 */
#include "tests/cli/compressprogram.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <ostream>
#include <tuple>

namespace {

// Everything below a folder, hidden entries too, as it matters to a user: each entry's kind,
// bytes, permission bits and modification time.
struct Entry
{
    std::filesystem::file_type type;
    QByteArray bytes;
    mode_t mode;
    // For a folder this changes when an entry is made or removed in it, so even a temporary file
    // that is gone again leaves a trace. Access times are not recorded, as merely reading a file
    // may change them.
    std::int64_t modifiedNs;

    // A new field has to be added to both ties, or differences in it go unnoticed.
    bool operator==(const Entry &other) const
    {
        return std::tie(type, bytes, mode, modifiedNs) ==
               std::tie(other.type, other.bytes, other.mode, other.modifiedNs);
    }
};

// Prints the number of bytes, not the bytes: two entries that differ in content alone can look the
// same in a failure message.
void PrintTo(const Entry &e, std::ostream *os)
{
    *os << "{kind " << int(e.type) << ", " << e.bytes.size() << " bytes, mode " << std::oct
        << e.mode << std::dec << ", modified " << e.modifiedNs << "}";
}

using Tree = std::map<std::string, Entry>;

// The cast comes before the multiplication so that it is done in 64 bits: 1100000000 s and
// 987654321 ns give 1100000000987654321.
std::int64_t nanoseconds(const timespec &time)
{
    return std::int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Keys are paths relative to root. The root has no entry of its own, so its modification time is
// not compared and a test may add something directly below it.
Tree treeOf(const std::filesystem::path &root)
{
    Tree tree;
    // Linked folders are listed but not entered, which is the iterator's default. Its order is
    // unspecified; the map sorts the entries.
    for (const auto &item : std::filesystem::recursive_directory_iterator(root)) {
        struct stat info = {};
        // lstat describes a symbolic link itself, where stat would describe its target.
        lstat(item.path().c_str(), &info);
        Entry entry{item.symlink_status().type(), {}, info.st_mode, nanoseconds(info.st_mtim)};
        // This check follows links, so a link to a file is recorded as a link but with the bytes
        // of its target. Folders keep empty bytes.
        if (item.is_regular_file()) {
            std::ifstream in(item.path(), std::ios::binary);
            entry.bytes =
                QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
        }
        tree.emplace(std::filesystem::relative(item.path(), root).string(), entry);
    }
    return tree;
}

// The names come out in the map's order, so expected lists must be sorted by character:
// day2/.c.jpg stands before day2/b.bmp.
std::vector<std::string> namesOf(const Tree &tree)
{
    std::vector<std::string> names;
    for (const auto &[name, entry] : tree)
        names.push_back(name);
    return names;
}

// Draws a pattern that depends on the size alone, so for one size the quality decides how many
// bytes result. Tests use low quality for a picture that would grow and high quality for one that
// shrinks.
QByteArray jpegAt(int quality, QSize size = {48, 32})
{
    // The new image is uninitialized; the loops set every pixel. qRgb keeps the low 8 bits of each
    // value, so products above 255 wrap, such as 63 * 9 = 567 to 55.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 5, y * 7, (x ^ y) * 9));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// The files' objects; the summary that closes them is taken off.
QList<QJsonObject> jsonLines(const QStringList &lines)
{
    // A line that is not valid JSON becomes an empty object and stays in the list, where it upsets
    // the counts the tests check.
    QList<QJsonObject> objects;
    for (const QString &line : lines)
        objects.append(QJsonDocument::fromJson(line.toUtf8()).object());
    EXPECT_TRUE(!objects.isEmpty() && objects.last()["summary"].toBool()) << "no summary last";
    // The check is repeated because the expectation above does not end the function, and
    // removeLast() must not be called on an empty list.
    if (!objects.isEmpty() && objects.last()["summary"].toBool())
        objects.removeLast();
    return objects;
}

// A small mixed tree: pictures at two depths, a hidden one, a bitmap, a file that is no picture,
// and a picture outside it.
class WriteOptions : public CompressProgram
{
protected:
    // Several tests count on this tree: trip holds three pictures, with single.jpg there are four,
    // and notes.txt must never be one of them. Adding a picture here changes those numbers.
    void SetUp() override
    {
        file("trip/a.jpg", jpegAt(95));
        picture("trip/day2/b.bmp", "BMP");
        file("trip/day2/.c.jpg", jpegAt(90));
        file("trip/notes.txt", "not a picture");
        file("single.jpg", jpegAt(95));
    }

    Tree tree() const { return treeOf(path("").toStdString()); }
};

class DryRun : public WriteOptions, public ::testing::WithParamInterface<QStringList>
{};

// With --only-smaller at quality 100 most pictures would grow: a kept picture's copy into the
// output folder must not be made either.
TEST_P(DryRun, WritesNothingAnywhereAndReportsTheSizes)
{
    const Tree before = tree();

    // The options ask for an output folder and for kept times as well, so the dry run has to
    // suppress those writes too.
    const Outcome outcome =
        run(QStringList{"--dry-run", "--json", "--preserve-times", "-o", "out"} + GetParam() +
            QStringList{"trip", "single.jpg"});

    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    EXPECT_EQ(tree(), before) << "no byte, time, backup, output or temporary file changed";
    // value(0) gives an empty string when there is no line, which fails the expectation instead of
    // reading past the end.
    EXPECT_TRUE(outcome.errorLines().value(0).endsWith(", nothing written (dry run)"))
        << outcome.errors.toStdString();
    const QList<QJsonObject> objects = jsonLines(outcome.lines);
    ASSERT_EQ(objects.size(), 4) << outcome.lines.join(u'\n').toStdString();
    const bool onlySmaller = GetParam().contains("--only-smaller");
    int kept = 0;
    for (const QJsonObject &o : objects) {
        const QString status = o["status"].toString();
        kept += status == "kept" ? 1 : 0;
        EXPECT_TRUE(status == "compressed" || (onlySmaller && status == "kept"))
            << o["path"].toString().toStdString() << " " << status.toStdString();
        EXPECT_GT(o["bytes_after"].toInteger(), 0);
        // The program reports paths as they were given, relative to the test folder, so they can
        // be used to look up the file.
        EXPECT_EQ(o["bytes_before"].toInteger(), bytes(o["path"].toString()).size());
    }
    // Works in both directions: no picture may be kept without --only-smaller, and with it at
    // least one must be, or the case would pass untested.
    EXPECT_EQ(kept > 0, onlySmaller) << "the case of a kept picture is not reached";
}

INSTANTIATE_TEST_SUITE_P(Cases, DryRun,
                         ::testing::Values(QStringList{},
                                           QStringList{"--only-smaller", "--quality", "100"}));

// Three runs into one folder: the first fills it, the second must fail without --overwrite, and
// the third replaces one result with it.
TEST_F(WriteOptions, OutputDirLeavesTheSourcesAsTheyAreAndNeverOverwrites)
{
    const Tree sources = tree();

    const Outcome first = run({"--output-dir", "out", "trip", "single.jpg"});

    EXPECT_EQ(first.exitCode, 0) << first.errors.toStdString();
    Tree after = tree();
    // Drops the output folder and its content from the snapshot, so that what remains can be
    // compared with the sources. erase() returns the next entry, which keeps the loop valid. No
    // source name may start with "out".
    for (auto it = after.begin(); it != after.end();)
        it = it->first.starts_with("out") ? after.erase(it) : std::next(it);
    EXPECT_EQ(after, sources) << "sources, their folders and their times untouched, no backup";
    const Tree out = treeOf(path("out").toStdString());
    // The content of trip lands directly in out, without a trip folder around it. Subfolders and
    // names stay, so b.bmp keeps its name although it now holds a JPEG, and notes.txt is not
    // copied.
    EXPECT_EQ(namesOf(out), std::vector<std::string>(
                                {"a.jpg", "day2", "day2/.c.jpg", "day2/b.bmp", "single.jpg"}));
    for (const char *name : {"a.jpg", "day2/b.bmp", "day2/.c.jpg", "single.jpg"})
        EXPECT_TRUE(out.at(name).bytes.startsWith("\xFF\xD8\xFF")) << name;

    const Tree written = tree();
    // Another quality than before, so that a replaced file would differ in its bytes.
    const Outcome again = run({"-o", "out", "--quality", "30", "trip"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(tree(), written) << "files already in the output folder are not replaced";
    EXPECT_TRUE(again.errors.contains("corvane-compress: trip/a.jpg: "))
        << again.errors.toStdString();

    const Outcome replaced = run({"-o", "out", "--overwrite", "--quality", "30", "single.jpg"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.errors.toStdString();
    EXPECT_NE(bytes("out/single.jpg"), written.at("out/single.jpg").bytes);
    EXPECT_EQ(bytes("single.jpg"), sources.at("single.jpg").bytes);
}

// The second run finds the results of the first below its own source folder and must skip them, or
// each run would nest another small folder.
TEST_F(WriteOptions, AnOutputDirBelowTheSourceFolderIsNoSourceAgain)
{
    const Outcome first = run({"-o", "trip/small", "trip"});
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    const Tree written = tree();

    // With --overwrite the existing results are no reason to fail, so the run shows just how the
    // sources are collected.
    const Outcome again = run({"-o", "trip/small", "--overwrite", "trip"});

    EXPECT_EQ(again.exitCode, 0) << again.errors.toStdString();
    // Names alone are compared, since overwriting gives the files new times.
    EXPECT_EQ(namesOf(tree()), namesOf(written)) << "no trip/small/small";
    EXPECT_TRUE(again.errors.startsWith(
        "corvane-compress: warning: 3 files already below the output folder left out\n"))
        << again.errors.toStdString();
    // One opening and one closing line, and two lines for each of the three pictures, 8 in all.
    EXPECT_EQ(again.lines.size(), 2 + 3 * 2) << "the three sources only";
}

TEST_F(WriteOptions, OnlySmallerKeepsAPictureThatWouldGrow)
{
    // Quality 20 written again at 60 grows, while single.jpg goes from 95 to 60 and shrinks. One
    // run thus shows both outcomes.
    file("small.jpg", jpegAt(20));
    const QByteArray small = bytes("small.jpg");
    const QByteArray large = bytes("single.jpg");

    const Outcome outcome =
        run({"--only-smaller", "--json", "--quality", "60", "small.jpg", "single.jpg"});

    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    EXPECT_EQ(bytes("small.jpg"), small) << "a result that would grow is not written";
    EXPECT_FALSE(QFile::exists(path("small.jpg.bak")));
    EXPECT_LT(bytes("single.jpg").size(), large.size()) << "a smaller result is";
    const QList<QJsonObject> objects = jsonLines(outcome.lines);
    ASSERT_EQ(objects.size(), 2);
    EXPECT_EQ(objects[0]["status"].toString(), "kept");
    // The size reported is that of the rejected result, not of the file left in place. Equal
    // counts as kept too, since it is not smaller.
    EXPECT_GE(objects[0]["bytes_after"].toInteger(), small.size());
    EXPECT_EQ(objects[1]["status"].toString(), "compressed");
}

TEST_F(WriteOptions, OnlySmallerSaysKeptNotSmaller)
{
    file("small.jpg", jpegAt(20));
    const Tree before = tree();

    const Outcome outcome = run({"--only-smaller", "--quality", "60", "small.jpg"});

    EXPECT_EQ(outcome.exitCode, 0);
    // The log lines count a kept picture as a success; that it was kept is told on the error
    // stream alone.
    EXPECT_EQ(outcome.lines,
              QStringList({"准备压缩", "正在压缩" + path("small.jpg") + "...",
                           path("small.jpg") + "压缩成功", "成功：1个；失败：0未处理：0"}));
    EXPECT_TRUE(outcome.errors.contains(", 1 kept (not smaller), "))
        << outcome.errors.toStdString();
    EXPECT_EQ(tree(), before) << "no backup, no temporary file";
}

TEST_F(WriteOptions, OnlySmallerWithAnOutputDirCopiesAKeptPictureAsItIs)
{
    file("small.jpg", jpegAt(20));
    const Tree before = tree();

    const Outcome outcome = run({"--only-smaller", "-o", "out", "--quality", "60", "small.jpg"});

    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    // A kept picture still gets its place in the output folder, as an exact copy of the source and
    // not as the larger result.
    EXPECT_EQ(bytes("out/small.jpg"), before.at("small.jpg").bytes);
    Tree after = tree();
    // Once the two new entries are removed, the rest must match. Making out changes just the time
    // of the test folder itself, which a snapshot does not hold.
    after.erase("out");
    after.erase("out/small.jpg");
    EXPECT_EQ(after, before);
}

// Output paths that lead to the picture itself, however reached: the picture stays as it is,
// overwrite or not.
enum class Link { None, Symbolic, Hard };

struct SourceAsOutputCase
{
    const char *name;
    Link link;
    const char *linkName;
    const char *linkTarget; // a symbolic link's text, or the path a hard link is made to
    QStringList arguments;
    int refused; // files that fail with the reason
};

void PrintTo(const SourceAsOutputCase &c, std::ostream *os)
{
    *os << c.name;
}

class SourceAsOutput : public WriteOptions, public ::testing::WithParamInterface<SourceAsOutputCase>
{
protected:
    // Must run before the snapshot is taken, or the link would count as a change made by the
    // program.
    void makeLink(const SourceAsOutputCase &c) const
    {
        if (c.link == Link::None)
            return;
        const std::filesystem::path name = native(c.linkName);
        // Does nothing when the folder is already there, as for "same", which lies directly in the
        // test folder.
        std::filesystem::create_directories(name.parent_path());
        // The text of a symbolic link is stored as it is and resolved from the link's own folder,
        // so out/a.jpg needs ../trip/a.jpg. A hard link is made to an existing file at once and
        // needs its real path.
        if (c.link == Link::Symbolic)
            std::filesystem::create_symlink(c.linkTarget, name);
        else
            std::filesystem::create_hard_link(native(c.linkTarget), name);
    }
};

TEST_P(SourceAsOutput, FailsAndTouchesNothing)
{
    const SourceAsOutputCase &c = GetParam();
    makeLink(c);
    const Tree before = tree();

    const Outcome outcome = run(c.arguments);

    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(tree(), before) << "no picture, folder or time changed, no backup";
    // Counts the refusals, since a folder as source must fail for each of its pictures and not
    // just for the first.
    EXPECT_EQ(outcome.errors.count(": the output file is the picture itself: "), c.refused)
        << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.contains("corvane-compress: trip/a.jpg: the output file is the "
                                        "picture itself: "))
        << outcome.errors.toStdString();
}

// Refusal does not depend on --overwrite, and a link to the folder, a link to the file and a
// second hard link are recognized as well. The case through the folder link expects 3, the
// pictures in trip.
INSTANTIATE_TEST_SUITE_P(
    Cases, SourceAsOutput,
    ::testing::Values(
        SourceAsOutputCase{
            "itsOwnFolder", Link::None, "", "", {"-o", "trip", "--overwrite", "trip/a.jpg"}, 1},
        SourceAsOutputCase{
            "itsOwnFolderWithoutOverwrite", Link::None, "", "", {"-o", "trip", "trip/a.jpg"}, 1},
        SourceAsOutputCase{"itsFolderThroughALink",
                           Link::Symbolic,
                           "same",
                           "trip",
                           {"-o", "same", "--overwrite", "trip"},
                           3},
        SourceAsOutputCase{"aLinkToIt",
                           Link::Symbolic,
                           "out/a.jpg",
                           "../trip/a.jpg",
                           {"-o", "out", "--overwrite", "trip/a.jpg"},
                           1},
        SourceAsOutputCase{"anotherNameOfIt",
                           Link::Hard,
                           "out/a.jpg",
                           "trip/a.jpg",
                           {"-o", "out", "--overwrite", "trip/a.jpg"},
                           1}));

// Paths are relative to the test folder and written as the program reports them, since they are
// both looked up on disk and matched in the message.
struct SharedOutputCase
{
    const char *name;
    QStringList arguments;
    const char *refused; // the row that would have overwritten the first one's result
    const char *first;
    const char *output;
};

void PrintTo(const SharedOutputCase &c, std::ostream *os)
{
    *os << c.name;
}

class SharedOutputs : public WriteOptions, public ::testing::WithParamInterface<SharedOutputCase>
{};

// One output file, two rows: the first row's result stays there, and the second fails.
TEST_P(SharedOutputs, LeaveTheFirstResultAndFailTheOthers)
{
    const SharedOutputCase &c = GetParam();
    // The two pictures differ in size, 48 by 32 and 40 by 20, so the decoded result tells which of
    // them was written.
    file("a/x.jpg", jpegAt(95, {48, 32}));
    file("b/x.jpg", jpegAt(95, {40, 20}));
    const Tree before = tree();

    const Outcome outcome = run(QStringList{"--json"} + c.arguments);

    EXPECT_EQ(outcome.exitCode, 1) << outcome.errors.toStdString();
    QImage result;
    ASSERT_TRUE(result.loadFromData(bytes(c.output), "JPEG"));
    QImage first;
    ASSERT_TRUE(first.loadFromData(before.at(c.first).bytes, "JPEG"));
    EXPECT_EQ(result.size(), first.size()) << "the first row's result";
    // The refused picture must keep its bytes, even though --overwrite is given.
    EXPECT_EQ(bytes(c.refused), before.at(c.refused).bytes);
    EXPECT_TRUE(outcome.errors.contains(
        QStringLiteral("corvane-compress: %1: another file of the run has the same output file: "
                       "%2, written from %3")
            .arg(c.refused, c.output, c.first)))
        << outcome.errors.toStdString();
    QStringList failed;
    for (const QJsonObject &o : jsonLines(outcome.lines)) {
        if (o["status"].toString() == "compressed")
            continue;
        failed.append(o["path"].toString());
        EXPECT_EQ(o["reason"].toString(), "output-taken");
    }
    // Exactly one row may fail, and it must be the later one.
    EXPECT_EQ(failed, QStringList{c.refused}) << outcome.lines.join(u'\n').toStdString();
}

// The second case names b before a, so the order of the arguments decides who comes first, not the
// order of the names.
INSTANTIATE_TEST_SUITE_P(Cases, SharedOutputs,
                         ::testing::Values(SharedOutputCase{"twoFiles",
                                                            {"-o", "out", "--overwrite", "a/x.jpg",
                                                             "b/x.jpg"},
                                                            "b/x.jpg",
                                                            "a/x.jpg",
                                                            "out/x.jpg"},
                                           SharedOutputCase{"twoFolders",
                                                            {"-o", "out", "--overwrite", "b", "a"},
                                                            "a/x.jpg",
                                                            "b/x.jpg",
                                                            "out/x.jpg"}));

class OneFileNamedTwice : public WriteOptions, public ::testing::WithParamInterface<QStringList>
{};

// A folder and a file in it, or one file by two names: one row, one result, no failure.
TEST_P(OneFileNamedTwice, IsCompressedOnceIntoTheOutputFolder)
{
    file("b/x.jpg", jpegAt(95, {40, 20}));

    // With two jobs, a file listed twice could be worked on by both at the same time.
    const Outcome outcome = run(QStringList{"--json", "-o", "out", "-j", "2"} + GetParam());

    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    QStringList statuses;
    for (const QJsonObject &o : jsonLines(outcome.lines))
        if (o.contains("path"))
            statuses.append(o["path"].toString() + ' ' + o["status"].toString());
    // The test goes on after a wrong count, so the next line uses value(0), which copes with an
    // empty list.
    EXPECT_EQ(statuses.size(), 1) << statuses.join(u'\n').toStdString();
    EXPECT_TRUE(statuses.value(0).endsWith(" compressed")) << statuses.join(u'\n').toStdString();
    QImage result;
    EXPECT_TRUE(result.loadFromData(bytes("out/x.jpg"), "JPEG"));
}

// The folder before its file, the file before its folder, and two spellings of one path.
INSTANTIATE_TEST_SUITE_P(Cases, OneFileNamedTwice,
                         ::testing::Values(QStringList{"b", "b/x.jpg"}, QStringList{"b/x.jpg", "b"},
                                           QStringList{"b/x.jpg", "./b/x.jpg"}));

// A picture cut short, which the decoder reads to its end with warnings, is compressed, and
// told: also when quiet, while the log lines stay those of a success.
TEST_F(WriteOptions, DamagedDataReadThroughIsToldEvenWhenQuiet)
{
    const QByteArray whole = jpegAt(95, {64, 64});
    // Keeping the first two thirds leaves the start of the file readable and cuts off the image
    // data before its end marker.
    file("cut.jpg", whole.left(whole.size() * 2 / 3));

    const Outcome outcome = run({"-q", "--no-backup", "cut.jpg"});

    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.lines.isEmpty());
    const QStringList errors = outcome.errorLines();
    // The warning must be the sole line on the error stream: a quiet run prints no summary next to
    // it.
    ASSERT_EQ(errors.size(), 1) << outcome.errors.toStdString();
    EXPECT_TRUE(errors[0].startsWith("corvane-compress: cut.jpg: ")) << errors[0].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("; damaged data read through \\([1-9][0-9]* "
                                                  "warnings?\\)$"))
                    .match(errors[0])
                    .hasMatch())
        << errors[0].toStdString();
    // FF D9 is the JPEG end marker, which the shortened source had lost.
    EXPECT_TRUE(bytes("cut.jpg").endsWith("\xFF\xD9")) << "replaced by a whole JPEG";
}

struct TimesCase
{
    const char *name;
    QStringList options;
    bool kept;
};

void PrintTo(const TimesCase &c, std::ostream *os)
{
    *os << c.name;
}

class PictureTimes : public WriteOptions, public ::testing::WithParamInterface<TimesCase>
{};

TEST_P(PictureTimes, AreKeptWithPreserveTimesOnly)
{
    // utimensat takes the access time first, then the modification time. The two differ, so a
    // mix-up would be noticed, and their nanoseconds show a time cut to whole seconds. The file
    // system of the test folder must therefore store full nanoseconds.
    const timespec old[2] = {{1000000000, 123456789}, {1100000000, 987654321}}; // 2001, 2004
    ASSERT_EQ(utimensat(AT_FDCWD, native("single.jpg").c_str(), old, 0), 0);

    const Outcome outcome = run(GetParam().options + QStringList{"single.jpg"});

    ASSERT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    struct stat info = {};
    ASSERT_EQ(stat(native("single.jpg").c_str(), &info), 0);
    // Compares the match with the expectation, so the case without the option fails if the old
    // times survive.
    EXPECT_EQ(nanoseconds(info.st_mtim) == nanoseconds(old[1]), GetParam().kept);
    EXPECT_EQ(nanoseconds(info.st_atim) == nanoseconds(old[0]), GetParam().kept);
    struct stat backup = {};
    // No option turns the backup off here, so it must exist in all three cases.
    ASSERT_EQ(stat(native("single.jpg.bak").c_str(), &backup), 0);
    EXPECT_EQ(nanoseconds(backup.st_mtim), nanoseconds(old[1])) << "a backup always keeps them";
}

INSTANTIATE_TEST_SUITE_P(Cases, PictureTimes,
                         ::testing::Values(TimesCase{"-p", {"-p"}, true},
                                           TimesCase{
                                               "--preserve-times", {"--preserve-times"}, true},
                                           TimesCase{"without", {}, false}));

} // namespace

// A main of its own is needed to have a Qt application object in place before the first test and
// until the last one ends. It refers to argc, so argc must outlive it; InitGoogleTest then takes
// its own flags out of the arguments.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
