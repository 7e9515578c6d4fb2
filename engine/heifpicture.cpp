/*
 * Decodes the primary picture of a HEIF file through libheif and hands it out row by row as 8-bit
 * RGB, with transparency laid over white. The HeifPicture constructor does the work that can fail,
 * in a fixed order: parse the boxes, check the declared size, tighten the decoder's limit, copy
 * the metadata, decode. nextRow then only walks the decoded plane. ReadHeifHeader parses from a
 * stream instead and takes the size without decoding.
 */
#include "engine/heifpicture.h"

#include "engine/engineerror.h"
#include "engine/exifedit.h"
#include "engine/jpegcodec.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// libheif reports an exceeded limit under the same code as a failed allocation; only the subcode
// tells them apart.
[[noreturn]] void refuse(const heif_error &error)
{
    // A size beyond the limits is the file's fault, not the memory's.
    if (error.code == heif_error_Memory_allocation_error &&
        error.subcode != heif_suberror_Security_limit_exceeded)
        throw std::bad_alloc();
    throw EngineError(FailureReason::DamagedData, QString::fromUtf8(error.message));
}

void check(const heif_error &error)
{
    if (error.code != heif_error_Ok)
        refuse(error);
}

// Reads a stream's boxes as libheif asks for them, so that a header is read without the
// picture data it skips.
struct StreamReader
{
    // Borrowed: the stream must stay open as long as a HeifFile reads from it.
    std::FILE *file;
    qint64 size;

    static int64_t position(void *self) { return ftello(static_cast<StreamReader *>(self)->file); }
    // libheif expects 0 for success, and a short read counts as a failure.
    static int read(void *data, std::size_t size, void *self)
    {
        return std::fread(data, 1, size, static_cast<StreamReader *>(self)->file) == size ? 0 : 1;
    }
    static int seek(int64_t position, void *self)
    {
        return fseeko(static_cast<StreamReader *>(self)->file, off_t(position), SEEK_SET);
    }
    // The file is complete, so there is nothing to wait for. With 1000 bytes, a request for 1000
    // is reached and one for 1001 is beyond the end.
    static heif_reader_grow_status wait(int64_t size, void *self)
    {
        return size > static_cast<StreamReader *>(self)->size
                   ? heif_reader_grow_status_size_beyond_eof
                   : heif_reader_grow_status_size_reached;
    }
};

constexpr heif_reader kStreamReader{1, StreamReader::position, StreamReader::read,
                                    StreamReader::seek, StreamReader::wait};

// The file's boxes, read from `data` without a copy or from a stream, and its primary picture.
class HeifFile
{
public:
    // libheif reads the bytes in place, so `data` must outlive this object unchanged.
    explicit HeifFile(const QByteArray &data)
        : m_context(newContext(), heif_context_free)
    {
        check(heif_context_read_from_memory_without_copy(context(), data.constData(),
                                                         std::size_t(data.size()), nullptr));
        check(heif_context_get_primary_image_handle(context(), &m_handle));
    }
    // The context keeps a pointer to `stream`, which must therefore outlive this object.
    explicit HeifFile(StreamReader &stream)
        : m_context(newContext(), heif_context_free)
    {
        check(heif_context_read_from_reader(context(), &kStreamReader, &stream, nullptr));
        check(heif_context_get_primary_image_handle(context(), &m_handle));
    }
    // This body runs before the members are destroyed, so the handle goes before its context.
    ~HeifFile()
    {
        if (m_handle)
            heif_image_handle_release(m_handle);
    }
    HeifFile(const HeifFile &) = delete;
    HeifFile &operator=(const HeifFile &) = delete;

    heif_context *context() const { return m_context.get(); }
    heif_image_handle *handle() const { return m_handle; }

private:
    static heif_context *newContext()
    {
        heif_context *context = heif_context_alloc();
        if (!context)
            throw std::bad_alloc();
        // Set before any box is read, so the limit already holds during parsing.
        heif_context_set_maximum_image_size_limit(context, kMaxJpegSide);
        // The batch runs a picture a worker: the codec's own threads are enough.
        heif_context_set_max_decoding_threads(context, 0);
        return context;
    }

    // Freed also when a constructor throws, which runs no destructor of this class.
    std::unique_ptr<heif_context, void (*)(heif_context *)> m_context;
    heif_image_handle *m_handle = nullptr;
};

// Owns one decoded image. out() is meant for one decode into an empty object: a second would
// overwrite the pointer and leak the first image.
class HeifImage
{
public:
    HeifImage() = default;
    ~HeifImage()
    {
        if (m_image)
            heif_image_release(m_image);
    }
    HeifImage(const HeifImage &) = delete;
    HeifImage &operator=(const HeifImage &) = delete;

    heif_image **out() { return &m_image; }
    heif_image *get() const { return m_image; }

private:
    heif_image *m_image = nullptr;
};

class DecodingOptions
{
public:
    DecodingOptions()
        : m_options(heif_decoding_options_alloc())
    {
        if (!m_options)
            throw std::bad_alloc();
        // Deeper pictures, such as 10-bit ones, come out at 8 bits a channel, which the byte rows
        // of nextRow rely on.
        m_options->convert_hdr_to_8bit = 1;
    }
    ~DecodingOptions() { heif_decoding_options_free(m_options); }
    DecodingOptions(const DecodingOptions &) = delete;
    DecodingOptions &operator=(const DecodingOptions &) = delete;

    const heif_decoding_options *get() const { return m_options; }

private:
    heif_decoding_options *m_options;
};

class HeifPicture final : public ConvertedPicture
{
public:
    explicit HeifPicture(QByteArray data);

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    const std::uint8_t *nextRow() override;

private:
    void takeMetadata(heif_image_handle *handle);
    void decode(heif_image_handle *handle);

