/*
 * Runs the built compress program as a child process on small pictures in a sandbox folder, then
 * judges it from outside by exit code, the two output streams and the files left behind. Most
 * fixtures rest on CompressProgram, whose helpers make the pictures and resolve sandbox paths.
 * JSON output goes through objectsOf and pathsOf to become comparable lists, while treeAt takes
 * snapshots of a folder that show whether a later run touched anything. Tests that need a special
 * standard output or input start the process themselves instead of calling run. The application
 * object in main has to exist before the tests are set up and run.
 */
#include "tests/cli/compressprogram.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include <map>
#include <utility>

namespace {

// Every file below a folder, with its bytes and modification time.
struct Entry
{
    QByteArray bytes;
    // Kept next to the bytes because a result written again with the same content would otherwise
    // look untouched.
    qint64 modified = 0; // nanoseconds

    // Compares bytes and time together, so the checks that a run wrote nothing also catch a file
    // rewritten with identical content.
    bool operator==(const Entry &other) const = default;
};

// Keys are relative to the root, so trees under different folders can be compared name by name.
// Hidden files are listed too, which makes a leftover dot file count in the size checks. Empty
// folders do not appear, and a root that does not exist gives an empty map.
std::map<QString, Entry> treeAt(const QString &root)
{
    std::map<QString, Entry> tree;
    const QDir folder(root);
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info = {};
        // stat is asked directly because Qt's own file times stop at milliseconds, too coarse to
        // notice a quick rewrite.
        stat(QFile::encodeName(path).constData(), &info);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        // The LL suffix makes the product 64 bits wide on every platform; 2 s and 5 ns become
        // 2000000005.
        tree[folder.relativeFilePath(path)] = {file.readAll(), info.st_mtim.tv_sec * 1000000000LL +
                                                                   info.st_mtim.tv_nsec};
    }
    return tree;
}

// One object per line, in the order of the lines. A line that is not JSON turns into an empty
// object, so the list stays as long as its input.
QList<QJsonObject> objectsOf(const QStringList &lines)
{
    QList<QJsonObject> objects;
    for (const QString &line : lines)
        objects.append(QJsonDocument::fromJson(line.toUtf8()).object());
    return objects;
}

// The paths of the files' objects, the closing summary left out.
QStringList pathsOf(const QStringList &lines)
{
    QStringList paths;
    // A key that is absent reads as false here, so objects without "summary" are taken as files.
    for (const QJsonObject &o : objectsOf(lines))
        if (!o["summary"].toBool())
            paths.append(o["path"].toString());
    return paths;
}

class Pipeline : public CompressProgram
{
protected:
    // Pictures in two folders and at two depths, enough that three shards all get some.
    void SetUp() override
    {
        // Eight JPEGs land in each of the folders 0, 1 and 2: number 4 goes to photos/1/4.jpg. The
        // width grows with the number, from 8 to 31, so no two have the same size.
        for (int i = 0; i < 24; ++i)
            picture(QStringLiteral("photos/%1/%2.jpg").arg(i % 3).arg(i), "JPEG", {8 + i, 6});
        // Six bitmaps in a fourth folder, 10 wide and 4 to 9 high, bring the total to the 30 that
        // the tests below count on.
        for (int i = 0; i < 6; ++i)
            picture(QStringLiteral("photos/scans/%1.bmp").arg(i), "BMP", {10, 4 + i});
    }

    // Asks for one share, written as "2/3" and counted from 1, in a dry run, so the sandbox stays
    // as it was and the shares can be taken in any order. The paths come back in the order the
    // program listed them.
    QStringList shard(const QString &which, const QStringList &more = {})
    {
        const Outcome outcome =
            run(QStringList{"-n", "--json", "--shard", which} + more + QStringList{"photos"});
        // An EXPECT, since the ASSERT macros return without a value and cannot be used in a
        // function that returns a list.
        EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
        return pathsOf(outcome.lines);
    }
};

