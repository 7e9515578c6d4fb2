/*
 * Decodes PNG data through libpng into rows of 8-bit RGB. Constructing a PngPicture reads the
 * header, checks the size, sets libpng's conversions and takes the metadata; nextRow() then gives
 * the pixels from top to bottom. Reading and decoding go through guarded(), which turns libpng's
 * jump out of an error into a C++ exception. ReadPngHeader works apart from all this and parses
 * the first bytes itself.
 */
#include "engine/pngpicture.h"

#include "engine/engineerror.h"
#include "engine/jpegmarkers.h"

#include <png.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// libpng's read and info structures, destroyed also when the picture's constructor throws.
struct PngStructs
{
    png_structp png = nullptr;
    png_infop info = nullptr;

    PngStructs() = default;
    PngStructs(const PngStructs &) = delete;
    PngStructs &operator=(const PngStructs &) = delete;
    ~PngStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

class PngPicture final : public ConvertedPicture
{
public:
    explicit PngPicture(std::FILE *file);

    int width() const override { return int(m_width); }
    int height() const override { return int(m_height); }
    const std::uint8_t *nextRow() override;

private:
    static void onError(png_structp png, png_const_charp message);
    static void onWarning(png_structp, png_const_charp) {}
    static png_voidp allocate(png_structp png, png_alloc_size_t size);
    static void release(png_structp, png_voidp data) { std::free(data); }
    static int onChunk(png_structp png, png_unknown_chunkp chunk);

    template<typename Calls>
    void guarded(Calls calls);
    [[noreturn]] void throwFailure();
    void readInfo();
    void setTransforms();
    void takeMetadata();
    void readWhole();

    std::FILE *m_file;
    PngStructs m_structs;
    // These refer into m_structs, which is declared first so that it exists when they are bound.
    png_structp &m_png = m_structs.png;
    png_infop &m_info = m_structs.info;
    char m_message[200] = {};
    png_uint_32 m_width = 0;
    png_uint_32 m_height = 0;
    bool m_alpha = false;
    bool m_interlaced = false;
    png_uint_32 m_next = 0;
    std::vector<std::uint8_t> m_decoded; // one row, or the whole of an interlaced picture
    std::vector<std::uint8_t> m_rgb;
};

// The one setjmp. libpng reports a fatal error through onError, which jumps back here; only
// libpng's C frames and the trivial step lie in between, so no destructor is skipped.
void runGuarded(png_structp png, void (*step)(void *), void *context, bool &failed)
{
    failed = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        step(context);
        return;
    }
    failed = true;
}

// Runs `calls` under runGuarded by passing its address as the context, and throws only after that
// has returned. Anything with a destructor must be made outside `calls`, since the jump out of
// libpng would skip it.
template<typename Calls>
void PngPicture::guarded(Calls calls)
{
    bool failed = false;
    runGuarded(
        m_png, [](void *context) { (*static_cast<Calls *>(context))(); }, &calls, failed);
    if (failed)
        throwFailure();
}

void PngPicture::throwFailure()
{
    // libpng reports a failed read and a file cut short with the same message, so the stream's
    // flags tell them apart before the text is looked at.
    if (std::ferror(m_file))
        throw EngineError(FailureReason::CannotRead,
                          QStringLiteral("The picture file cannot be read."));
    if (std::feof(m_file))
        throw EngineError(
            FailureReason::DamagedData,
            QStringLiteral("The PNG data end early (%1).").arg(QLatin1String(m_message)));
    if (std::strstr(m_message, "Insufficient memory") || std::strstr(m_message, "Out of memory"))
        throw std::bad_alloc();
    throw EngineError(FailureReason::DamagedData, QString::fromLatin1(m_message));
}

void PngPicture::onError(png_structp png, png_const_charp message)
{
    auto *self = static_cast<PngPicture *>(png_get_error_ptr(png));
    // Copies at most 199 characters; the last byte keeps its initial zero, so a longer message is
    // cut but still terminated.
    std::strncpy(self->m_message, message, sizeof self->m_message - 1);
    png_longjmp(png, 1);
}

// libpng's own allocations are rows, zlib's state and chunks up to the metadata cap; a chunk
// that claims a gigabyte in a file of a few bytes is refused here, before it is allocated.
png_voidp PngPicture::allocate(png_structp, png_alloc_size_t size)
{
    constexpr png_alloc_size_t kMaxLibraryAllocation = png_alloc_size_t{2} * kMaxMetadataBytes;
    return size > kMaxLibraryAllocation ? nullptr : std::malloc(size);
}

// An animation's control chunk stands before the first frame's data.
int PngPicture::onChunk(png_structp png, png_unknown_chunkp chunk)
{
    if (std::memcmp(chunk->name, "acTL", 4) == 0)
        static_cast<PngPicture *>(png_get_user_chunk_ptr(png))->setFirstFrameOnly();
    // A positive result tells libpng that the chunk has been dealt with.
    return 1;
}

PngPicture::PngPicture(std::FILE *file)
    : m_file(file)
{
    m_png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, this, onError, onWarning, this,
                                     allocate, release);
    if (!m_png)
        throw std::bad_alloc();
    m_info = png_create_info_struct(m_png);
    if (!m_info)
        throw std::bad_alloc();
    // The order matters: the size is checked before any row buffer is sized from the header, and
    // the transforms need the colour type that readInfo has read.
    readInfo();
    CheckConvertedSize(m_width, m_height);
    setTransforms();
    takeMetadata();
    m_rgb.resize(std::size_t{m_width} * 3);
}

