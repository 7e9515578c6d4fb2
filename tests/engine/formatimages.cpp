/*
 * Builds pictures for format tests in memory: PNG, WebP, TIFF and HEIC files made from an Rgba,
 * plus hand-written Exif and ICC blocks and files whose headers claim a given size. Pattern gives
 * the pixels and an encoder turns them into a QByteArray. EncodePng and EncodeTiff first reduce
 * the caller's picture to what the chosen kind can store, so afterwards it holds the pixels to
 * expect from a decoder. The WebP and HEIC encoders leave the picture as it is, so a lossy result
 * is only close to it. A library failure that is checked for ends in a std::runtime_error.
 */
#include "tests/engine/formatimages.h"

#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <QFile>
#include <QTemporaryFile>

#include <stdexcept>

namespace formatimages {

namespace {

void fail(const char *what)
{
    throw std::runtime_error(what);
}

// Writes the lowest `bytes` bytes, highest first: 0x0112 in two bytes gives 01 12. Higher bits are
// dropped.
void appendBigEndian(QByteArray &out, quint32 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// The picture's colours brought to 16 palette entries (4 levels of red and green); with
// `transparent`, entry i has alpha 17 * i.
void reduceToPalette(Rgba &picture, bool transparent, std::vector<std::uint8_t> &indices)
{
    indices.resize(std::size_t(picture.width) * picture.height);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        std::uint8_t *p = &picture.pixels[i * 4];
        // The top two bits of red and green form the index; blue is ignored. Red 200 and green 100
        // give 3 << 2 | 1 = 13, which comes back as red 255, green 85, blue 0 and, when
        // transparent, alpha 221. setPalette and the TIFF colour map repeat this formula and must
        // change with it.
        const int index = (p[0] >> 6) << 2 | (p[1] >> 6);
        indices[i] = std::uint8_t(index);
        p[0] = std::uint8_t((index >> 2) * 85);
        p[1] = std::uint8_t((index & 3) * 85);
        p[2] = 0;
        p[3] = transparent ? std::uint8_t(17 * index) : 255;
    }
}

void toGrey(Rgba &picture, bool keepAlpha)
{
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        // Grey is the green channel, not a weighted sum. pngRows and writeTiffPage read the grey
        // sample from channel 1, which stays unchanged here.
        picture.pixels[i] = picture.pixels[i + 2] = picture.pixels[i + 1];
        if (!keepAlpha)
            picture.pixels[i + 3] = 255;
    }
}

void dropAlpha(Rgba &picture)
{
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4)
        picture.pixels[i] = 255;
}

void writeToArray(png_structp png, png_bytep data, png_size_t size)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))
        ->append(reinterpret_cast<char *>(data), qsizetype(size));
}

int channelsOf(PngKind kind)
{
    switch (kind) {
    case PngKind::Grey:
    case PngKind::Palette:
    case PngKind::PaletteTransparent:
        return 1;
    case PngKind::GreyAlpha:
        return 2;
    case PngKind::Rgb:
        return 3;
    case PngKind::Rgba:
        return 4;
    }
    return 3;
}

int pngColourType(PngKind kind)
{
    switch (kind) {
    case PngKind::Grey:
        return PNG_COLOR_TYPE_GRAY;
    case PngKind::GreyAlpha:
        return PNG_COLOR_TYPE_GRAY_ALPHA;
    // Transparency does not change the colour type; it comes with the tRNS chunk from setPalette.
    case PngKind::Palette:
    case PngKind::PaletteTransparent:
        return PNG_COLOR_TYPE_PALETTE;
    case PngKind::Rgb:
        return PNG_COLOR_TYPE_RGB;
    case PngKind::Rgba:
        return PNG_COLOR_TYPE_RGB_ALPHA;
    }
    return PNG_COLOR_TYPE_RGB;
}

