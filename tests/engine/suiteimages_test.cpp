#include "engine/bytesink.h"
#include "engine/compressimage.h"

#include "testimages.h"
#include "tests/common/tempfolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class Collected final : public ByteSink
{
public:
    void Write(const void *data, std::size_t size) override
    {
        bytes.append(static_cast<const char *>(data), qsizetype(size));
    }
    QByteArray bytes;
};

QStringList suiteFiles(const char *folder)
{
    const QDir dir(QStringLiteral(CORVANE_TEST_DATA "/") + QLatin1String(folder));
    QStringList files;
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        files.append(dir.filePath(name));
    return files;
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every picture of a suite either becomes a whole JPEG or fails with a reason; `shouldFail` says
// which a file must do, by its name. Dry runs: written to disk, the suites take seconds.
template<typename ShouldFail>
void compressSuite(const char *folder, ShouldFail shouldFail)
{
    const QStringList files = suiteFiles(folder);
    ASSERT_FALSE(files.isEmpty());
    for (const QString &file : files) {
        const QString name = QFileInfo(file).fileName();
        SCOPED_TRACE(name.toStdString());
        TempFolder work;
        const QByteArray bytes = bytesOf(file);
        const QString path = work.write(name, bytes);

        CompressionJob job;
        job.DryRun = true;
        Collected jpeg;
        CompressionServices services;
        services.dryRunSink = &jpeg;

        const CompressOutcome outcome = Compress(path, job, services);

        EXPECT_EQ(!outcome.ok(), shouldFail(name)) << FailureText(outcome).toStdString();
        EXPECT_EQ(work.entries(), QStringList(name));
        if (outcome.ok())
            EXPECT_TRUE(testimages::IsCompleteJpeg(jpeg.bytes));
        else
            EXPECT_FALSE(outcome.detail.isEmpty());
    }
}

// libpng's crashers are cut short, or damaged in a critical chunk, but for one whose ancillary
// chunks are only empty.
TEST(SuiteImagesTest, PngSuiteAndCrashers)
{
    compressSuite("pngsuite", [](const QString &name) {
        return name.startsWith(QStringLiteral("huge_")) || name.startsWith(QStringLiteral("bad"));
    });
}

TEST(SuiteImagesTest, WebPTestData)
{
    compressSuite("webp", [](const QString &) { return false; });
}

TEST(SuiteImagesTest, TiffTestImages)
{
    compressSuite("tiff", [](const QString &) { return false; });
}

} // namespace