TEST_F(Pipeline, ShardsAreDisjointCompleteAndStayPutWhenAFileIsAdded)
{
    const Outcome whole = run({"-n", "--json", "photos"});
    const QStringList all = pathsOf(whole.lines);
    // 24 JPEGs and 6 bitmaps. Stops here if the listing is wrong, because the comparisons below
    // take it as the truth.
    ASSERT_EQ(all.size(), 30);

    // Kept for the second half of the test, which compares them with the shares taken after files
    // were added.
    QStringList shards[3];
    QStringList union_;
    for (int i = 0; i < 3; ++i) {
        shards[i] = shard(QStringLiteral("%1/3").arg(i + 1));
        EXPECT_FALSE(shards[i].isEmpty()) << "shard " << i + 1;
        union_ += shards[i];
    }
    // A set drops repeats, so it is as large as the list only if no path occurs in two shards or
    // twice in one.
    EXPECT_EQ(QSet<QString>(union_.begin(), union_.end()).size(), union_.size()) << "disjoint";
    union_.sort();
    QStringList sortedAll = all;
    sortedAll.sort();
    // Both sides are sorted because the shards are joined one after another, which is not the
    // order of the whole list.
    EXPECT_EQ(union_, sortedAll) << "complete";
    // Each shard keeps the list's order.
    for (const QStringList &part : shards) {
        // The expected order is the whole list with the paths of the other shards struck out.
        QStringList inOrder;
        for (const QString &path : all)
            if (part.contains(path))
                inOrder.append(path);
        EXPECT_EQ(part, inOrder);
    }

    // One picture joins a folder already there and the other opens a new one. Dealing files out by
    // their position in the list would move those that come after a newcomer to other shards.
    picture("photos/1/new.jpg", "JPEG");
    picture("photos/extra/more.bmp", "BMP");
    QStringList grown;
    for (int i = 0; i < 3; ++i) {
        const QStringList now = shard(QStringLiteral("%1/3").arg(i + 1));
        for (const QString &path : shards[i])
            EXPECT_TRUE(now.contains(path)) << path.toStdString() << " left shard " << i + 1;
        grown += now;
    }
    // The 30 old paths and the 2 new ones. As the old ones are all still in place, a newcomer
    // missing from the shards or present in two would change the sum.
    EXPECT_EQ(grown.size(), 32);
}

// The share follows the name below the folder given, not where the folder is: two machines that
// mount the pictures at different places split them alike.
TEST_F(Pipeline, AShareFollowsTheNameBelowTheFolderNotTheFolder)
{
    const QStringList here = shard("2/5");
    // Renaming keeps the pictures and the names below the folder, so the folder's own name and the
    // way it is given are all that differ.
    ASSERT_TRUE(QDir(path("")).rename("photos", "elsewhere"));
    const Outcome moved = run({"-n", "--json", "--shard", "2/5", path("elsewhere")});
    QStringList there;
    // Swaps the absolute folder for the old relative one, so that a path ending in
    // elsewhere/1/4.jpg reads photos/1/4.jpg and can be compared, order included.
    for (const QString &p : pathsOf(moved.lines))
        there.append(QStringLiteral("photos") + p.mid(path("elsewhere").size()));
    EXPECT_EQ(there, here);
}