// The stored samples of a PNG row: the channels the kind keeps, 16-bit as v * 257.
std::vector<std::uint8_t> pngRows(const Rgba &picture, const std::vector<std::uint8_t> &indices,
                                  PngKind kind, int bitDepth)
{
    const int channels = channelsOf(kind);
    static constexpr int greyAlpha[] = {1, 3};
    static constexpr int rgba[] = {0, 1, 2, 3};
    const int *order = kind == PngKind::GreyAlpha || kind == PngKind::Grey ? greyAlpha : rgba;
    const int bytes = bitDepth / 8;
    std::vector<std::uint8_t> rows;
    for (int i = 0; i < picture.width * picture.height; ++i) {
        for (int c = 0; c < channels; ++c) {
            const std::uint8_t v = indices.empty() ? picture.pixels[std::size_t(i) * 4 + order[c]]
                                                   : indices[std::size_t(i)];
            // A 16-bit sample is the same byte twice, so byte order does not matter: 0x80 becomes
            // 0x8080, which is 128 * 257 = 32896. A depth below 8 would yield no bytes at all.
            for (int b = 0; b < bytes; ++b)
                rows.push_back(v);
        }
    }
    return rows;
}

void setPalette(png_structp png, png_infop info, bool transparent)
{
    // Has to give the colours and alphas that reduceToPalette wrote into the picture, or the
    // decoded file would differ from it.
    png_color colours[16];
    png_byte alpha[16];
    for (int i = 0; i < 16; ++i) {
        colours[i] = {png_byte((i >> 2) * 85), png_byte((i & 3) * 85), 0};
        alpha[i] = png_byte(17 * i);
    }
    png_set_PLTE(png, info, colours, 16);
    if (transparent)
        png_set_tRNS(png, info, alpha, 16, nullptr);
}

} // namespace

QColor Rgba::onWhite(int x, int y) const
{
    const std::uint8_t *p = &pixels[(std::size_t(y) * width + x) * 4];
    // Blends over white; adding 127 before the division rounds to the nearest value. A colour of
    // 100 with alpha 128 gives (12800 + 32385 + 127) / 255 = 177.
    const auto composite = [a = int(p[3])](int c) {
        return (c * a + 255 * (255 - a) + 127) / 255;
    };
    return QColor(composite(p[0]), composite(p[1]), composite(p[2]));
}

Rgba Pattern(int width, int height, bool alpha)
{
    Rgba picture{std::vector<std::uint8_t>(std::size_t(width) * height * 4), width, height};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t *p = &picture.pixels[(std::size_t(y) * width + x) * 4];
            // Red rises from 0 to 255 across the width: 0, 85, 170, 255 at width 4. The lower
            // limit of 1 keeps a picture one pixel wide or high from dividing by zero.
            p[0] = std::uint8_t(x * 255 / std::max(1, width - 1));
            p[1] = std::uint8_t(y * 255 / std::max(1, height - 1));
            p[2] = std::uint8_t(255 - (x + y) * 255 / std::max(1, width + height - 2));
            p[3] = alpha ? std::uint8_t(x * 255 / std::max(1, width - 1)) : 255;
        }
    }
    return picture;
}

