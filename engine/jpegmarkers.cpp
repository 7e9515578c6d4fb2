#include "engine/jpegmarkers.h"

#include "engine/engineerror.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

constexpr int kSoi = 0xD8;
constexpr int kEoi = 0xD9;
constexpr int kSos = 0xDA;
constexpr int kApp1 = 0xE1;
constexpr int kApp2 = 0xE2;
constexpr int kApp13 = 0xED;
constexpr int kCom = 0xFE;
// Each signature with its terminator.
constexpr char kExif[] = "Exif\0";                                    // six bytes
constexpr char kIcc[] = "ICC_PROFILE";                                // twelve
constexpr char kXmp[] = "http://ns.adobe.com/xap/1.0/";               // 29
constexpr char kExtendedXmp[] = "http://ns.adobe.com/xmp/extension/"; // 35
constexpr char kPhotoshop[] = "Photoshop 3.0";                        // 14
constexpr qsizetype kLongestSignature = sizeof kExtendedXmp;
// An extended XMP part: the signature, the GUID, the whole length and this part's offset.
constexpr qsizetype kGuidSize = 32;
constexpr qsizetype kExtendedHeader = sizeof kExtendedXmp + kGuidSize + 8;
// The most a segment holds after its two length bytes.
constexpr qsizetype kMaxSegmentData = 65533;
// A little under what fits, as the XMP writers do, so that the portions stay alike.
constexpr qsizetype kExtendedPortion = 65400;
constexpr int kMaxIccChunks = 255;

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

enum class Kind { None, Exif, Xmp, ExtendedXmp, Icc, Iptc, Comment };

Kind kindOf(int marker, const QByteArray &prefix)
{
    if (marker == kApp1 && startsWith(prefix, kExif, sizeof kExif))
        return Kind::Exif;
    if (marker == kApp1 && startsWith(prefix, kXmp, sizeof kXmp))
        return Kind::Xmp;
    if (marker == kApp1 && startsWith(prefix, kExtendedXmp, sizeof kExtendedXmp))
        return Kind::ExtendedXmp;
    if (marker == kApp2 && startsWith(prefix, kIcc, sizeof kIcc))
        return Kind::Icc;
    if (marker == kApp13 && startsWith(prefix, kPhotoshop, sizeof kPhotoshop))
        return Kind::Iptc;
    return marker == kCom ? Kind::Comment : Kind::None;
}

bool isWanted(Kind kind, unsigned kinds)
{
    switch (kind) {
    case Kind::None:
        return false;
    case Kind::Exif:
        return true; // its orientation is kept even when the rest goes
    case Kind::Xmp:
    case Kind::ExtendedXmp:
        return (kinds & KeepXmp) != 0;
    case Kind::Icc:
        return (kinds & KeepIcc) != 0;
    case Kind::Iptc:
        return (kinds & KeepIptc) != 0;
    case Kind::Comment:
        return (kinds & KeepComments) != 0;
    }
    return false;
}

void checkTotal(qsizetype total)
{
    if (total > kMaxMetadataBytes)
        throw EngineError(FailureReason::TooLarge,
                          QStringLiteral("The picture carries too much metadata."));
}

quint32 bigEndian32(const char *at)
{
    const auto *u = reinterpret_cast<const unsigned char *>(at);
    return quint32{u[0]} << 24 | quint32{u[1]} << 16 | quint32{u[2]} << 8 | u[3];
}

QByteArray bigEndian32Bytes(quint32 value)
{
    const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, 4);
}

// The segments of each kind as read, put together once the pass is over.
struct Collected
{
    unsigned kinds = KeepAllMetadata;
    qsizetype total = 0;
    std::map<Kind, std::vector<QByteArray>> segments;
};

