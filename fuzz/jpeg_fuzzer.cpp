// Runs the input through CompressImage as "x.jpg", keeping its size, with no backup. Whatever
// the input, the call returns 0 or 1 and leaves no stray file beside the picture. Before that a
// dry run resizes it with the filter (a long edge from its last byte) within a size limit.

#include "engine/compressimage.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::size_t kMaxInput = 256 * 1024;

// A folder of this process's own on the memory file system, so that runs in parallel never meet.
const QString &WorkFolder()
{
    static const QString folder = [] {
        const QString path = QStringLiteral("/dev/shm/corvane-jpeg-fuzz-%1").arg(getpid());
        if (!QDir().mkpath(path))
            std::abort();
        std::atexit([] { QDir(WorkFolder()).removeRecursively(); });
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > kMaxInput)
        return -1;
    const QString path = WorkFolder() + QStringLiteral("/x.jpg");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size)) {
        std::abort();
    }
    file.close();
    CompressionJob resized;
    resized.DryRun = true;
    resized.Resize.mode = ProportionalSize::Mode::LongEdge;
    resized.Resize.length = size > 0 ? 1 + data[size - 1] % 97 : 1;
    resized.MaxBytes = 3000;
    const CompressOutcome outcome = Compress(path, resized);
    if (outcome.ok() && outcome.bytesAfter > resized.MaxBytes)
        std::abort();
    const int result = CompressImage(path, 640, 480, 80, 1, 1);
    if (result != 0 && result != 1)
        std::abort();
    if (QDir(WorkFolder()).entryList(QDir::Files | QDir::Hidden).size() != 1)
        std::abort(); // a temporary file was left behind, or the picture is gone
    return 0;
}