void PngPicture::readInfo()
{
    static constexpr png_byte animation[] = "acTL";
    guarded([this] {
        // All of this must be set before png_read_info, which parses the chunks up to the first
        // image data with these limits and the chunk callback in force.
        png_init_io(m_png, m_file);
        // The pixel limits are the engine's own, checked once the header is read; a profile or
        // text chunk may not take more than the metadata cap.
        png_set_user_limits(m_png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_set_chunk_malloc_max(m_png, kMaxMetadataBytes);
        png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_ALWAYS, animation, 1);
        png_set_read_user_chunk_fn(m_png, this, onChunk);
        png_read_info(m_png, m_info);
        m_width = png_get_image_width(m_png, m_info);
        m_height = png_get_image_height(m_png, m_info);
    });
}

void PngPicture::setTransforms()
{
    guarded([this] {
        const png_byte type = png_get_color_type(m_png, m_info);
        // Found before png_set_expand, which turns tRNS into a full alpha channel. A palette
        // picture with tRNS has no alpha bit in its type but still comes out with 4 bytes a pixel.
        m_alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(m_png, m_info, PNG_INFO_tRNS);
        m_interlaced = png_get_interlace_type(m_png, m_info) != PNG_INTERLACE_NONE;
        png_set_expand(m_png);
        png_set_scale_16(m_png);
        png_set_gray_to_rgb(m_png);
        if (m_interlaced)
            png_set_interlace_handling(m_png);
        png_read_update_info(m_png, m_info);
    });
    // The row buffers are sized by this formula, so libpng would write past them if its rows were
    // longer. A picture 100 pixels wide must give 300 bytes, or 400 with alpha.
    if (png_get_rowbytes(m_png, m_info) != std::size_t{m_width} * (m_alpha ? 4 : 3))
        throw EngineError(FailureReason::DamagedData, QStringLiteral("Unexpected PNG row layout."));
}

void PngPicture::takeMetadata()
{
    // The pointers libpng gives belong to its info structure; QByteArray copies the bytes.
    // png_read_info stopped at the first image data, so only chunks standing before it are found.
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileBytes = 0;
    if (png_get_iCCP(m_png, m_info, &name, &compression, &profile, &profileBytes) != 0)
        setIccProfile(QByteArray(reinterpret_cast<const char *>(profile), qsizetype(profileBytes)));
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(m_png, m_info, &texts, &count);
    for (int i = 0; i < count; ++i)
        if (std::strcmp(texts[i].key, "XML:com.adobe.xmp") == 0)
            setXmp(QByteArray(texts[i].text, qsizetype(texts[i].itxt_length)));
    png_uint_32 exifBytes = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(m_png, m_info, &exifBytes, &exif) != 0)
        setExif(QByteArray(reinterpret_cast<const char *>(exif), qsizetype(exifBytes)));
}

void PngPicture::readWhole()
{
    const std::size_t rowBytes = std::size_t{m_width} * (m_alpha ? 4 : 3);
    m_decoded.resize(rowBytes * m_height);
    // Made outside guarded(), so that an error's jump does not skip the vector's destructor.
    std::vector<png_bytep> rows(m_height);
    for (png_uint_32 y = 0; y < m_height; ++y)
        rows[y] = m_decoded.data() + rowBytes * y;
    guarded([this, &rows] { png_read_image(m_png, rows.data()); });
}

const std::uint8_t *PngPicture::nextRow()
{
    const std::size_t rowBytes = std::size_t{m_width} * (m_alpha ? 4 : 3);
    const std::uint8_t *row = nullptr;
    if (m_interlaced) {
        // An empty buffer means that nothing has been decoded yet; later calls only step through
        // it by m_next, which must stay below the height.
        if (m_decoded.empty())
            readWhole();
        row = m_decoded.data() + rowBytes * m_next;
    } else {
        m_decoded.resize(rowBytes);
        guarded([this] { png_read_row(m_png, m_decoded.data(), nullptr); });
        row = m_decoded.data();
    }
    ++m_next;
    if (!m_alpha)
        return row;
    CompositeOnWhite(row, m_rgb.data(), int(m_width), false);
    return m_rgb.data();
}

} // namespace

std::unique_ptr<ConvertedPicture> OpenPng(std::FILE *file)
{
    return std::make_unique<PngPicture>(file);
}

bool ReadPngHeader(std::FILE *file, PngHeaderInfo &info)
{
    // The signature, then IHDR first: its length, name, width, height, depth, colour type,
    // compression, filter and interlace method.
    unsigned char bytes[29];
    // The first chunk's name is at 12, after 8 bytes of signature and 4 of length; width follows
    // at 16, height at 20, the interlace method at 28. The stream is left past the bytes read, so
    // a caller must go back before handing it to OpenPng.
    if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes || png_sig_cmp(bytes, 0, 8) != 0 ||
        std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return false;
    // Capped so that the int cannot turn negative: a field of 0xFFFFFFFF gives 2147483647, not -1.
    info.width = int(std::min<png_uint_32>(png_get_uint_32(bytes + 16), INT_MAX));
    info.height = int(std::min<png_uint_32>(png_get_uint_32(bytes + 20), INT_MAX));
    info.interlaced = bytes[28] != 0;
    return true;
}
