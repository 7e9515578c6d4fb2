/*
 * Checks how the compressor behaves with several workers: the same files and log as with one,
 * whole files after a signal, and the range of numbers the option takes. The first two run the
 * built program on generated pictures in temporary folders and compare maps of relative path to
 * bytes taken with contents(). That works because photo() depends only on size and seed, so two
 * trees can be made alike. The option cases call ParseCommandLine() directly, without a process.
 */
#include "cli/commandline.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

// GoogleTest finds this overload through the argument's namespace, so it stands in the global one
// beside QString, outside the unnamed namespace below.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Gradients and a little noise, so that the encoder has real work.
QImage photo(QSize size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    unsigned noise = unsigned(seed) * 2654435761u;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            noise = noise * 1103515245u + 12345u;
            // The top four bits give noise from 0 to 15. Sums wrap at 256 instead of clamping: in
            // a 300 pixel wide image, x = 299 gives 254, and with noise 15 the red value is 269 &
            // 255 = 13.
            const int n = int(noise >> 28);
            image.setPixel(x, y,
                           qRgb((x * 255 / size.width() + n) & 255,
                                (y * 255 / size.height() + seed * 40) & 255,
                                ((x + y) / 3 + n * 2) & 255));
        }
    }
    return image;
}

void save(const QImage &image, const QString &path, const char *format, bool progressive = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImageWriter writer(path, format);
    writer.setProgressiveScanWrite(progressive);
    ASSERT_TRUE(writer.write(image)) << path.toStdString();
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every file under `root`, by its path from there, with its bytes.
QMap<QString, QByteArray> contents(const QString &root)
{
    QMap<QString, QByteArray> files;
    // Hidden files are included so that a leftover temporary file whose name starts with a dot
    // shows up as an extra key. The iterator's order does not matter, since the map sorts by path.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        files.insert(QDir(root).relativeFilePath(path), file.readAll());
    }
    return files;
}

struct Finished
{
    int exitCode = -1;
    QStringList lines;
};

Finished compress(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(CORVANE_COMPRESS_PROGRAM), arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    Finished run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    return run;
}

// JPEG and BMP pictures, progressive and indexed ones, failures, a missing file, a bitmap listed
// twice (the second time it holds JPEG data and fails), files and a folder.
QStringList makeMixedTree(const QString &root)
{
    save(photo({300, 200}, 1), root + "/a.jpg", "JPEG");
    save(photo({400, 300}, 2), root + "/tree/p.jpg", "JPEG", true);
    save(photo({120, 80}, 3), root + "/tree/c.bmp", "BMP");
    save(photo({64, 48}, 4).convertToFormat(QImage::Format_Indexed8), root + "/tree/sub/i.bmp",
         "BMP");
    save(photo({90, 60}, 5), root + "/x.jpg.bmp", "BMP");
    write(root + "/empty.jpg", {});
    write(root + "/tree/text.jpg", "not a picture");
    return {"x.jpg.bmp", "a.jpg", "empty.jpg", "gone.jpg", "tree", "x.jpg.bmp"};
}

TEST(Jobs, FourWorkersGiveWhatOneGivesByteForByte)
{
    // The program replaces pictures in place, so each run needs its own tree; the check that both
    // start out equal is what gives the later comparison its meaning.
    QTemporaryDir one, four;
    const QStringList targets = makeMixedTree(one.path());
    makeMixedTree(four.path());
    ASSERT_EQ(contents(one.path()), contents(four.path()));
    const QStringList options = {"--stamp-text", "Corvane 田", "--stamp-size", "12"};

    const Finished serial = compress(one.path(), options + QStringList{"-j", "1"} + targets);
    const Finished parallel = compress(four.path(), options + QStringList{"--jobs", "4"} + targets);

    EXPECT_EQ(serial.exitCode, 1);
    EXPECT_EQ(parallel.exitCode, 1);
    ASSERT_EQ(serial.lines.size(), 21) << serial.lines.join('\n').toStdString();
    // The five are x.jpg.bmp, a.jpg and the three pictures under tree; the four are empty.jpg,
    // gone.jpg, tree/text.jpg and the second x.jpg.bmp.
    EXPECT_EQ(serial.lines.last(), "成功：5个；失败：4未处理：0");
    // replaceInStrings() changes the list it is called on, so it works on a copy. The swap is
    // needed because logged paths may contain the tree's own folder.
    QStringList expectedLines = serial.lines;
    EXPECT_EQ(parallel.lines, expectedLines.replaceInStrings(one.path(), four.path()));
    const QMap<QString, QByteArray> expected = contents(one.path());
    EXPECT_EQ(contents(four.path()), expected);
    // FF D8 opens every JPEG file. Without this check, two runs that both left the bitmap alone
    // would also compare equal.
    EXPECT_TRUE(expected.value("tree/c.bmp").startsWith("\xFF\xD8")) << "the bitmap was compressed";
}

struct StopCase
{
    int signal;
    int exitCode;
};