TEST_F(Pipeline, SkipExistingRedoesOnlyWhatIsMissingOrOlderThanItsPicture)
{
    // Stands in for an interrupted job: one half of the pictures is done, the other has no result
    // yet.
    const Outcome first = run({"-q", "-o", "out", "--shard", "1/2", "photos"});
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    // Taken before the second run, as the record of which results were there and when they were
    // written.
    const std::map<QString, Entry> partial = treeAt(path("out"));
    const std::map<QString, Entry> sources = treeAt(path("photos"));

    // The interrupted job, run again whole: the first shard's results stay as they are.
    const Outcome resumed = run({"--json", "--skip-existing", "-o", "out", "photos"});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.errors.toStdString();
    const std::map<QString, Entry> done = treeAt(path("out"));
    // The times are compared as well, so a result made again with equal bytes fails. A name that
    // has gone makes at() throw, which fails the test too.
    for (const auto &[name, entry] : partial)
        EXPECT_EQ(done.at(name), entry) << name.toStdString();
    EXPECT_EQ(done.size(), 30);
    EXPECT_EQ(treeAt(path("photos")), sources) << "sources untouched";
    int alreadyDone = 0;
    for (const QJsonObject &o : objectsOf(resumed.lines)) {
        if (o["summary"].toBool()) {
            EXPECT_EQ(o["already_done"].toInt(), int(partial.size()));
            EXPECT_EQ(o["failed"].toInt(), 0);
            continue;
        }
        // Cutting the 7 characters of "photos/" leaves the name a result has below out:
        // photos/scans/2.bmp is looked up as scans/2.bmp.
        const bool wasThere = partial.count(o["path"].toString().mid(7)) > 0;
        EXPECT_EQ(o["status"].toString(), wasThere ? "already-done" : "compressed")
            << o["path"].toString().toStdString();
        alreadyDone += wasThere;
    }
    // Checking each object is not enough by itself: a finished picture that the report left out
    // would show up only in this count.
    EXPECT_EQ(alreadyDone, int(partial.size()));

    // Everything there: a re-run writes nothing. A picture changed since, and a result taken
    // away, are done again.
    const Outcome again = run({"-q", "--skip-existing", "-o", "out", "photos"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(treeAt(path("out")), done);
    // Two separate reasons to work again: 0/0 has lost its result, while 1/1 still has one that is
    // about to become older than its picture. The new 1/1 is 40 by 30 where it was 9 by 6.
    QFile::remove(path("out/0/0.jpg"));
    picture("photos/1/1.jpg", "JPEG", {40, 30});
    // Later than its result even where file times are coarser than these runs are quick.
    const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 10, 0}};
    // The access time is left alone and the modification time is set ten seconds ahead of now.
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path("photos/1/1.jpg")).constData(), later, 0),
              0);
    // An older result is replaced only when overwriting was asked for, as any file there.
    const auto statuses = [](const Outcome &outcome) {
        // Gives "path status reason" for each file that was not skipped, joined by commas. A file
        // without a reason keeps the space before it, which is why the expected texts below have
        // "compressed " with a trailing space.
        QStringList redone;
        for (const QJsonObject &o : objectsOf(outcome.lines))
            if (o["status"].toString() != "already-done" && !o["summary"].toBool())
                redone.append(o["path"].toString() + u' ' + o["status"].toString() + u' ' +
                              o["reason"].toString());
        return redone.join(u',').toStdString();
    };
    const Outcome changed = run({"--json", "--skip-existing", "-o", "out", "photos"});
    // One refused file is enough for exit code 1, yet the missing result was still written in the
    // same run.
    EXPECT_EQ(changed.exitCode, 1);
    EXPECT_EQ(statuses(changed), "photos/0/0.jpg compressed ,photos/1/1.jpg failed output-exists");
    const Outcome overwritten =
        run({"--json", "--skip-existing", "--overwrite", "-o", "out", "photos"});
    EXPECT_EQ(overwritten.exitCode, 0);
    // 0/0 is no longer listed, as the run before this one restored it.
    EXPECT_EQ(statuses(overwritten), "photos/1/1.jpg compressed ");
    QImage result;
    EXPECT_TRUE(result.load(path("out/1/1.jpg"), "JPEG"));
    // The size of the new picture proves that the result was made from it and is not the old 9 by
    // 6 one.
    EXPECT_EQ(result.size(), QSize(40, 30));
}

