// What carrying metadata over costs beside compressing the picture: for every JPEG below the
// folders given (by default those the wallpaper packages that bench/workers.sh installs fill),
// the metadata pass (read, carry over, cut into segments) under the default, --strip-location
// and --strip-all, against a dry-run compression of a copy of the picture in a folder of its own
// on /dev/shm; fastest of five runs each. The folders given are only read.
// Usage: bench_metadata [FOLDER...]

#include "engine/carriedmetadata.h"
#include "engine/compressimage.h"
#include "engine/jpegmarkers.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kRuns = 5;

double fastestMs(const std::function<void()> &work)
{
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

void metadataPass(const QByteArray &jpeg, const CompressionJob &job)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(
        fmemopen(const_cast<char *>(jpeg.constData()), std::size_t(jpeg.size()), "rb"),
        std::fclose);
    const PictureMetadata metadata = ReadJpegMetadata(file.get(), job.KeepMetadata);
    JpegMetadataSegments(CarriedMetadata(metadata, job, QSize(640, 480)));
}

CompressionJob jobOf(unsigned kinds, bool stripLocation)
{
    CompressionJob job;
    job.KeepMetadata = kinds;
    job.StripLocation = stripLocation;
    return job;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList folders;
    for (int i = 1; i < argc; ++i)
        folders << QString::fromLocal8Bit(argv[i]);
    if (folders.isEmpty())
        folders << QStringLiteral("/usr/share/backgrounds")
                << QStringLiteral("/usr/share/wallpapers");
    const CompressionJob jobs[] = {jobOf(KeepAllMetadata, false), jobOf(KeepAllMetadata, true),
                                   jobOf(KeepIcc, false)};
    const QTemporaryDir copies(QStringLiteral("/dev/shm/bench_metadata.XXXXXX"));
    const QString copy = copies.filePath(QStringLiteral("picture.jpg"));
    double passMs[3] = {};
    double compressMs = 0;
    int pictures = 0;
    for (const QString &folder : folders) {
        QDirIterator it(folder, {QStringLiteral("*.jpg")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray jpeg = file.readAll();
            CompressionJob dryRun;
            dryRun.DryRun = true;
            dryRun.NoBackup = true;
            QFile::remove(copy);
            if (!QFile::copy(path, copy))
                continue;
            for (int i = 0; i < 3; ++i)
                passMs[i] += fastestMs([&] { metadataPass(jpeg, jobs[i]); });
            compressMs += fastestMs([&] { Compress(copy, dryRun, {}); });
            ++pictures;
        }
    }
    std::printf("%d pictures, compressed (dry run, default job): %.1f ms\n", pictures, compressMs);
    const char *names[] = {"default", "--strip-location", "--strip-all"};
    for (int i = 0; i < 3; ++i)
        std::printf("metadata pass, %-16s %8.2f ms  (%.2f %% of compressing)\n", names[i],
                    passMs[i], 100 * passMs[i] / compressMs);
    return pictures > 0 ? 0 : 1;
}