    QByteArray m_data;
    int m_width = 0;
    int m_height = 0;
    bool m_alpha = false;
    bool m_premultiplied = false;
    HeifImage m_image;
    // Points into m_image, so it is valid only while that image lives.
    const std::uint8_t *m_plane = nullptr;
    // Bytes from one row's start to the next, padding included.
    int m_stride = 0;
    int m_next = 0;
    std::vector<std::uint8_t> m_rgb;
};

// A 4000 by 3000 picture gets a limit of 4256. Going by the longer side keeps the picture within
// it when turned by a quarter.
constexpr int kCodecPadding = 256;

HeifPicture::HeifPicture(QByteArray data)
    : m_data(std::move(data))
{
    const HeifFile file(m_data);
    heif_image_handle *handle = file.handle();
    m_width = heif_image_handle_get_width(handle);
    m_height = heif_image_handle_get_height(handle);
    // Comes before the limit and the decoding, which both work from these sizes.
    CheckConvertedSize(m_width, m_height);
    // Nothing the decoder makes on the way (an overlay's canvas, a grid) may be larger than the
    // picture declares, but for a codec's padding to whole blocks (up to 128 pixels) and a turn
    // of a quarter: the memory budget went by that size, and a hostile file of a kilobyte made
    // the decoder take 2.4 GB for a canvas its overlay claimed.
    heif_context_set_maximum_image_size_limit(file.context(),
                                              std::max(m_width, m_height) + kCodecPadding);
    if (heif_context_get_number_of_top_level_images(file.context()) > 1)
        setFirstFrameOnly();
    takeMetadata(handle);
    decode(handle);
    m_rgb.resize(std::size_t(m_width) * 3);
}

// Metadata is optional: a block that cannot be fetched is left out and the picture still decodes,
// whereas a failure in decode() throws.
void HeifPicture::takeMetadata(heif_image_handle *handle)
{
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) == 1) {
        QByteArray exif(qsizetype(heif_image_handle_get_metadata_size(handle, id)), '\0');
        // The block starts with the offset of the TIFF header after its own four bytes.
        if (exif.size() > 4 &&
            heif_image_handle_get_metadata(handle, id, exif.data()).code == heif_error_Ok) {
            const auto *bytes = reinterpret_cast<const unsigned char *>(exif.constData());
            // A big-endian number. Bytes 0, 0, 0, 6 give 6, so the TIFF header starts at byte 10
            // of the block, after "Exif" and two zero bytes. The first byte is widened to unsigned
            // because a shift by 24 could reach the sign bit of an int.
            const quint32 skip =
                quint32(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
            // The size is known to be over 4 here, so the subtraction cannot wrap; an offset at or
            // past the end drops the Exif data.
            if (skip < quint32(exif.size() - 4)) {
                // libheif applies the file's rotation and mirroring while decoding, so the
                // orientation becomes 1, upright, or viewers would turn the picture again.
                setExif(ExifWithOrientation(exif.mid(4 + qsizetype(skip)), 1));
            }
        }
    }
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    // These two types hold an ICC profile as bytes; the nclx type holds only colour parameters and
    // is passed over.
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        QByteArray profile(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), '\0');
        if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code == heif_error_Ok)
            setIccProfile(profile);
    }
}

void HeifPicture::decode(heif_image_handle *handle)
{
    m_alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    // Premultiplied colours are already scaled by their alpha, and compositing must not scale them
    // again.
    m_premultiplied = m_alpha && heif_image_handle_is_premultiplied_alpha(handle) != 0;
    const DecodingOptions options;
    // An interleaved layout puts all channels into one plane, so one pointer and one stride serve
    // every row.
    check(heif_decode_image(handle, m_image.out(), heif_colorspace_RGB,
                            m_alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                            options.get()));
    // Rows are handed out by the declared size; a smaller image would make nextRow read past its
    // plane.
    if (heif_image_get_width(m_image.get(), heif_channel_interleaved) != m_width ||
        heif_image_get_height(m_image.get(), heif_channel_interleaved) != m_height)
        throw EngineError(FailureReason::DamagedData,
                          QStringLiteral("The HEIF picture decodes to another size."));
    m_plane = heif_image_get_plane_readonly(m_image.get(), heif_channel_interleaved, &m_stride);
    // A row of 1000 pixels needs at least 4000 bytes with alpha, 3000 without.
    if (!m_plane || m_stride < m_width * (m_alpha ? 4 : 3))
        throw EngineError(FailureReason::DamagedData,
                          QStringLiteral("The HEIF picture could not be decoded."));
}

// Call it at most height() times, as the row counter is not checked. With alpha each call
// overwrites the row returned before; without, the pointer leads straight into the decoded image.
const std::uint8_t *HeifPicture::nextRow()
{
    // Multiplied as size_t: a stride of 120,000 at row 20,000 is 2,400,000,000, more than an int
    // holds.
    const std::uint8_t *row = m_plane + std::size_t(m_stride) * std::size_t(m_next++);
    if (!m_alpha)
        return row;
    CompositeOnWhite(row, m_rgb.data(), m_width, m_premultiplied);
    return m_rgb.data();
}

} // namespace

std::unique_ptr<ConvertedPicture> OpenHeif(QByteArray data)
{
    return std::make_unique<HeifPicture>(std::move(data));
}

// Any exception, a failed allocation included, becomes false, and width and height then keep their
// former values.
bool ReadHeifHeader(std::FILE *file, qint64 fileBytes, int &width, int &height)
{
    try {
        StreamReader stream{file, fileBytes};
        const HeifFile heif(stream);
        width = heif_image_handle_get_width(heif.handle());
        height = heif_image_handle_get_height(heif.handle());
        return true;
    } catch (...) {
        return false;
    }
}
