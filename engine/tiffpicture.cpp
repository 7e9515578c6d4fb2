/*
 * Reads the first page of a TIFF through libtiff's RGBA conversion, a strip or a row of tiles at a
 * time. The constructor opens the stream through the callbacks, checks the size, starts the
 * conversion and collects the metadata. After that nextRow decodes a new chunk whenever the
 * current one is used up and composites one row onto white. Errors reported by libtiff are kept in
 * a message buffer, from which fail builds the exception. ReadTiffHeader opens the data the same
 * way but decodes no pixels.
 */
#include "engine/tiffpicture.h"

#include "engine/engineerror.h"
#include "engine/exifedit.h"

#include <tiffio.h>

#include <QByteArray>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdarg>
#include <vector>

namespace {

// libtiff's single allocations: a strip of the largest picture at 16 bits and four samples.
constexpr tmsize_t kMaxAllocation = tmsize_t{8} * kMaxPixels;

struct Messages
{
    // Empty until libtiff reports an error; a later error overwrites an earlier one.
    char last[256] = {};
};

int onError(TIFF *, void *data, const char *, const char *format, va_list args)
{
    std::vsnprintf(static_cast<Messages *>(data)->last, sizeof Messages::last, format, args);
    // Nonzero tells libtiff the message is dealt with, so its global handler is not called as
    // well.
    return 1;
}

int onWarning(TIFF *, void *, const char *, const char *, va_list)
{
    return 1; // unknown tags and the like: nothing about the pixels
}

// A short count reaches libtiff as missing data whether the file ended or the read failed. The
// stream's error flag keeps the difference, and fail looks at it.
tmsize_t readProc(thandle_t handle, void *data, tmsize_t size)
{
    return tmsize_t(std::fread(data, 1, std::size_t(size), static_cast<std::FILE *>(handle)));
}

tmsize_t writeProc(thandle_t, void *, tmsize_t)
{
    return -1;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence)
{
    auto *file = static_cast<std::FILE *>(handle);
    // The offset is unsigned; beyond LLONG_MAX it would turn negative in off_t.
    if (offset > toff_t(LLONG_MAX) || fseeko(file, off_t(offset), whence) != 0)
        return toff_t(-1);
    return toff_t(ftello(file));
}

int closeProc(thandle_t)
{
    return 0; // the file is the caller's
}

toff_t sizeProc(thandle_t handle)
{
    auto *file = static_cast<std::FILE *>(handle);
    // The position is put back afterwards, so that asking for the size does not disturb the reads.
    // A failed ftello at the end counts as size 0.
    const off_t here = ftello(file);
    fseeko(file, 0, SEEK_END);
    const off_t end = ftello(file);
    fseeko(file, here, SEEK_SET);
    return toff_t(std::max<off_t>(end, 0));
}

// A TIFF opened on a stream, closed with it.
class TiffHandle
{
public:
    // A failed open throws nothing but leaves get() null, which callers must test. The messages
    // must outlive the handle, since libtiff keeps the pointer to them.
    TiffHandle(std::FILE *file, Messages &messages)
    {
        TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
        if (!options)
            throw std::bad_alloc();
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxAllocation);
        TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &messages);
        TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, nullptr);
        // "m": no memory mapping, so that every read goes through the stream.
        m_tiff = TIFFClientOpenExt("picture", "rm", file, readProc, writeProc, seekProc, closeProc,
                                   sizeProc, nullptr, nullptr, options);
        // libtiff has copied the options by now, so they can go whether or not the open succeeded.
        TIFFOpenOptionsFree(options);
    }
    ~TiffHandle()
    {
        if (m_tiff)
            TIFFClose(m_tiff);
    }
    TiffHandle(const TiffHandle &) = delete;
    TiffHandle &operator=(const TiffHandle &) = delete;

    TIFF *get() const { return m_tiff; }

private:
    TIFF *m_tiff = nullptr;
};

