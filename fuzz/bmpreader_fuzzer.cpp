// Opens the input as a bitmap and pulls every row. A bitmap that opens must give all its rows
// without an error, with every colour index inside its colour table.

#include "engine/bmpreader.h"
#include "engine/engineerror.h"

#include <QString>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::size_t kMaxInput = 512 * 1024;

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
    const int bytes = source.width() * BytesPerPixel(source.format());
    if (indexed == source.palette().isEmpty() || source.palette().size() > 256)
        std::abort();
    for (int y = 0; y < source.height(); ++y) {
        const std::uint8_t *row = source.nextRow();
        for (int x = 0; x < bytes; ++x) {
            if (indexed && row[x] >= source.palette().size())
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