// Reads one segment body of `length` bytes; returns false at the end of the data.
bool readSegment(ByteReader &in, int marker, std::size_t length, Collected &collected)
{
    if (marker != kApp1 && marker != kApp2 && marker != kApp13 && marker != kCom)
        return in.skip(length);
    QByteArray data(static_cast<qsizetype>(std::min<std::size_t>(length, kLongestSignature)), '\0');
    if (!in.read(data.data(), data.size()))
        return false;
    const std::size_t rest = length - data.size();
    const Kind kind = kindOf(marker, data);
    if (!isWanted(kind, collected.kinds))
        return in.skip(rest);
    collected.total += static_cast<qsizetype>(length);
    checkTotal(collected.total);
    const qsizetype prefix = data.size();
    data.resize(static_cast<qsizetype>(length));
    if (!in.read(data.data() + prefix, rest))
        return false;
    collected.segments[kind].push_back(data);
    return true;
}

void collectSegments(ByteReader &in, Collected &collected)
{
    if (in.next() != 0xFF || in.next() != kSoi)
        return;
    for (;;) {
        const int marker = nextMarker(in);
        if (marker < 0 || marker == kSos || marker == kEoi)
            return;
        if (standsAlone(marker))
            continue;
        const int high = in.next();
        const int low = in.next();
        if (low < 0)
            return;
        // A length below 2 is an empty segment to the decoder, which reads on after it.
        const int length = std::max(high << 8 | low, 2);
        if (!readSegment(in, marker, static_cast<std::size_t>(length) - 2, collected))
            return;
    }
}

// The profile from its chunks in the order of their numbers (from 1) when these are each chunk
// once of the count every chunk gives, else in file order: a damaged numbering is no reason to
// lose the profile.
QByteArray assembleProfile(const std::vector<QByteArray> &chunks)
{
    constexpr qsizetype start = sizeof kIcc + 2;
    std::vector<const QByteArray *> ordered(chunks.size(), nullptr);
    for (const QByteArray &chunk : chunks) {
        const std::size_t number = chunk.size() >= start ? quint8(chunk[start - 2]) : 0;
        const std::size_t count = chunk.size() >= start ? quint8(chunk[start - 1]) : 0;
        if (count != chunks.size() || number < 1 || number > count || ordered[number - 1]) {
            ordered.assign(chunks.size(), nullptr);
            std::transform(chunks.begin(), chunks.end(), ordered.begin(),
                           [](const QByteArray &inFileOrder) { return &inFileOrder; });
            break;
        }
        ordered[number - 1] = &chunk;
    }
    QByteArray profile;
    for (const QByteArray *chunk : ordered)
        profile += chunk->mid(start);
    return profile;
}

// The GUID of the extended packet the main one names, or that of the first part if it names none.
QByteArray extendedGuid(const std::vector<QByteArray> &parts, const QByteArray &xmp)
{
    QByteArray first;
    for (const QByteArray &part : parts) {
        if (part.size() < kExtendedHeader)
            continue;
        const QByteArray guid = part.mid(sizeof kExtendedXmp, kGuidSize);
        if (xmp.contains(guid))
            return guid;
        if (first.isEmpty())
            first = guid;
    }
    return first;
}

// That packet's parts put at their offsets. Parts out of its bounds are dropped, and so is a
// packet whose parts cannot fill the length they give: it is cut short, and a small file must not
// claim megabytes.
void assembleExtendedXmp(const std::vector<QByteArray> &parts, PictureMetadata &metadata)
{
    const QByteArray guid = extendedGuid(parts, metadata.xmp);
    std::vector<const QByteArray *> ofGuid;
    qsizetype carried = 0;
    for (const QByteArray &part : parts) {
        if (part.size() >= kExtendedHeader && part.mid(sizeof kExtendedXmp, kGuidSize) == guid) {
            ofGuid.push_back(&part);
            carried += part.size() - kExtendedHeader;
        }
    }
    if (ofGuid.empty())
        return;
    const qsizetype length = bigEndian32(ofGuid.front()->constData() + kExtendedHeader - 8);
    if (length == 0 || length > carried)
        return;
    QByteArray whole(length, ' ');
    for (const QByteArray *part : ofGuid) {
        const qsizetype offset = bigEndian32(part->constData() + kExtendedHeader - 4);
        const qsizetype size = part->size() - kExtendedHeader;
        if (bigEndian32(part->constData() + kExtendedHeader - 8) == quint32(length) &&
            offset + size <= length)
            std::memcpy(whole.data() + offset, part->constData() + kExtendedHeader, size);
    }
    metadata.extendedXmp = whole;
    metadata.extendedXmpGuid = guid;
}

