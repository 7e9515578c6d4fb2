#include "engine/pictureheader.h"

#include "common/asciicase.h"
#include "common/filename.h"
#include "common/pictureformat.h"
#include "engine/bmplayout.h"
#include "engine/canvassize.h"
#include "engine/convertedroute.h"
#include "engine/engineerror.h"
#include "engine/exiforientation.h"
#include "engine/jpegcodec.h"
#include "engine/jpegmarkers.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// libjpeg's structures and pools, its 64 KiB buffers, the bitmap reader's 16-bit table.
constexpr qint64 kFixedBytes = qint64{2} * 1024 * 1024;

struct NotUnderstood
{};

// Walks the marker segments of JPEG data up to the first scan.
class MarkerReader
{
public:
    explicit MarkerReader(std::FILE *file)
        : m_file(file)
    {}

    int byte()
    {
        const int c = std::fgetc(m_file);
        if (c == EOF)
            throw NotUnderstood{};
        return c;
    }
    int word()
    {
        const int high = byte();
        return high << 8 | byte();
    }
    QByteArray bytes(int count)
    {
        QByteArray data(count, Qt::Uninitialized);
        if (std::fread(data.data(), 1, std::size_t(count), m_file) != std::size_t(count))
            throw NotUnderstood{};
        return data;
    }
    // A short skip reads on through stdio's buffer: fseek asks the system every time, and a
    // tiny picture's header would cost a dozen calls.
    void skip(int count)
    {
        char discarded[512];
        if (count > int(sizeof discarded)) {
            if (std::fseek(m_file, count, SEEK_CUR) != 0)
                throw NotUnderstood{};
            return;
        }
        if (std::fread(discarded, 1, std::size_t(count), m_file) != std::size_t(count))
            throw NotUnderstood{};
    }
    // The next marker code. Like the decoder, skips stray bytes before it and fill bytes.
    int marker()
    {
        for (;;) {
            while (byte() != 0xFF) {
            }
            int code = byte();
            while (code == 0xFF)
                code = byte();
            if (code != 0)
                return code;
        }
    }

private:
    std::FILE *m_file;
};

bool isStartOfFrame(int code)
{
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

bool isSkippedByLength(int code)
{
    return (code >= 0xE0 && code <= 0xEF) || code == 0xFE;
}

bool isProgressive(int code)
{
    return code == 0xC2 || code == 0xC6 || code == 0xCA || code == 0xCE;
}

// A frame segment: precision, height, width, then (id, sampling, table) per component. Each
// component keeps 128 bytes of coefficients per 8 x 8 block of its sampled size.
int readFrame(const QByteArray &frame, PictureHeader &header)
{
    const auto at = [&frame](int i) {
        return int(static_cast<unsigned char>(frame.at(i)));
    };
    if (frame.size() < 6)
        throw NotUnderstood{};
    header.height = at(1) << 8 | at(2);
    header.width = at(3) << 8 | at(4);
    const int count = at(5);
    if (count < 1 || frame.size() < 6 + 3 * count)
        throw NotUnderstood{};
    int maxH = 1, maxV = 1;
    for (int i = 0; i < count; ++i) {
        maxH = std::max(maxH, at(7 + 3 * i) >> 4);
        maxV = std::max(maxV, at(7 + 3 * i) & 15);
    }
    int sixteenths = 0;
    for (int i = 0; i < count; ++i) {
        const int h = std::max(1, at(7 + 3 * i) >> 4), v = std::max(1, at(7 + 3 * i) & 15);
        sixteenths += (32 * h * v + maxH * maxV - 1) / (maxH * maxV);
    }
    header.blockBytesPerPixel16 = sixteenths;
    return count;
}

void readJpeg(std::FILE *file, PictureHeader &header)
{
    MarkerReader in(file);
    if (in.byte() != 0xFF || in.byte() != 0xD8)
        throw NotUnderstood{};
    int frameCode = 0;
    int components = 0;
    bool sawExif = false;
    for (;;) {
        const int code = in.marker();
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue; // markers without a length
        int length = in.word() - 2;
        // The decoder skips application and comment segments by their length, one below 2 as
        // empty; it refuses such a length anywhere else.
        if (length < 0 && !isSkippedByLength(code))
            throw NotUnderstood{};
        length = std::max(length, 0);
        if (isStartOfFrame(code)) {
            frameCode = code;
            components = readFrame(in.bytes(length), header);
        } else if (code == 0xE1 && !sawExif) {
            const QByteArray app1 = in.bytes(length);
            sawExif = app1.startsWith(QByteArrayLiteral("Exif\0\0"));
            header.orientation = ExifOrientation(app1);
        } else if (code == 0xDA) {
            if (components == 0)
                throw NotUnderstood{};
            // Components left out of the first scan come in later ones.
            header.multipleScans = isProgressive(frameCode) || in.byte() < components;
            header.kind = PictureHeader::Kind::Jpeg;
            return;
        } else {
            in.skip(length);
        }
    }
}

void readBitmap(int fd, PictureHeader &header)
{
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw NotUnderstood{};
    }
    const BmpLayout layout = ReadBmpLayout(file);
    header.width = layout.width;
    header.height = layout.height;
    header.indexed = layout.isIndexed();
    header.palette = layout.palette;
    header.runLength = layout.compression != BmpCompression::None;
    header.kind = PictureHeader::Kind::Bitmap;
}