TEST_F(Pipeline, JsonFileTakesTheObjectsWhileTheLogStaysOnStandardOutput)
{
    const Outcome outcome = run({"--json-file", "report.json", "--shard", "3/3", "-n", "photos"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    // value(0) gives an empty string when there is no output, so the comparison fails instead of
    // the test crashing.
    EXPECT_EQ(outcome.lines.value(0), "准备压缩");
    QFile report(path("report.json"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(report.readAll()).split(u'\n', Qt::SkipEmptyParts);
    const QList<QJsonObject> objects = objectsOf(lines);
    ASSERT_FALSE(objects.isEmpty());
    EXPECT_TRUE(objects.last()["summary"].toBool());
    // The summary is itself one of the objects but does not count itself.
    EXPECT_EQ(objects.last()["files"].toInt(), objects.size() - 1);
    // Each file's two log lines, then the totals line.
    EXPECT_EQ(outcome.lines.size(), 1 + 2 * (objects.size() - 1) + 1);
}

// A report that cannot be written stops the run, says why, and exits 3.
struct UnwritableCase
{
    const char *name;
    QStringList arguments;
    const char *stdoutFile; // where standard output goes; null: a pipe
    // Searched for within standard error, so other text may stand around it.
    const char *reason;
    int filesDone; // at most
};

// GoogleTest finds this overload through the parameter's namespace, so it has to stay beside the
// struct. It makes a failing case show its name instead of a dump of its bytes.
void PrintTo(const UnwritableCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnwritableReports : public CompressProgram,
                          public ::testing::WithParamInterface<UnwritableCase>
{};

TEST_P(UnwritableReports, StopTheRunAndExitThree)
{
    // The process is started here and not through run because standard output has to go to a file
    // in some cases.
    const UnwritableCase &c = GetParam();
    for (int i = 0; i < 20; ++i)
        picture(QStringLiteral("in/%1.jpg").arg(i), "JPEG");
    QProcess process;
    process.setWorkingDirectory(path(""));
    // The expected reasons are English, whatever language the caller's session has.
    process.setProcessEnvironment(englishEnvironment());
    // Without a file, QProcess keeps its default pipe. Writing to /dev/full fails with "No space
    // left on device", which gives a full disk without filling one.
    if (c.stdoutFile)
        process.setStandardOutputFile(QString::fromLatin1(c.stdoutFile));
    process.start(QStringLiteral(CORVANE_COMPRESS_PROGRAM), c.arguments);
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 3) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QString::fromUtf8(c.reason))) << errors.toStdString();
    // Counts results by the names of the 20 pictures, each existing file adding one. The limit
    // shows that the run stopped early instead of compressing the rest for a report that was
    // already lost.
    int written = 0;
    for (int i = 0; i < 20; ++i)
        written += QFile::exists(path(QStringLiteral("out/%1.jpg").arg(i)));
    EXPECT_LE(written, c.filesDone);
}

// Ends with the newline, so the help and version cases also check that nothing follows the reason
// on its line.
constexpr const char *kFullStandardOutput =
    "corvane-compress: standard output: cannot write: No space left on device\n";

// The limit is 2 where the report breaks during the run. It is 0 for a report file whose folder
// does not exist, which has to be noticed before any picture is done, and for help and version,
// which have no pictures to compress.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableReports,
    ::testing::Values(
        UnwritableCase{"logToAFullDisk",
                       {"-j", "1", "-o", "out", "in"},
                       "/dev/full",
                       "corvane-compress: standard output: cannot write: No space left on device",
                       2},
        UnwritableCase{"jsonToAFullDisk",
                       {"-j", "1", "--json", "-o", "out", "in"},
                       "/dev/full",
                       "standard output: cannot write: No space left on device",
                       2},
        UnwritableCase{"jsonFileOnAFullDisk",
                       {"-j", "1", "-q", "--json-file", "/dev/full", "-o", "out", "in"},
                       nullptr,
                       "corvane-compress: /dev/full: cannot write: No space left on device",
                       2},
        UnwritableCase{"jsonFileNowhere",
                       {"--json-file", "no/such/folder/r.json", "-o", "out", "in"},
                       nullptr,
                       "corvane-compress: no/such/folder/r.json: cannot write: No such file or "
                       "directory",
                       0},
        // answered by the entry point, then by the program's parser, in the same words
        UnwritableCase{"helpToAFullDisk", {"--help"}, "/dev/full", kFullStandardOutput, 0},
        UnwritableCase{
            "parsedHelpToAFullDisk", {"--help", "--help"}, "/dev/full", kFullStandardOutput, 0},
        UnwritableCase{"versionToAFullDisk", {"--version"}, "/dev/full", kFullStandardOutput, 0},
        UnwritableCase{
            "parsedVersionToAFullDisk", {"-q", "--version"}, "/dev/full", kFullStandardOutput, 0}));

// The reader of the pipe gone after the first line: a write error, not a silent death.
TEST_F(CompressProgram, AClosedPipeIsAReportNotWritten)
{
    // Enough pictures that there is still output to write after the pipe has been closed.
    for (int i = 0; i < 20; ++i)
        picture(QStringLiteral("in/%1.jpg").arg(i), "JPEG");
    int output[2];
    int errors[2];
    ASSERT_EQ(pipe(output), 0);
    ASSERT_EQ(pipe(errors), 0);
    // Forking by hand gives the test the raw reading end, which it can close while the program is
    // still running.
    const pid_t child = fork();
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
        // The child's copy of output[0] matters most: if it stayed open, the pipe would still have
        // a reader after the parent closed its own, and the write would not fail.
        for (const int fd : {output[0], output[1], errors[0], errors[1]})
            close(fd);
        const std::string out = path("out").toStdString();
        const std::string in = path("in").toStdString();
        execl(CORVANE_COMPRESS_PROGRAM, CORVANE_COMPRESS_PROGRAM, "-j", "1", "-o", out.c_str(),
              in.c_str(), nullptr);
        // Reached when execl fails. _exit leaves without running the exit handlers copied from the
        // test process, and 127 cannot be mistaken for the 3 expected below.
        _exit(127);
    }
    // The parent has to give up its writing ends, or the loop that reads the errors would wait for
    // an end of file that cannot come.
    close(output[1]);
    close(errors[1]);
    char line[64];
    // Blocks until the program has written something, so the pipe breaks in the middle of the
    // report and not before it began.
    EXPECT_GT(read(output[0], line, sizeof line), 0);
    close(output[0]);
    QByteArray text;
    char buffer[4096];
    // Read to the end before waiting for the child, which could otherwise block on a full error
    // pipe while the parent waits for it.
    for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    close(errors[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A broken pipe kills a process by SIGPIPE unless it ignores or handles the signal; this is
    // where such a death would show.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_TRUE(text.contains("standard output: cannot write: Broken pipe")) << text.toStdString();
}

// One picture through a pipe: told apart by its first bytes, the JPEG alone on standard output,
// and a failure leaves it empty.
struct FilterCase
{
    const char *name;
    QByteArray input;
    QStringList options;
    int exitCode;
    QSize size; // of the JPEG written; empty: nothing written
    // Compared with the whole of standard error, so an extra warning fails the case.
    const char *errors;
};

void PrintTo(const FilterCase &c, std::ostream *os)
{
    *os << c.name;
}

class FilterMode : public CompressProgram, public ::testing::WithParamInterface<FilterCase>
{};

TEST_P(FilterMode, WritesTheJpegAloneOnStandardOutput)
{
    const FilterCase &c = GetParam();
    QProcess process;
    process.setWorkingDirectory(path(""));
    process.setProcessEnvironment(englishEnvironment());
    // The "-" comes after the options and names standard input as the picture.
    process.start(QStringLiteral(CORVANE_COMPRESS_PROGRAM), c.options + QStringList{"-"});
    process.write(c.input);
    // Gives the program its end of file; without it a reader that wants the whole input would wait
    // until the timeout.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray out = process.readAllStandardOutput();
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), c.exitCode) << errors.toStdString();
    EXPECT_EQ(errors, QString::fromUtf8(c.errors));
    // A QSize made without values counts as empty, which is how the failing cases say that no byte
    // may come out.
    if (c.size.isEmpty()) {
        EXPECT_TRUE(out.isEmpty());
    } else {
        QImage result;
        // Text ahead of the picture, such as a log line, would keep it from loading as a JPEG.
        ASSERT_TRUE(result.loadFromData(out, "JPEG")) << "only the JPEG: " << out.size();
        EXPECT_EQ(result.size(), c.size);
    }
    EXPECT_TRUE(EntriesOf(path("")).isEmpty()) << "nothing written to the folder";
}