PictureMetadata assemble(const Collected &collected)
{
    PictureMetadata metadata;
    const auto of = [&collected](Kind kind) {
        const auto found = collected.segments.find(kind);
        return found == collected.segments.end() ? std::vector<QByteArray>() : found->second;
    };
    if (const auto exif = of(Kind::Exif); !exif.empty())
        metadata.exif = exif.front().mid(sizeof kExif);
    if (const auto xmp = of(Kind::Xmp); !xmp.empty())
        metadata.xmp = xmp.front().mid(sizeof kXmp);
    assembleExtendedXmp(of(Kind::ExtendedXmp), metadata);
    metadata.icc = assembleProfile(of(Kind::Icc));
    for (const QByteArray &resources : of(Kind::Iptc))
        metadata.iptc += resources.mid(sizeof kPhotoshop);
    for (const QByteArray &comment : of(Kind::Comment))
        metadata.comments.append(comment);
    return metadata;
}

void appendChunks(std::vector<JpegSegment> &out, int marker, const QByteArray &signature,
                  const QByteArray &data)
{
    const qsizetype room = kMaxSegmentData - signature.size();
    for (qsizetype at = 0; at < data.size(); at += room)
        out.push_back({marker, signature + data.mid(at, room)});
}

void appendProfile(std::vector<JpegSegment> &out, const QByteArray &profile)
{
    const qsizetype room = kMaxSegmentData - qsizetype{sizeof kIcc} - 2;
    const qsizetype chunks = (profile.size() + room - 1) / room;
    if (chunks > kMaxIccChunks)
        return;
    for (qsizetype i = 0; i < chunks; ++i) {
        QByteArray data(kIcc, sizeof kIcc);
        data += char(i + 1);
        data += char(chunks);
        out.push_back({kApp2, data + profile.mid(i * room, room)});
    }
}

void appendExtendedXmp(std::vector<JpegSegment> &out, const PictureMetadata &metadata)
{
    const QByteArray &whole = metadata.extendedXmp;
    QByteArray guid = metadata.extendedXmpGuid;
    if (guid.size() != kGuidSize)
        guid = QCryptographicHash::hash(whole, QCryptographicHash::Md5).toHex().toUpper();
    const QByteArray header = QByteArray(kExtendedXmp, sizeof kExtendedXmp) + guid +
                              bigEndian32Bytes(static_cast<quint32>(whole.size()));
    for (qsizetype at = 0; at < whole.size(); at += kExtendedPortion)
        out.push_back({kApp1, header + bigEndian32Bytes(static_cast<quint32>(at)) +
                                  whole.mid(at, kExtendedPortion)});
}

} // namespace

PictureMetadata ReadJpegMetadata(std::FILE *file, unsigned kinds)
{
    Collected collected;
    collected.kinds = kinds;
    ByteReader in(file);
    collectSegments(in, collected);
    return assemble(collected);
}

std::vector<JpegSegment> JpegMetadataSegments(const PictureMetadata &metadata)
{
    std::vector<JpegSegment> segments;
    const QByteArray exif = QByteArray(kExif, sizeof kExif) + metadata.exif;
    if (!metadata.exif.isEmpty() && exif.size() <= kMaxSegmentData)
        segments.push_back({kApp1, exif});
    appendProfile(segments, metadata.icc);
    const QByteArray xmp = QByteArray(kXmp, sizeof kXmp) + metadata.xmp;
    if (!metadata.xmp.isEmpty() && xmp.size() <= kMaxSegmentData) {
        segments.push_back({kApp1, xmp});
        appendExtendedXmp(segments, metadata);
    }
    appendChunks(segments, kApp13, QByteArray(kPhotoshop, sizeof kPhotoshop), metadata.iptc);
    for (const QByteArray &comment : metadata.comments)
        segments.push_back({kCom, comment.left(kMaxSegmentData)});
    return segments;
}
