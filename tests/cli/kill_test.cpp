// corvane-compress on a folder of photo-sized pictures, killed with SIGKILL at random moments and
// run again each time, with and without backups. After every kill each picture is its original
// bytes or a whole JPEG file, each backup is its original, and no other file is left behind.
//
// The short form runs in the suite. The long form:
//   CORVANE_KILLS=100 build/tests/cli_kill_test
// (CORVANE_KILL_SEED=N repeats the moments of a run; the seed is printed.)

#include "testimages.h"
#include "tests/common/tempfolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace testimages;

namespace {

int KillsPerRun()
{
    const char *kills = std::getenv("CORVANE_KILLS");
    return kills ? std::max(1, std::atoi(kills)) : 10;
}

std::mt19937::result_type Seed()
{
    const char *seed = std::getenv("CORVANE_KILL_SEED");
    return seed ? std::mt19937::result_type(std::strtoul(seed, nullptr, 10))
                : std::random_device{}();
}

// Where the folder's file system has unnamed temporary files, a killed run leaves no file of
// its own; elsewhere a named temporary file may stay until a later run clears it.
bool HasUnnamedFiles(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

class KillTest : public testing::TestWithParam<bool>
{
protected:
    bool backup() const { return GetParam(); }

    // Photos of a few megapixels, as JPEG and as bitmaps, some in a sub-folder; made once.
    static void SetUpTestSuite()
    {
        const struct
        {
            const char *name;
            int width;
            int height;
        } pictures[] = {{"a.jpg", 3000, 2000},
                        {"b.jpg", 1600, 1200},
                        {"sub/c.JPG", 2048, 1536},
                        {"d.bmp", 1600, 1200},
                        {"sub/e.bmp", 1200, 900}};
        for (const auto &p : pictures) {
            const QString name = QString::fromLatin1(p.name);
            const QByteArray bytes =
                name.endsWith(QStringLiteral(".bmp"))
                    ? EncodeBmp24(PhotoPixels(p.width, p.height, 3), p.width, p.height)
                    : MakeJpeg(p.width, p.height);
            s_originals.insert(name, bytes);
        }
    }

    void SetUp() override
    {
        for (auto it = s_originals.begin(); it != s_originals.end(); ++it)
            m_dir.write(it.key(), it.value());
    }

    QStringList arguments(const QString &folder) const
    {
        QStringList arguments{QStringLiteral("--quality"), QStringLiteral("60")};
        if (!backup())
            arguments << QStringLiteral("--no-backup");
        return arguments << folder;
    }

    // A whole run's time on a copy of the pictures, so that the kills fall across a run.
    qint64 wholeRunMilliseconds() const
    {
        TempFolder copy;
        for (auto it = s_originals.begin(); it != s_originals.end(); ++it)
            copy.write(it.key(), it.value());
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.start(QStringLiteral(CORVANE_COMPRESS_PROGRAM), arguments(copy.path()));
        EXPECT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitCode(), 0);
        return timer.elapsed();
    }

    // The run's time when it ended by itself before `milliseconds`; otherwise it is killed: -1.
    qint64 runAndKillAfter(int milliseconds) const
    {
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral(CORVANE_COMPRESS_PROGRAM), arguments(m_dir.path()));
        EXPECT_TRUE(process.waitForStarted());
        if (process.waitForFinished(milliseconds))
            return timer.elapsed();
        process.kill();
        EXPECT_TRUE(process.waitForFinished(60000));
        return -1;
    }

    // A new picture is named only at the last moment, then renamed over the old one: a kill
    // between the two leaves it under its temporary name, ".NAME.corvane-PID-XXXXXX.tmp", whole.
    // Any other file, or such a file that is not a whole JPEG, is one the runs should not have
    // left.
    bool isNamedNewPicture(const QString &entry) const
    {
        const qsizetype slash = entry.lastIndexOf(u'/') + 1;
        for (auto it = s_originals.begin(); it != s_originals.end(); ++it) {
            const QString &name = it.key();
            const qsizetype nameSlash = name.lastIndexOf(u'/') + 1;
            const QRegularExpression pattern(
                QStringLiteral("^\\.%1\\.corvane-[1-9][0-9]*-[A-Za-z0-9]{6}\\.tmp$")
                    .arg(QRegularExpression::escape(name.mid(nameSlash))));
            if (entry.left(slash) == name.left(nameSlash) &&
                pattern.match(entry.mid(slash)).hasMatch())
                return IsCompleteJpeg(m_dir.read(entry));
        }
        return false;
    }