// In the stretched case 17 by 9 would need factors of about 2.35 and 2.78 to become 40 by 25, so
// that size can only come from stretching each side on its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterMode,
    ::testing::Values(
        FilterCase{"jpeg", encoded({30, 20}, "JPEG"), {"--quality", "50"}, 0, {30, 20}, ""},
        FilterCase{"bitmap", encoded({17, 9}, "BMP"), {}, 0, {17, 9}, ""},
        FilterCase{"stretchedAndStamped",
                   encoded({17, 9}, "BMP"),
                   {"--stretch", "--width", "40", "--height", "25", "--stamp-text", "x"},
                   0,
                   {40, 25},
                   ""},
        FilterCase{"garbage",
                   "GIF89a not a picture here",
                   {},
                   1,
                   {},
                   "corvane-compress: -: not a JPEG or BMP picture\n"},
        FilterCase{"nothing", "", {}, 1, {}, "corvane-compress: -: not a JPEG or BMP picture\n"},
        // a JPEG cut short before its scan: nothing of it reaches the pipe
        FilterCase{"jpegCutShort",
                   encoded({30, 20}, "JPEG").left(200),
                   {},
                   1,
                   {},
                   "corvane-compress: -: damaged picture data: Invalid JPEG file structure: "
                   "missing SOS marker\n"}));

