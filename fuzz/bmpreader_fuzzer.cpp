// Opens the input as a bitmap and pulls its rows. A bitmap that opens must give its rows without
// an error, with every colour index inside its colour table.

#include "engine/bmpreader.h"
#include "engine/engineerror.h"

#include <QString>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::size_t kMaxInput = 512 * 1024;
// A few kilobytes of RLE data can declare 2^28 pixels; checking each of them one by one under the
// sanitizers takes seconds, so about this many are pulled and checked, from the top row on
// (opening has already run through all of the data).
constexpr long long kMaxPulledPixels = 1 << 22;

// The input lives in an anonymous in-memory file, opened by the reader through /proc.
int InputFile()
{
    static const int fd = memfd_create("bmp-fuzz-input", 0);
    if (fd < 0)
        std::abort();
    return fd;
}

void WriteInput(const std::uint8_t *data, std::size_t size)
{
    const int fd = InputFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
        std::abort();
}

void PullRows(RowSource &source)
{
    const bool indexed = source.format() == PixelFormat::Indexed8;
    const long long bytes = std::min<long long>(
        kMaxPulledPixels, static_cast<long long>(source.width()) * BytesPerPixel(source.format()));
    const qsizetype colours = source.palette().size();
    if (indexed == (colours == 0) || colours > 256)
        std::abort();
    const long long rows =
        std::min<long long>(source.height(), std::max(1LL, kMaxPulledPixels / source.width()));
    for (long long y = 0; y < rows; ++y) {
        const std::uint8_t *row = source.nextRow();
        for (long long x = 0; indexed && x < bytes; ++x) {
            if (row[x] >= colours)
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > kMaxInput)
        return -1;
    WriteInput(data, size);
    static const QString path = QStringLiteral("/proc/self/fd/%1").arg(InputFile());
    std::unique_ptr<RowSource> source;
    try {
        source = OpenBmp(path);
    } catch (const EngineError &) {
        return 0;
    }
    PullRows(*source); // an EngineError escaping here is a finding
    return 0;
}