    void expectEveryPictureSafe(bool unnamedFiles)
    {
        QStringList expected;
        for (auto it = s_originals.begin(); it != s_originals.end(); ++it) {
            const QString &name = it.key();
            const QByteArray now = m_dir.read(name);
            const bool replaced = now != it.value();
            EXPECT_TRUE(!replaced || IsCompleteJpeg(now))
                << name.toStdString() << ": neither the original nor a whole JPEG file";
            expected << name;
            const QString backupName = name + QStringLiteral(".bak");
            if (!backup() || !QFile::exists(m_dir.path(backupName))) {
                EXPECT_FALSE(backup() && replaced) << name.toStdString() << " replaced, no backup";
                continue;
            }
            EXPECT_EQ(m_dir.read(backupName), it.value()) << backupName.toStdString();
            expected << backupName;
        }
        if (!unnamedFiles)
            return;
        QStringList present = m_dir.entries() + prefixed(m_dir.entries(QStringLiteral("sub")));
        present.removeAll(QStringLiteral("sub"));
        for (const QString &entry : QStringList(present)) {
            if (!expected.contains(entry) && isNamedNewPicture(entry)) {
                present.removeAll(entry);
                m_namedLeftovers.insert(entry);
            }
        }
        present.sort();
        expected.sort();
        EXPECT_EQ(present.join(u' ').toStdString(), expected.join(u' ').toStdString())
            << "files the runs left behind";
    }

    static QStringList prefixed(const QStringList &names)
    {
        QStringList result;
        for (const QString &name : names)
            result << QStringLiteral("sub/") + name;
        return result;
    }

    TempFolder m_dir;
    QSet<QString> m_namedLeftovers;
    static inline QMap<QString, QByteArray> s_originals;
};

TEST_P(KillTest, EveryKillLeavesEachPictureWholeAndResumes)
{
    const bool unnamedFiles = HasUnnamedFiles(m_dir.path());
    const auto seed = Seed();
    std::printf("seed %lu, %d kills, unnamed temporary files: %s\n",
                static_cast<unsigned long>(seed), KillsPerRun(), unnamedFiles ? "yes" : "no");
    std::mt19937 random(seed);
    const qint64 whole = wholeRunMilliseconds();
    std::printf("whole run %lld ms\n", static_cast<long long>(whole));
    // Resumed runs have less left to do: the moments fall within the last whole run's time.
    qint64 span = whole;
    int killed = 0;
    for (int kill = 0; kill < KillsPerRun() && !HasFailure(); ++kill) {
        const int after = std::uniform_int_distribution<int>(0, int(span))(random);
        SCOPED_TRACE(testing::Message() << "kill " << kill << " after " << after << " ms");
        const qint64 ended = runAndKillAfter(after);
        killed += ended < 0 ? 1 : 0;
        span = ended < 0 ? span : ended;
        expectEveryPictureSafe(unnamedFiles);
    }
    std::printf("%d runs killed, the others ended first; %lld new pictures left named\n", killed,
                static_cast<long long>(m_namedLeftovers.size()));
    // The last run ends by itself: every picture is now JPEG.
    ASSERT_GE(runAndKillAfter(120000), 0);
    expectEveryPictureSafe(unnamedFiles);
    for (auto it = s_originals.begin(); it != s_originals.end(); ++it)
        EXPECT_TRUE(IsCompleteJpeg(m_dir.read(it.key()))) << it.key().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backup, KillTest, testing::Bool(), [](const auto &info) {
    return info.param ? "WithBackup" : "WithoutBackup";
});

} // namespace