TEST_F(CompressProgram, AnEndlessStreamThatIsNoPictureFailsAtOnce)
{
    QProcess process;
    process.setProcessEnvironment(englishEnvironment());
    // bash reports the status of the last command in a pipe, here the program, and not that of
    // yes, which is cut off while writing.
    process.start(QStringLiteral("bash"),
                  {"-c", QStringLiteral("yes | '%1' -").arg(CORVANE_COMPRESS_PROGRAM)});
    // Reading to the end of the input would not finish at all, so the time limit is what tells an
    // early refusal from endless reading.
    ASSERT_TRUE(process.waitForFinished(20000)) << "still reading";
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(process.readAllStandardError(), "corvane-compress: -: not a JPEG or BMP picture\n");
}

TEST_F(CompressProgram, AFilterWhoseResultCannotBeWrittenExitsThree)
{
    QProcess process;
    process.setProcessEnvironment(englishEnvironment());
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(QStringLiteral(CORVANE_COMPRESS_PROGRAM), {"-"});
    // A good picture, so the exit code 3 comes from writing the result; a bad one gives 1 in the
    // cases above.
    process.write(encoded({17, 9}, "BMP"));
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 3);
    EXPECT_EQ(process.readAllStandardError(),
              "corvane-compress: standard output: cannot write: No space left on device\n");
}

// The README's recipes for many machines, run here on one: their shares together write what
// one run writes, byte for byte, and running them again writes nothing.
struct RecipeCase
{
    const char *name;
    const char *script; // bash, in the sandbox, with the program on PATH
};

void PrintTo(const RecipeCase &c, std::ostream *os)
{
    *os << c.name;
}

class Recipes : public Pipeline, public ::testing::WithParamInterface<RecipeCase>
{
protected:
    // Runs the case's script once in the sandbox. The test calls it twice on the same folder, so
    // it must not clean up after itself.
    int runRecipe()
    {
        QProcessEnvironment environment = englishEnvironment();
        // The program's folder goes first, so that a recipe's bare command name finds this build
        // before an installed one.
        environment.insert(QStringLiteral("PATH"),
                           QFileInfo(QStringLiteral(CORVANE_COMPRESS_PROGRAM)).absolutePath() +
                               u':' + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("EXAMPLES"), QStringLiteral(CORVANE_EXAMPLES));
        // GNU parallel keeps its state in ~/.parallel: the sandbox's, not the caller's.
        environment.insert(QStringLiteral("HOME"), path(""));
        QProcess process;
        process.setWorkingDirectory(path(""));
        process.setProcessEnvironment(environment);
        // A failing command, an unset variable or a failure inside a pipe ends the script with an
        // error; the word after -euo belongs to its last letter.
        process.start(QStringLiteral("bash"),
                      {"-euo", "pipefail", "-c", QString::fromUtf8(GetParam().script)});
        EXPECT_TRUE(process.waitForFinished(120000));
        // Even a warning from one of the tools counts as a failure.
        EXPECT_EQ(process.readAllStandardError(), "");
        return process.exitCode();
    }
};

