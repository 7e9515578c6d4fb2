// Runs the input through Compress as a picture of one converted format (CORVANE_FUZZ_FILE names
// it: x.png, x.webp, x.tif, x.heic), keeping its size. Whatever the input, the picture stays as it
// was, and NAME.jpg is there exactly when the outcome is a success. Inputs whose header declares
// more than 2^22 pixels are only refused or measured from the header: decoding hundreds of
// megapixels under the sanitizers takes seconds and gigabytes, which the fuzzer reports.

#include "common/pictureformat.h"
#include "engine/compressimage.h"
#include "engine/pictureheader.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::size_t kMaxInput = 256 * 1024;
constexpr qint64 kMaxDecodedPixels = qint64{1} << 22;

const QString &WorkFolder()
{
    static const QString folder = [] {
        const QString path = QStringLiteral("/dev/shm/corvane-converted-fuzz-%1").arg(getpid());
        if (!QDir().mkpath(path))
            std::abort();
        std::atexit([] { QDir(WorkFolder()).removeRecursively(); });
        return path;
    }();
    return folder;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > kMaxInput)
        return -1;
    const QString path = WorkFolder() + QStringLiteral("/" CORVANE_FUZZ_FILE);
    const QString result = ConvertedName(path);
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(input) != input.size())
        std::abort();
    file.close();
    const PictureHeader header = ReadPictureHeader(path);
    EstimatedCompressionMemory(header, CompressionJob());
    if (qint64(header.width) * header.height > kMaxDecodedPixels)
        return 0;
    const CompressOutcome outcome = Compress(path, CompressionJob());
    if (contentsOf(path) != input || QFile::exists(result) != outcome.ok())
        std::abort();
    QFile::remove(result);
    return 0;
}