void PrintTo(const StopCase &c, std::ostream *os)
{
    *os << "signal " << c.signal;
}

class Stopped : public testing::TestWithParam<StopCase>
{};

// The signal comes once the first file is logged, while others are under way.
TEST_P(Stopped, LeavesEveryFileWholeAndTotalsWhatWasDone)
{
    QTemporaryDir dir;
    const int count = 40;
    for (int i = 0; i < count; ++i)
        save(photo({900, 700}, i),
             QStringLiteral("%1/p%2.jpg").arg(dir.path()).arg(i, 2, 10, QChar(u'0')), "JPEG", true);
    const QMap<QString, QByteArray> before = contents(dir.path());

    QProcess process;
    // Without backups the run should add no files, so the set of names can be compared before and
    // after.
    process.start(QStringLiteral(CORVANE_COMPRESS_PROGRAM), {"-j", "2", "--no-backup", dir.path()});
    QByteArray out;
    // The search covers all output so far, because one read may end in the middle of the phrase.
    // The loop also ends on a timeout or when the program exits, which the assertion after it
    // tells apart.
    while (!out.contains("压缩成功") && process.waitForReadyRead(60000))
        out += process.readAllStandardOutput();
    ASSERT_TRUE(out.contains("压缩成功"));
    ::kill(pid_t(process.processId()), GetParam().signal);
    ASSERT_TRUE(process.waitForFinished(60000));
    out += process.readAllStandardOutput();

    // The program has to handle the signal and exit by itself; dying from it would be reported as
    // a crash.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), GetParam().exitCode);
    const QStringList lines = QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
    const QStringList done = lines.filter("压缩成功");
    EXPECT_LT(done.size(), count) << "the run stopped early";
    // Pictures the run never reached are not counted in the total: with 7 done, the line reads
    // 成功：7个；失败：0未处理：0.
    EXPECT_EQ(lines.last(), QStringLiteral("成功：%1个；失败：0未处理：0").arg(done.size()));
    const QMap<QString, QByteArray> after = contents(dir.path());
    EXPECT_EQ(after.keys(), before.keys()) << "no temporary file is left";
    int replaced = 0;
    for (auto it = before.begin(); it != before.end(); ++it) {
        const QString shown = QDir::cleanPath(dir.filePath(it.key()));
        const bool logged = done.contains(shown + "压缩成功");
        // A picture without a success line must keep its original bytes, even if a worker had
        // already begun on it.
        if (!logged) {
            EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
            continue;
        }
        ++replaced;
        EXPECT_NE(after.value(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(QImage::fromData(after.value(it.key())).size(), QSize(900, 700));
    }
    // Equal counts mean that no success line is repeated or names a file outside the folder.
    EXPECT_EQ(replaced, done.size());
}

// The exit codes follow the shell's rule of 128 plus the signal number: SIGINT is 2, giving 130,
// and SIGTERM is 15, giving 143.
INSTANTIATE_TEST_SUITE_P(Signals, Stopped,
                         testing::Values(StopCase{SIGINT, 130}, StopCase{SIGTERM, 143}));

struct JobsCase
{
    QStringList arguments;
    int jobs; // -1: a usage error
};

void PrintTo(const JobsCase &c, std::ostream *os)
{
    *os << c.arguments.join(' ').toStdString();
}

class JobsOption : public testing::TestWithParam<JobsCase>
{};

TEST_P(JobsOption, TakesAWholeNumberOfWorkers)
{
    const ParsedCommandLine parsed =
        ParseCommandLine(QStringList{"corvane-compress"} + GetParam().arguments + QStringList{"f"});
    if (GetParam().jobs < 0) {
        EXPECT_EQ(parsed.outcome, ParsedCommandLine::Outcome::UsageError);
        // The message has to name the option, which shows that the number was refused and not
        // something else on the line.
        EXPECT_TRUE(parsed.message.contains("jobs")) << parsed.message.toStdString();
        return;
    }
    ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::Run) << parsed.message.toStdString();
    EXPECT_EQ(parsed.options.jobs, GetParam().jobs);
}

// Leaving the option out gives 0, yet an explicit 0 is an error. 0x10 is read as hexadecimal 16,
// and 1024 and 1025 lie on either side of the upper limit.
INSTANTIATE_TEST_SUITE_P(Cases, JobsOption,
                         testing::Values(JobsCase{{}, 0}, JobsCase{{"-j", "1"}, 1},
                                         JobsCase{{"--jobs", "8"}, 8},
                                         JobsCase{{"--jobs=0x10"}, 16},
                                         JobsCase{{"-j", "1024"}, 1024}, JobsCase{{"-j", "0"}, -1},
                                         JobsCase{{"-j", "-3"}, -1}, JobsCase{{"-j", "1025"}, -1},
                                         JobsCase{{"-j", "two"}, -1}));

} // namespace

// The application object is created before the tests and outlives them, as Qt expects one to exist
// while its classes are in use.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