TEST_P(Recipes, TheirSharesWriteWhatOneRunWrites)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("parallel")).isEmpty())
        << "GNU parallel is installed by scripts/setup.sh";
    // Stands for ssh: drops the options and the host, and runs the command here with the
    // login shell sshd would set (parallel's remote end runs its job under $SHELL and does
    // nothing, silently, without one).
    file("fake-ssh", "#!/bin/sh\n"
                     "export SHELL=/bin/sh\n"
                     "while [ $# -gt 0 ]; do case $1 in -*) shift;; *) shift; break;; esac; done\n"
                     "[ \"${1:-}\" = -- ] && shift\n"
                     "exec sh -c \"$*\"\n");
    // The recipe starts the script by its path, which needs the execute permission.
    QFile(path("fake-ssh")).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // The reference: the same pictures done by one process, without shards.
    const Outcome one = run({"-q", "-o", "one", "photos"});
    ASSERT_EQ(one.exitCode, 0) << one.errors.toStdString();

    EXPECT_EQ(runRecipe(), 0);
    const std::map<QString, Entry> oneRun = treeAt(path("one"));
    std::map<QString, Entry> shared = treeAt(path("smaller"));
    // Equal sizes, together with every name of one tree being found in the other, mean that both
    // hold the same names.
    ASSERT_EQ(shared.size(), oneRun.size());
    for (const auto &[name, entry] : oneRun) {
        ASSERT_TRUE(shared.count(name)) << name.toStdString();
        // Only the bytes are compared, since two separate runs leave different times. The check
        // after the second run compares the times as well.
        EXPECT_EQ(shared[name].bytes, entry.bytes) << name.toStdString();
    }

    EXPECT_EQ(runRecipe(), 0);
    EXPECT_EQ(treeAt(path("smaller")), shared) << "the second run wrote nothing";
}

// For parallel, {} becomes each value after ":::", so the shares are 1/3 to 3/3. The array's ids
// start at 5, so an id used directly as a share would lie beyond the count of 3. The job recipe
// takes its command and completions out of the YAML file, puts the sandbox in place of /pictures/,
// and stops if the command does not divide by that same count.
INSTANTIATE_TEST_SUITE_P(
    Cases, Recipes,
    ::testing::Values(
        RecipeCase{"gnuParallel",
                   "parallel corvane-compress -q --skip-existing -o smaller --shard {}/3 photos "
                   "::: 1 2 3"},
        RecipeCase{"gnuParallelOverSsh",
                   "parallel --ssh ./fake-ssh --sshlogin 2/alpha,2/beta corvane-compress -q "
                   "--skip-existing -o \"$PWD/smaller\" --shard {}/4 \"$PWD/photos\" ::: 1 2 3 4"},
        RecipeCase{"slurmArray",
                   "for task in 5 6 7; do SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_MIN=5 "
                   "SLURM_ARRAY_TASK_COUNT=3 \"$EXAMPLES/slurm-array.sh\" photos smaller; done"},
        // The job's command, its volume here; as many indexes as its completions.
        RecipeCase{"kubernetesIndexedJob",
                   "job=$EXAMPLES/kubernetes-job.yaml\n"
                   "command=$(sed -n '/^ *- |$/{n;p}' \"$job\" | sed \"s|/pictures/|$PWD/|g\")\n"
                   "count=$(sed -n 's/^  completions: //p' \"$job\")\n"
                   "[[ $command == *\"/$count\"* ]]\n"
                   "for ((index = 0; index < count; ++index)); do\n"
                   "    JOB_COMPLETION_INDEX=$index sh -c \"$command\"\n"
                   "done"}));

} // namespace

int main(int argc, char **argv)
{
    // Created before InitGoogleTest, which evaluates the parameter lists and so already encodes
    // the pictures in them.
    QGuiApplication app(argc, argv); // the stamp draws text
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