QByteArray EncodePng(Rgba &picture, const PngOptions &options)
{
    std::vector<std::uint8_t> indices;
    const PngKind kind = options.kind;
    if (kind == PngKind::Palette || kind == PngKind::PaletteTransparent)
        reduceToPalette(picture, kind == PngKind::PaletteTransparent, indices);
    if (kind == PngKind::Grey || kind == PngKind::GreyAlpha)
        toGrey(picture, kind == PngKind::GreyAlpha);
    if (kind == PngKind::Rgb)
        dropAlpha(picture);
    const std::vector<std::uint8_t> samples = pngRows(picture, indices, kind, options.bitDepth);
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so this has to stand before the calls that
    // write. The jump returns nonzero, and the structures are freed before the exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fail("libpng refused to write");
    }
    png_set_write_fn(png, &out, writeToArray, nullptr);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height),
                 options.bitDepth, pngColourType(kind),
                 options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Indices are filled for the palette kinds alone. Palette, profile and Exif have to be set
    // before png_write_info, which writes them out.
    if (!indices.empty())
        setPalette(png, info, kind == PngKind::PaletteTransparent);
    if (!options.icc.isEmpty())
        png_set_iCCP(png, info, "test", 0, reinterpret_cast<png_const_bytep>(options.icc.data()),
                     png_uint_32(options.icc.size()));
    if (!options.exif.isEmpty())
        png_set_eXIf_1(png, info, png_uint_32(options.exif.size()),
                       reinterpret_cast<png_bytep>(const_cast<char *>(options.exif.data())));
    png_write_info(png, info);
    // Stands between the header chunks and the image data, where acTL belongs. No further frame is
    // added, so the file only announces an animation.
    if (options.animationChunk) {
        const png_byte control[8] = {0, 0, 0, 2, 0, 0, 0, 0}; // two frames, played forever
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("acTL"), control, sizeof control);
    }
    const std::size_t stride = samples.size() / std::size_t(picture.height);
    std::vector<png_bytep> rows(std::size_t(picture.height));
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = const_cast<png_bytep>(samples.data() + stride * y);
    // Takes all rows at once, because with Adam7 libpng goes over them several times.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

QByteArray EncodeWebP(const Rgba &picture, const WebPOptions &options)
{
    std::uint8_t *data = nullptr;
    const int stride = picture.width * 4;
    // Both calls allocate the output themselves and return 0 on failure; WebPFree releases it once
    // it is copied. The lossless one may still change the colours under fully transparent pixels.
    const std::size_t size = options.lossless
                                 ? WebPEncodeLosslessRGBA(picture.pixels.data(), picture.width,
                                                          picture.height, stride, &data)
                                 : WebPEncodeRGBA(picture.pixels.data(), picture.width,
                                                  picture.height, stride, 95, &data);
    if (size == 0)
        fail("libwebp refused to encode");
    QByteArray plain(reinterpret_cast<const char *>(data), qsizetype(size));
    WebPFree(data);
    // Without metadata the simple file is complete. Otherwise it is loaded into a mux and put
    // together again with the added chunks.
    if (options.icc.isEmpty() && options.exif.isEmpty())
        return plain;
    const WebPData image{reinterpret_cast<const uint8_t *>(plain.constData()),
                         std::size_t(plain.size())};
    WebPMux *mux = WebPMuxCreate(&image, 1);
    const WebPData icc{reinterpret_cast<const uint8_t *>(options.icc.constData()),
                       std::size_t(options.icc.size())};
    const WebPData exif{reinterpret_cast<const uint8_t *>(options.exif.constData()),
                        std::size_t(options.exif.size())};
    if (!options.icc.isEmpty())
        WebPMuxSetChunk(mux, "ICCP", &icc, 1);
    if (!options.exif.isEmpty())
        WebPMuxSetChunk(mux, "EXIF", &exif, 1);
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK)
        fail("libwebpmux refused to assemble");
    QByteArray out(reinterpret_cast<const char *>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return out;
}

