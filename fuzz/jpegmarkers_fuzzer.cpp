// Runs the input through the metadata pass. Whatever the input, the pass returns only EXIF and
// ICC segments, each a copy of bytes that stand in the input in that order, within the cap.

#include "engine/engineerror.h"
#include "engine/jpegmarkers.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kMaxInput = 256 * 1024;

bool startsWith(const QByteArray &data, const char *signature, std::size_t size)
{
    return std::size_t(data.size()) >= size && std::memcmp(data.constData(), signature, size) == 0;
}

void CheckSegments(const std::vector<JpegSegment> &segments, const std::uint8_t *data,
                   std::size_t size)
{
    const void *from = data;
    std::size_t left = size;
    qsizetype total = 0;
    for (const JpegSegment &segment : segments) {
        const bool exif = segment.marker == 0xE1 && startsWith(segment.data, "Exif\0", 6);
        const bool icc = segment.marker == 0xE2 && startsWith(segment.data, "ICC_PROFILE", 12);
        if (!exif && !icc)
            std::abort();
        total += segment.data.size();
        const void *found = memmem(from, left, segment.data.constData(), segment.data.size());
        if (!found)
            std::abort(); // not the input's bytes, or out of order
        const std::size_t used = std::size_t(static_cast<const std::uint8_t *>(found) -
                                             static_cast<const std::uint8_t *>(from)) +
                                 std::size_t(segment.data.size());
        from = static_cast<const std::uint8_t *>(from) + used;
        left -= used;
    }
    if (total > kMaxMetadataBytes)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > kMaxInput)
        return -1;
    // fmemopen refuses an empty buffer; an empty file is a one-byte buffer opened at its end.
    static std::uint8_t none = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(
        size > 0 ? fmemopen(const_cast<std::uint8_t *>(data), size, "rb")
                 : fmemopen(&none, 1, "rb"),
        &std::fclose);
    if (!file || (size == 0 && std::fseek(file.get(), 1, SEEK_SET) != 0))
        std::abort();
    try {
        CheckSegments(ReadMetadataSegments(file.get()), data, size);
    } catch (const EngineError &) {
        // Too much metadata: refused, which is a clean outcome.
    }
    return 0;
}