// The rows decoded at a time: a strip, or a row of tiles, never more than the picture.
uint32_t rowsAtATime(TIFF *tiff, uint32_t height)
{
    uint32_t rows = 0;
    if (TIFFIsTiled(tiff)) {
        if (!TIFFGetField(tiff, TIFFTAG_TILELENGTH, &rows))
            rows = 0;
    } else if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows)) {
        rows = height;
    }
    // An absent RowsPerStrip defaults to 4294967295, meaning a single strip: at height 100 it
    // becomes 100. A stored 0 becomes 1, so reading always advances. The inner max keeps the
    // bounds in order for height 0.
    return std::clamp<uint32_t>(rows, 1, std::max<uint32_t>(height, 1));
}

// libtiff's conversion state, ended also when the picture's constructor throws.
struct RgbaImage
{
    TIFFRGBAImage image = {};
    // Set once TIFFRGBAImageBegin has succeeded; before that there is nothing to end.
    bool begun = false;

    RgbaImage() = default;
    RgbaImage(const RgbaImage &) = delete;
    RgbaImage &operator=(const RgbaImage &) = delete;
    ~RgbaImage()
    {
        if (begun)
            TIFFRGBAImageEnd(&image);
    }
};

class TiffPicture final : public ConvertedPicture
{
public:
    explicit TiffPicture(std::FILE *file);

    int width() const override { return int(m_image.width); }
    int height() const override { return int(m_image.height); }
    const std::uint8_t *nextRow() override;

private:
    [[noreturn]] void fail(FailureReason reason, const char *fallback) const;
    void takeMetadata();
    void readChunk();

    std::FILE *m_file;
    // The order of these members matters: destruction runs backwards, so the conversion ends
    // before the TIFF is closed, and the messages outlive both.
    Messages m_messages;
    TiffHandle m_tiff;
    RgbaImage m_rgba;
    TIFFRGBAImage &m_image = m_rgba.image;
    // Whether the raster's colours are already multiplied by their alpha.
    bool m_premultiplied = true;
    uint32_t m_chunkRows = 1;
    // First picture row held in m_raster; m_next is the row nextRow will deliver next.
    uint32_t m_chunkStart = 0;
    uint32_t m_next = 0;
    std::vector<uint32_t> m_raster;
    std::vector<std::uint8_t> m_rgb;
};

void TiffPicture::fail(FailureReason reason, const char *fallback) const
{
    // Checked first, because libtiff sees a failed read as data cut short and would have the file
    // called damaged.
    if (std::ferror(m_file))
        throw EngineError(FailureReason::CannotRead,
                          QStringLiteral("The picture file cannot be read."));
    const char *text = m_messages.last[0] ? m_messages.last : fallback;
    throw EngineError(reason, QString::fromLatin1(text));
}

TiffPicture::TiffPicture(std::FILE *file)
    : m_file(file)
    , m_tiff(file, m_messages)
{
    TIFF *tiff = m_tiff.get();
    if (!tiff)
        fail(FailureReason::DamagedData, "No TIFF data.");
    // A missing tag leaves its 0 for the size check, which comes before any buffer is sized from
    // these numbers.
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    CheckConvertedSize(width, height);
    char why[1024] = {};
    if (!TIFFRGBAImageOK(tiff, why))
        throw EngineError(FailureReason::UnsupportedColourSpace, QString::fromLatin1(why));
    // The 1 makes libtiff stop at the first decoding error instead of carrying on with a partly
    // filled raster.
    if (!TIFFRGBAImageBegin(&m_image, tiff, 1, why))
        fail(FailureReason::DamagedData, why);
    m_rgba.begun = true;
    // libtiff multiplies colours by an unassociated alpha, but not grey levels.
    const bool grey = m_image.photometric == PHOTOMETRIC_MINISBLACK ||
                      m_image.photometric == PHOTOMETRIC_MINISWHITE;
    m_premultiplied = !(grey && m_image.alpha == EXTRASAMPLE_UNASSALPHA);
    takeMetadata();
    // Rows as stored: the orientation travels in the EXIF.
    m_image.orientation = ORIENTATION_TOPLEFT;
    // With stored and requested orientation equal, libtiff has nothing to flip, and the first row
    // of a chunk is at the start of the raster.
    m_image.req_orientation = ORIENTATION_TOPLEFT;
    m_chunkRows = rowsAtATime(tiff, height);
    m_raster.resize(std::size_t(width) * m_chunkRows);
    m_rgb.resize(std::size_t(width) * 3);
    // The current directory is the first, so when it is not the last there are more pages.
    if (!TIFFLastDirectory(tiff))
        setFirstFrameOnly();
}