QByteArray EncodeAnimatedWebP(const Rgba &first, const Rgba &second)
{
    WebPAnimEncoderOptions animOptions;
    WebPAnimEncoderOptionsInit(&animOptions);
    WebPAnimEncoder *encoder = WebPAnimEncoderNew(first.width, first.height, &animOptions);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    // Milliseconds: the frames start at 0 and 100, and the closing call at 200 gives the second
    // one its length.
    int timestamp = 0;
    for (const Rgba *frame : {&first, &second}) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        // Set before the import, so that it fills the ARGB buffer that lossless coding works on.
        // Width and height have to be known by then as well.
        picture.use_argb = 1;
        picture.width = frame->width;
        picture.height = frame->height;
        WebPPictureImportRGBA(&picture, frame->pixels.data(), frame->width * 4);
        if (!WebPAnimEncoderAdd(encoder, &picture, timestamp, &config))
            fail("libwebp refused a frame");
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData assembled;
    WebPDataInit(&assembled);
    if (!WebPAnimEncoderAssemble(encoder, &assembled))
        fail("libwebp refused to assemble the animation");
    QByteArray out(reinterpret_cast<const char *>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    WebPAnimEncoderDelete(encoder);
    return out;
}

namespace {

// Sets the tags of the current directory and writes its pixels; the caller ends the page with
// TIFFWriteDirectory. With a palette, the samples and bits of the options give way to one 8-bit
// index.
void writeTiffPage(TIFF *tiff, const Rgba &picture, const std::vector<std::uint8_t> &indices,
                   const TiffOptions &options)
{
    const int samples = options.palette ? 1 : options.samples;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(picture.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(picture.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(options.palette ? 8 : options.bits));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(options.orientation));
    const uint16_t photometric = options.palette       ? PHOTOMETRIC_PALETTE
                                 : options.samples < 3 ? PHOTOMETRIC_MINISBLACK
                                                       : PHOTOMETRIC_RGB;
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    // The second or fourth sample needs a declared meaning: alpha that is not multiplied into the
    // colours.
    if (!options.palette && (options.samples == 2 || options.samples == 4)) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (options.palette) {
        // Eight-bit indices need a map of 256 entries, though only the first 16 are used.
        // Multiplying by 257 spreads 0 to 255 over 0 to 65535: index 13 has red 65535 and green
        // 21845.
        std::vector<uint16_t> red(256), green(256), blue(256);
        for (int i = 0; i < 16; ++i) {
            red[std::size_t(i)] = uint16_t((i >> 2) * 85 * 257);
            green[std::size_t(i)] = uint16_t((i & 3) * 85 * 257);
        }
        TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    if (!options.icc.isEmpty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(options.icc.size()), options.icc.data());
    // Row samples - 1 lists the channels to store, so two samples take green and alpha.
    static constexpr int order[4][4] = {{1}, {1, 3}, {0, 1, 2}, {0, 1, 2, 3}};
    const int bytes = options.palette ? 1 : options.bits / 8;
    std::vector<std::uint8_t> all;
    for (int i = 0; i < picture.width * picture.height; ++i)
        for (int c = 0; c < samples; ++c)
            for (int b = 0; b < bytes; ++b)
                all.push_back(options.palette
                                  ? indices[std::size_t(i)]
                                  : picture.pixels[std::size_t(i) * 4 + order[samples - 1][c]]);
    const std::size_t rowBytes = all.size() / std::size_t(picture.height);
    if (options.tile > 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(options.tile));
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(options.tile));
        const std::size_t pixelBytes = rowBytes / std::size_t(picture.width);
        std::vector<std::uint8_t> tile(std::size_t(TIFFTileSize(tiff)));
        for (int ty = 0; ty < picture.height; ty += options.tile) {
            for (int tx = 0; tx < picture.width; tx += options.tile) {
                // Tiles have their full size even at the edges. With 40 x 30 pixels and tiles of
                // 16, the last one starts at 32, 16 and holds 8 x 14 pixels; zeros fill the rest,
                // in place of what the tile before left there.
                std::fill(tile.begin(), tile.end(), 0);
                for (int y = ty; y < std::min(picture.height, ty + options.tile); ++y)
                    for (int x = tx; x < std::min(picture.width, tx + options.tile); ++x)
                        std::memcpy(
                            &tile[(std::size_t(y - ty) * options.tile + (x - tx)) * pixelBytes],
                            &all[std::size_t(y) * rowBytes + std::size_t(x) * pixelBytes],
                            pixelBytes);
                TIFFWriteTile(tiff, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0);
            }
        }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                     uint32_t(options.rowsPerStrip > 0 ? options.rowsPerStrip : picture.height));
        for (int y = 0; y < picture.height; ++y)
            TIFFWriteScanline(tiff, &all[std::size_t(y) * rowBytes], uint32_t(y), 0);
    }
}

} // namespace

