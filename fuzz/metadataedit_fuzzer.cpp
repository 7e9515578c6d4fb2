// Runs the input, as an EXIF block and as XMP packets, through what the engine does to the
// metadata it carries over: the pixel sizes set, the position stripped, the orientation alone.
// Whatever the input, nothing crashes or leaks and every block still fits in its segment.

#include "engine/carriedmetadata.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;

CompressionJob jobOf(unsigned kinds, bool stripLocation)
{
    CompressionJob job;
    job.KeepMetadata = kinds;
    job.StripLocation = stripLocation;
    return job;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > kMaxInput)
        return -1;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    PictureMetadata metadata;
    metadata.exif = input;
    metadata.xmp = input;
    metadata.extendedXmp = input;
    for (const CompressionJob &job :
         {jobOf(KeepAllMetadata, false), jobOf(KeepAllMetadata, true), jobOf(0, false)}) {
        const PictureMetadata carried = CarriedMetadata(metadata, job, QSize(64, 48));
        if (carried.exif.size() > 65527)
            std::abort();
    }
    return 0;
}