void readConverted(PictureFormat format, std::FILE *file, PictureHeader &header)
{
    ConvertedHeader converted;
    if (!ReadConvertedHeader(format, file, header.fileBytes, converted))
        throw NotUnderstood{};
    header.width = converted.width;
    header.height = converted.height;
    header.heldBytes = converted.heldBytes;
    header.kind = PictureHeader::Kind::Converted;
}

// Reading the header must not mark the picture as read: its times may be kept. A picture of
// another owner cannot be opened so (nor its times set); it is opened as usual.
int openQuietly(const QString &path)
{
    const QByteArray name = EncodeFileName(path);
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::open(name.constData(), flags | O_NOATIME);
    return fd < 0 && errno == EPERM ? ::open(name.constData(), flags) : fd;
}

qint64 rowBytes(qint64 width)
{
    // Decoder, sampler, colour expansion and stamp rows, a few of each.
    return qint64{16} * 3 * std::max<qint64>(width, 0);
}

qint64 blocks(qint64 width, qint64 height, qint64 bytesPerPixel16)
{
    // Whole 16 x 16 MCUs.
    return (width + 15) / 16 * 16 * ((height + 15) / 16 * 16) * bytesPerPixel16 / 16;
}

} // namespace

bool TakesJpegRoute(const QString &fileName)
{
    return FormatOfName(fileName) == PictureFormat::Jpeg;
}

PictureHeader ReadPictureHeader(const QString &path)
{
    const int fd = openQuietly(path);
    struct stat info = {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    PictureHeader header;
    header.fileBytes = info.st_size;
    const PictureFormat format = FormatOfName(path);
    try {
        if (format != PictureFormat::Bitmap) {
            const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(::fdopen(fd, "rb"),
                                                                        std::fclose);
            if (!file) {
                ::close(fd);
                return {};
            }
            if (format == PictureFormat::Jpeg)
                readJpeg(file.get(), header);
            else
                readConverted(format, file.get(), header);
        } else {
            readBitmap(fd, header);
        }
    } catch (const NotUnderstood &) {
        return {};
    } catch (const CorvaneError &) {
        return {};
    }
    return header;
}

qint64 EstimatedCompressionMemory(const PictureHeader &header, const CompressionJob &job)
{
    if (header.kind == PictureHeader::Kind::Unreadable)
        return kFixedBytes;
    const QSize canvas = JobCanvas(job, QSize(header.width, header.height), header.orientation);
    const qint64 canvasWidth = canvas.width();
    const qint64 canvasHeight = canvas.height();
    if (canvasWidth < 1 || canvasHeight < 1 || canvasWidth * canvasHeight > kMaxPixels)
        return kFixedBytes + rowBytes(header.width); // fails once the header is read
    const bool converted = header.kind == PictureHeader::Kind::Converted;
    if (converted && (header.width > kMaxJpegSide || header.height > kMaxJpegSide ||
                      qint64(header.width) * header.height > kMaxPixels))
        return kFixedBytes; // refused from its header, before the decoder allocates
    qint64 bytes = kFixedBytes + rowBytes(header.width) + rowBytes(canvasWidth);
    if (header.kind == PictureHeader::Kind::Jpeg) {
        bytes += 2 * std::min(header.fileBytes, qint64(kMaxMetadataBytes)); // read, then written
        if (header.multipleScans)
            bytes += blocks(header.width, header.height, header.blockBytesPerPixel16);
    } else if (converted) {
        bytes += 2 * std::min(header.fileBytes, qint64(kMaxMetadataBytes)) + header.heldBytes;
    } else if (header.runLength) {
        bytes += qint64(header.width) * header.height;
    }
    const bool progressive = header.multipleScans && header.kind == PictureHeader::Kind::Jpeg;
    if (progressive || job.Progressive || job.Optimize)
        bytes += blocks(canvasWidth, canvasHeight, 48); // the output's 4:2:0 coefficients
    if (job.MaxBytes > 0) // the canvas held, the best fit so far and the encode under way
        bytes += canvasWidth * canvasHeight * 3 + 2 * std::min(job.MaxBytes, kMaxPixels * 3);
    return bytes;
}