QByteArray EncodeTiff(Rgba &picture, const TiffOptions &options)
{
    std::vector<std::uint8_t> indices;
    if (options.palette)
        reduceToPalette(picture, false, indices);
    else if (options.samples < 3)
        toGrey(picture, options.samples == 2);
    // One and three samples store no alpha, so the picture must become opaque to match the file.
    if (!options.palette && options.samples != 2 && options.samples != 4)
        dropAlpha(picture);
    // libtiff writes to the file by name while this object keeps it open and removes it at the
    // end.
    QTemporaryFile file;
    if (!file.open())
        fail("no temporary file");
    TIFF *tiff = TIFFOpen(QFile::encodeName(file.fileName()).constData(), "w");
    if (!tiff)
        fail("libtiff refused to open");
    for (int page = 0; page < options.pages; ++page) {
        writeTiffPage(tiff, picture, indices, options);
        TIFFWriteDirectory(tiff);
    }
    // Closing writes out what libtiff still holds, so it comes before the reading, which goes
    // through the other handle.
    TIFFClose(tiff);
    file.seek(0);
    return file.readAll();
}

namespace {

heif_error appendToArray(heif_context *, const void *data, size_t size, void *out)
{
    static_cast<QByteArray *>(out)->append(static_cast<const char *>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

QByteArray EncodeHeic(const Rgba &picture, const HeifOptions &options)
{
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code)
        fail("no HEVC encoder");
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_image *image = nullptr;
    heif_image_create(picture.width, picture.height, heif_colorspace_RGB,
                      options.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                      &image);
    heif_image_add_plane(image, heif_channel_interleaved, picture.width, picture.height, 8);
    int stride = 0;
    std::uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const int channels = options.alpha ? 4 : 3;
    // Copied by pixel, because the plane's rows may be padded to `stride` bytes and because
    // without alpha only the first three of the four bytes are wanted.
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            std::memcpy(plane + std::size_t(y) * stride + std::size_t(x) * channels,
                        &picture.pixels[(std::size_t(y) * picture.width + x) * 4],
                        std::size_t(channels));
    heif_image_handle *handle = nullptr;
    if (heif_context_encode_image(context, image, encoder, nullptr, &handle).code)
        fail("libheif refused to encode");
    if (!options.exif.isEmpty())
        heif_context_add_exif_metadata(context, handle, options.exif.constData(),
                                       int(options.exif.size()));
    QByteArray out;
    heif_writer writer{1, appendToArray};
    heif_context_write(context, &writer, &out);
    heif_image_handle_release(handle);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return out;
}

QByteArray ExifWithOrientation(int orientation)
{
    // The length is given because the literal holds a zero byte. The offset 8 that follows puts
    // the directory right behind the header, and 2 is its number of entries, which stand in rising
    // tag order.
    QByteArray tiff("MM\0*", 4);
    appendBigEndian(tiff, 8, 4);
    appendBigEndian(tiff, 2, 2);
    // Make: ASCII, 8 bytes, after the IFD (8 + 2 + 2 * 12 + 4 = 38).
    appendBigEndian(tiff, 0x010F, 2);
    appendBigEndian(tiff, 2, 2);
    appendBigEndian(tiff, 8, 4);
    appendBigEndian(tiff, 38, 4);
    appendBigEndian(tiff, 0x0112, 2);
    appendBigEndian(tiff, 3, 2);
    appendBigEndian(tiff, 1, 4);
    // A 16-bit value sits in the first two bytes of the four-byte field, so in big-endian order it
    // is shifted up: 6 is written as 00 06 00 00.
    appendBigEndian(tiff, quint32(orientation) << 16, 4);
    appendBigEndian(tiff, 0, 4);
    tiff.append("Corvane", 8);
    return tiff;
}

// Reads either byte order and returns 0 when the data is too short or has no orientation entry.
int OrientationOf(const QByteArray &tiffData)
{
    const bool little = tiffData.startsWith("II");
    const auto get = [&](qsizetype at, int bytes) {
        quint32 value = 0;
        for (int i = 0; i < bytes; ++i) {
            const quint32 byte = static_cast<unsigned char>(tiffData.at(at + i));
            value |= little ? byte << (8 * i) : byte << (8 * (bytes - 1 - i));
        }
        return value;
    };
    if (tiffData.size() < 8)
        return 0;
    const qsizetype ifd = get(4, 4);
    if (ifd + 2 > tiffData.size())
        return 0;
    const quint32 count = get(ifd, 2);
    // The count comes from the data, so an entry is read only if its 12 bytes lie within it. The
    // tag is at offset 0 of the entry and the value at offset 8.
    for (quint32 i = 0; i < count && ifd + 2 + (i + 1) * 12 <= tiffData.size(); ++i)
        if (get(ifd + 2 + i * 12, 2) == 0x0112)
            return int(get(ifd + 2 + i * 12 + 8, 2));
    return 0;
}

// `bytes` has to cover the 128-byte header and the tag count, and `colourSpace` has to have four
// characters, padded with a space if need be.
QByteArray IccProfile(const char *colourSpace, int bytes)
{
    // Bytes that do not compress: libpng skips an iCCP chunk shorter than 92 bytes.
    QByteArray profile(bytes, '\0');
    // Begins after the header and the four bytes of the tag count, which stay zero.
    for (int i = 132; i < bytes; ++i)
        profile[i] = char((i * 7919) >> 3);
    QByteArray size;
    appendBigEndian(size, quint32(bytes), 4);
    profile.replace(0, 4, size);
    profile.replace(8, 4, QByteArray("\x02\x10\0\0", 4));
    profile.replace(12, 4, "mntr");
    profile.replace(16, 4, QByteArray(colourSpace, 4));
    profile.replace(20, 4, "XYZ ");
    profile.replace(36, 4, "acsp");
    // The D50 illuminant libpng checks for; no tags after the header.
    profile.replace(68, 12, QByteArray("\0\0\xF6\xD6\0\x01\0\0\0\0\xD3\x2D", 12));
    return profile;
}

} // namespace formatimages

namespace formatimages {

// Changes the claimed size and leaves the pixel data alone. Counts on IHDR being the first chunk:
// 8 bytes of signature, 4 of length and 4 of name put the width at 16 and the height at 20.
QByteArray PatchPngSize(const QByteArray &png, quint32 width, quint32 height)
{
    QByteArray patched = png;
    QByteArray size;
    appendBigEndian(size, width, 4);
    appendBigEndian(size, height, 4);
    patched.replace(16, 8, size);
    // The CRC covers the chunk's name and data: bytes 12 to 29.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(patched.constData() + 12), 17);
    QByteArray crcBytes;
    appendBigEndian(crcBytes, quint32(crc), 4);
    // With the old CRC a reader could stop at the checksum before it looks at the size.
    patched.replace(29, 4, crcBytes);
    return patched;
}

// The header and a directory of nine entries take 8 + 2 + 9 * 12 + 4 = 122 bytes, and zeros fill
// the file up to 300. The one strip, 100 bytes at offset 200, thus lies within the file whatever
// size is claimed.
QByteArray TiffClaimingSize(quint32 width, quint32 height)
{
    QByteArray tiff("II*\0", 4);
    const auto little = [&tiff](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            tiff.append(char((value >> (8 * i)) & 0xFF));
    };
    little(8, 4);
    const quint16 tags[][3] = {
        {256, 4, 0}, {257, 4, 1}, {258, 3, 8}, {259, 3, 1}, {262, 3, 2},
        {273, 4, 0}, {277, 3, 3}, {278, 4, 1}, {279, 4, 0},
    };
    little(quint32(std::size(tags)), 2);
    for (const auto &tag : tags) {
        little(tag[0], 2);
        little(tag[1], 2);
        little(1, 4);
        const quint32 value = tag[0] == 256   ? width
                              : tag[0] == 257 ? height
                              : tag[0] == 273 ? 200
                              : tag[0] == 279 ? 100
                                              : tag[2];
        // In little-endian order a 16-bit value written as four bytes already has its two bytes in
        // front, so no shift is needed as in ExifWithOrientation.
        little(value, 4);
    }
    little(0, 4);
    tiff.append(QByteArray(300 - tiff.size(), '\0'));
    return tiff;
}

} // namespace formatimages
