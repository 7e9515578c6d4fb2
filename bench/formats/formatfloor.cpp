// The floor of a converted picture: the decoding library's own decode, straight to RGB rows,
// into the engine's JPEG encoder (quality 80), written to NAME.jpg beside each file named.
//
//   bench_formatfloor FILE...      (.png or .heic)
//
// Prints nothing; exits 1 when any file failed.

#include "engine/bytesink.h"
#include "engine/jpegcodec.h"

#include <libheif/heif.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Passes the encoder's output on to a C stream. A short write becomes an exception, since Write
// has no return value to report it with.
class FileSink final : public ByteSink
{
public:
    explicit FileSink(std::FILE *file)
        : m_file(file)
    {}
    void Write(const void *data, std::size_t size) override
    {
        if (std::fwrite(data, 1, size, m_file) != size)
            throw std::runtime_error("write failed");
    }

private:
    // Borrowed: main opens the stream and closes it after the conversion, so the sink must not
    // outlive that call.
    std::FILE *m_file;
};

std::string jpegName(const std::string &path)
{
    // Cuts at the last dot, so "a.b.png" becomes "a.b.jpg". Without a dot rfind gives npos, substr
    // keeps the whole name and ".jpg" is appended.
    return path.substr(0, path.rfind('.')) + ".jpg";
}

// libpng's plain row reading of an RGB picture, without interlacing.
bool png(const std::string &path, std::FILE *out)
{
    std::FILE *in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(reader);
    // With no error handler given above, libpng reports a fatal error by jumping back to this
    // point, where setjmp then returns non-zero. This must be set before the first call that reads
    // from the file.
    if (setjmp(png_jmpbuf(reader))) {
        png_destroy_read_struct(&reader, &info, nullptr);
        std::fclose(in);
        return false;
    }
    png_init_io(reader, in);
    png_read_info(reader, info);
    const int width = int(png_get_image_width(reader, info));
    const int height = int(png_get_image_height(reader, info));
    // No transformations are requested, so rows arrive as the file stores them. The encoder gets
    // them unchanged, which fits 8-bit RGB only: 1920 pixels make 5760 bytes.
    std::vector<std::uint8_t> row(png_get_rowbytes(reader, info));
    FileSink sink(out);
    JpegEncoder encoder;
    // Quality 80, not progressive, and no metadata segments, the same settings as in heic, so that
    // the two formats can be compared.
    encoder.start(sink, {width, height, 80, false, false}, {});
    for (int y = 0; y < height; ++y) {
        png_read_row(reader, row.data(), nullptr);
        encoder.writeRow(row.data());
    }
    encoder.finish();
    png_destroy_read_struct(&reader, &info, nullptr);
    std::fclose(in);
    return true;
}

bool heic(const std::string &path, std::FILE *out)
{
    heif_context *context = heif_context_alloc();
    heif_image_handle *handle = nullptr;
    heif_image *image = nullptr;
    // The chain stops at the first step that fails, so each call can rely on the object made by
    // the one before it; what was not reached stays null.
    bool ok =
        heif_context_read_from_file(context, path.c_str(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
                .code == heif_error_Ok;
    if (ok) {
        int stride = 0;
        const std::uint8_t *plane =
            heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        const int width = heif_image_get_width(image, heif_channel_interleaved);
        const int height = heif_image_get_height(image, heif_channel_interleaved);
        FileSink sink(out);
        JpegEncoder encoder;
        encoder.start(sink, {width, height, 80, false, false}, {});
        // Rows are found by the stride, not by width * 3, because libheif may pad them. The cast
        // widens the product before it could overflow an int.
        for (int y = 0; y < height; ++y)
            encoder.writeRow(plane + std::size_t(stride) * y);
        encoder.finish();
    }
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        std::FILE *out = std::fopen(jpegName(path).c_str(), "wb");
        // The length test keeps size() - 4 from wrapping around on a short name. The match is
        // case-sensitive, and any other name goes to the HEIF decoder.
        const bool isPng = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
        const bool ok = out && (isPng ? png(path, out) : heic(path, out));
        if (out)
            std::fclose(out);
        failed += ok ? 0 : 1;
    }
    return failed == 0 ? 0 : 1;
}
