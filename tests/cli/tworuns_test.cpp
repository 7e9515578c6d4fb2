// Two runs of corvane-compress on one folder at the same moment, backup on, as a window and a
// script would: after both, each picture is its original, or a whole JPEG whose backup holds the
// original. Repeated on fresh copies, since which run gets where first changes each time.

#include "testimages.h"
#include "tests/common/tempfolder.h"

#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

using namespace testimages;

namespace {

constexpr int kRounds = 8;

QMap<QString, QByteArray> Originals()
{
    QMap<QString, QByteArray> originals;
    for (int i = 0; i < 24; ++i) {
        const int width = 200 + 8 * i;
        const int height = 150 + 6 * i;
        originals.insert(QStringLiteral("p%1.bmp").arg(i),
                         EncodeBmp24(PhotoPixels(width, height, 3, unsigned(i)), width, height));
        JpegOptions options;
        options.progressive = i % 2 == 1;
        originals.insert(QStringLiteral("p%1.jpg").arg(i), MakeJpeg(width, height, options));
    }
    return originals;
}

QProcess *startRun(const QString &folder, const QString &jobs)
{
    auto *process = new QProcess;
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(
        QStringLiteral(CORVANE_COMPRESS_PROGRAM),
        {QStringLiteral("-j"), jobs, QStringLiteral("--quality"), QStringLiteral("50"), folder});
    return process;
}

TEST(TwoRunsTest, OneFolderWithBackupLosesNoOriginal)
{
    const QMap<QString, QByteArray> originals = Originals();
    for (int round = 0; round < kRounds && !testing::Test::HasFailure(); ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        TempFolder dir;
        for (auto it = originals.begin(); it != originals.end(); ++it)
            dir.write(it.key(), it.value());
        const std::unique_ptr<QProcess> first(startRun(dir.path(), QStringLiteral("3")));
        const std::unique_ptr<QProcess> second(startRun(dir.path(), QStringLiteral("2")));
        ASSERT_TRUE(first->waitForFinished(120000));
        ASSERT_TRUE(second->waitForFinished(120000));
        for (auto it = originals.begin(); it != originals.end(); ++it) {
            const QByteArray now = dir.read(it.key());
            if (now == it.value())
                continue;
            EXPECT_TRUE(IsCompleteJpeg(now)) << it.key().toStdString();
            EXPECT_EQ(dir.read(it.key() + QStringLiteral(".bak")), it.value())
                << it.key().toStdString() << " replaced without its original in the backup";
        }
    }
}

} // namespace
