// Runs the input through the metadata pass and the segments that carry its result. Whatever the
// input, the pass stays within the cap, every segment written fits in a segment, and reading
// those segments back gives the same metadata.

#include "engine/engineerror.h"
#include "engine/jpegmarkers.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr std::size_t kMaxInput = 256 * 1024;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

// fmemopen refuses an empty buffer; an empty file is a one-byte buffer opened at its end.
File openMemory(const std::uint8_t *data, std::size_t size)
{
    static std::uint8_t none = 0;
    File file(size > 0 ? fmemopen(const_cast<std::uint8_t *>(data), size, "rb")
                       : fmemopen(&none, 1, "rb"),
              &std::fclose);
    if (!file || (size == 0 && std::fseek(file.get(), 1, SEEK_SET) != 0))
        std::abort();
    return file;
}

qsizetype totalSize(const PictureMetadata &metadata)
{
    qsizetype total = metadata.exif.size() + metadata.icc.size() + metadata.xmp.size() +
                      metadata.extendedXmp.size() + metadata.iptc.size();
    for (const QByteArray &comment : metadata.comments)
        total += comment.size();
    return total;
}

QByteArray fileOf(const std::vector<JpegSegment> &segments)
{
    QByteArray data = QByteArray::fromHex("ffd8");
    for (const JpegSegment &segment : segments) {
        if (segment.data.size() > 65533)
            std::abort();
        const qsizetype length = segment.data.size() + 2;
        data += char(0xFF) + QByteArray(1, char(segment.marker)) + char(length >> 8) +
                char(length & 0xFF) + segment.data;
    }
    return data + QByteArray::fromHex("ffda");
}

void checkRoundTrip(PictureMetadata metadata)
{
    const QByteArray written = fileOf(JpegMetadataSegments(metadata));
    const File file = openMemory(reinterpret_cast<const std::uint8_t *>(written.constData()),
                                 std::size_t(written.size()));
    if (metadata.xmp.isEmpty()) { // an extended packet is only written beside its main one
        metadata.extendedXmp.clear();
        metadata.extendedXmpGuid.clear();
    }
    if (!(ReadJpegMetadata(file.get()) == metadata))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > kMaxInput)
        return -1;
    const File file = openMemory(data, size);
    try {
        const PictureMetadata metadata = ReadJpegMetadata(file.get());
        if (totalSize(metadata) > kMaxMetadataBytes)
            std::abort();
        checkRoundTrip(metadata);
    } catch (const EngineError &) {
        // Too much metadata: refused, which is a clean outcome.
    }
    return 0;
}