void TiffPicture::takeMetadata()
{
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(m_tiff.get(), TIFFTAG_ORIENTATION, &orientation);
    // 2 to 8 are carried. 1 is the normal position and needs no EXIF, and values outside 1 to 8
    // are ignored.
    if (orientation > ORIENTATION_TOPLEFT && orientation <= ORIENTATION_LEFTBOT)
        setExif(ExifOfOrientation(orientation));
    uint32_t bytes = 0;
    void *profile = nullptr;
    // libtiff owns the memory behind the pointer, so the bytes are copied; the same goes for the
    // XMP packet.
    if (TIFFGetField(m_tiff.get(), TIFFTAG_ICCPROFILE, &bytes, &profile) && profile)
        setIccProfile(QByteArray(static_cast<const char *>(profile), qsizetype(bytes)));
    void *packet = nullptr;
    if (TIFFGetField(m_tiff.get(), TIFFTAG_XMLPACKET, &bytes, &packet) && packet)
        setXmp(QByteArray(static_cast<const char *>(packet), qsizetype(bytes)));
}

void TiffPicture::readChunk()
{
    m_chunkStart = m_next;
    m_image.row_offset = int(m_next);
    m_image.col_offset = 0;
    // The last chunk may be shorter: 100 rows in chunks of 32 start at 0, 32, 64 and 96, and the
    // last read asks for 4.
    const uint32_t rows = std::min(m_chunkRows, m_image.height - m_next);
    if (!TIFFRGBAImageGet(&m_image, m_raster.data(), m_image.width, rows))
        fail(FailureReason::DamagedData, "The TIFF data are damaged or cut short.");
}

// To be called at most height() times. The returned row lives in m_rgb and is overwritten by the
// next call.
const std::uint8_t *TiffPicture::nextRow()
{
    // The test for 0 is needed for the first row, when the difference is 0 although nothing has
    // been decoded yet.
    if (m_next == 0 || m_next - m_chunkStart >= m_chunkRows)
        readChunk();
    const uint32_t *pixel = m_raster.data() + std::size_t(m_image.width) * (m_next - m_chunkStart);
    ++m_next;
    // A raster pixel is R | G << 8 | B << 16 | A << 24: R, G, B, A bytes in memory.
    static_assert(std::endian::native == std::endian::little);
    CompositeOnWhite(reinterpret_cast<const std::uint8_t *>(pixel), m_rgb.data(),
                     int(m_image.width), m_premultiplied);
    return m_rgb.data();
}

} // namespace

std::unique_ptr<ConvertedPicture> OpenTiff(std::FILE *file)
{
    return std::make_unique<TiffPicture>(file);
}

bool ReadTiffHeader(std::FILE *file, TiffHeaderInfo &info)
{
    Messages messages;
    const TiffHandle tiff(file, messages);
    uint32_t width = 0, height = 0;
    if (!tiff.get() || !TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        return false;
    // Capped, as a larger unsigned size would come out negative.
    info.width = int(std::min<uint32_t>(width, INT_MAX));
    info.height = int(std::min<uint32_t>(height, INT_MAX));
    const qint64 rows = rowsAtATime(tiff.get(), height);
    // Tiles are read one at a time, strips whole.
    const qint64 stored = TIFFIsTiled(tiff.get()) ? qint64(TIFFTileSize64(tiff.get()))
                                                  : qint64(TIFFScanlineSize64(tiff.get())) * rows;
    // The second term is the raster at four bytes a pixel. An interleaved 8-bit RGB picture 1000
    // wide with 10 rows a strip holds 30000 + 40000 = 70000 bytes. The first term is capped
    // because libtiff refuses larger single allocations.
    info.heldBytes = std::min<qint64>(stored, kMaxAllocation) + qint64(width) * rows * 4;
    return true;
}
