#include "engine/jpegmarkers.h"

#include "engine/engineerror.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kSoi = 0xD8;
constexpr int kEoi = 0xD9;
constexpr int kSos = 0xDA;
constexpr int kApp1 = 0xE1;
constexpr int kApp2 = 0xE2;
constexpr char kExif[] = "Exif\0";     // with its terminator: six bytes
constexpr char kIcc[] = "ICC_PROFILE"; // with its terminator: twelve bytes
// An ICC chunk: the signature, its number (from 1) and the chunk count, then its part of the
// profile. The profile's header names its colour space at bytes 16-19 and holds "acsp" at 36-39.
constexpr qsizetype kChunkStart = sizeof kIcc + 2;
constexpr qsizetype kColourSpaceAt = kChunkStart + 16;
constexpr qsizetype kProfileSignatureAt = kChunkStart + 36;
// Every picture the engine writes is RGB (as YCbCr).
constexpr char kOutputColourSpace[] = "RGB ";

// Buffered reading over a FILE, so that skipping thousands of small segments costs no calls.
class ByteReader
{
public:
    explicit ByteReader(std::FILE *file)
        : m_file(file)
    {}

    int next()
    {
        if (m_position == m_end && !fill())
            return -1;
        return m_buffer[m_position++];
    }

    // Copies `size` bytes into `out`, or passes over them when `out` is null.
    bool read(char *out, std::size_t size)
    {
        while (size > 0) {
            if (m_position == m_end && !fill())
                return false;
            const std::size_t n = std::min(size, m_end - m_position);
            if (out) {
                std::memcpy(out, m_buffer + m_position, n);
                out += n;
            }
            m_position += n;
            size -= n;
        }
        return true;
    }

    bool skip(std::size_t size) { return read(nullptr, size); }

private:
    bool fill()
    {
        m_position = 0;
        m_end = std::fread(m_buffer, 1, sizeof m_buffer, m_file);
        if (std::ferror(m_file))
            throw EngineError(FailureReason::CannotRead,
                              QStringLiteral("The picture file cannot be read."));
        return m_end > 0;
    }

    std::FILE *m_file;
    unsigned char m_buffer[64 * 1024];
    std::size_t m_position = 0;
    std::size_t m_end = 0;
};

// The code of the next marker, skipping stray bytes and fill bytes as the decoder does; -1 at
// the end of the data.
int nextMarker(ByteReader &in)
{
    int c = in.next();
    while (c >= 0 && c != 0xFF)
        c = in.next();
    while (c == 0xFF)
        c = in.next();
    return c;
}

bool standsAlone(int marker)
{
    return marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

bool startsWith(const QByteArray &data, const char *signature, qsizetype size)
{
    return data.size() >= size && std::memcmp(data.constData(), signature, size) == 0;
}

bool isWanted(int marker, const QByteArray &prefix)
{
    return (marker == kApp1 && startsWith(prefix, kExif, sizeof kExif)) ||
           (marker == kApp2 && startsWith(prefix, kIcc, sizeof kIcc));
}

// Reads one segment body of `length` bytes; returns false at the end of the data.
bool readSegment(ByteReader &in, int marker, std::size_t length, std::vector<JpegSegment> &out,
                 qsizetype &total)
{
    if (marker != kApp1 && marker != kApp2)
        return in.skip(length);
    QByteArray prefix(static_cast<qsizetype>(std::min<std::size_t>(length, sizeof kIcc)), '\0');
    if (!in.read(prefix.data(), prefix.size()))
        return false;
    const std::size_t rest = length - prefix.size();
    if (!isWanted(marker, prefix))
        return in.skip(rest);
    total += static_cast<qsizetype>(length);
    if (total > kMaxMetadataBytes)
        throw EngineError(FailureReason::TooLarge,
                          QStringLiteral("The picture carries too much metadata."));
    QByteArray data = prefix;
    data.resize(static_cast<qsizetype>(length));
    if (!in.read(data.data() + prefix.size(), rest))
        return false;
    out.push_back({marker, data});
    return true;
}

void collectSegments(ByteReader &in, std::vector<JpegSegment> &segments)
{
    if (in.next() != 0xFF || in.next() != kSoi)
        return;
    qsizetype total = 0;
    for (;;) {
        const int marker = nextMarker(in);
        if (marker < 0 || marker == kSos || marker == kEoi)
            return;
        if (standsAlone(marker))
            continue;
        const int high = in.next();
        const int low = in.next();
        if (low < 0 || (high << 8 | low) < 2)
            return;
        if (!readSegment(in, marker, static_cast<std::size_t>(high << 8 | low) - 2, segments,
                         total))
            return;
    }
}

// The colour space named by the profile header in the first ICC chunk; empty when no chunk
// numbered 1 starts with a recognisable header.
QByteArray profileColourSpace(const std::vector<JpegSegment> &segments)
{
    for (const JpegSegment &segment : segments) {
        const QByteArray &data = segment.data;
        if (segment.marker == kApp2 && data.size() >= kProfileSignatureAt + 4 &&
            data[sizeof kIcc] == 1 && data.mid(kProfileSignatureAt, 4) == "acsp")
            return data.mid(kColourSpaceAt, 4);
    }
    return {};
}

} // namespace

std::vector<JpegSegment> ReadMetadataSegments(std::FILE *file)
{
    std::vector<JpegSegment> segments;
    ByteReader in(file);
    collectSegments(in, segments);
    const QByteArray space = profileColourSpace(segments);
    if (!space.isEmpty() && space != kOutputColourSpace)
        std::erase_if(segments, [](const JpegSegment &segment) { return segment.marker == kApp2; });
    return segments;
}
