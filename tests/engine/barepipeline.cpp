/*
 * Recompresses a JPEG with plain libjpeg calls, row by row, so the program's own buffers hold only
 * single rows. BareRecompress opens the files and sets the point to which errors return, run takes
 * both codecs through their required order of calls, and streamRows picks the nearest source
 * pixels when the size changes. A fatal libjpeg error leaves by longjmp, so everything with a
 * destructor lives in BareRecompress, above the frames being skipped.
 */
#include "barepipeline.h"

#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// pub must stay the first member: libjpeg knows only its address, and jumpOut casts that address
// back to Errors.
struct Errors
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg does not expect error_exit to return, so this goes straight to the setjmp in
// BareRecompress.
[[noreturn]] void jumpOut(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<Errors *>(cinfo->err)->jump, 1);
}

void ignore(j_common_ptr, int) {}

struct Files
{
    std::FILE *in = nullptr;
    std::FILE *out = nullptr;
    ~Files()
    {
        if (in)
            std::fclose(in);
        if (out)
            std::fclose(out);
    }
};

void setUpDecoder(jpeg_decompress_struct &d)
{
    d.dct_method = JDCT_FLOAT;
    d.do_fancy_upsampling = TRUE;
    d.do_block_smoothing = TRUE;
    d.out_color_space = JCS_RGB;
}

void setUpEncoder(jpeg_compress_struct &c, int width, int height, int quality, bool progressive)
{
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, and overwrites the parameters that are set below it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, static_cast<std::uint8_t>(quality), TRUE);
    c.dct_method = JDCT_FLOAT;
    c.density_unit = 0;
    c.X_density = 1;
    c.Y_density = 1;
    if (progressive)
        jpeg_simple_progression(&c);
}

// The row loop; every object it needs lives in the caller, so a jump out of libjpeg skips no
// destructor.
void streamRows(jpeg_decompress_struct &d, jpeg_compress_struct &c, std::vector<int> &columns,
                std::vector<std::uint8_t> &sourceRow, std::vector<std::uint8_t> &canvasRow)
{
    const int width = static_cast<int>(c.image_width);
    const int height = static_cast<int>(c.image_height);
    const bool keep =
        width == static_cast<int>(d.output_width) && height == static_cast<int>(d.output_height);
    // Holds byte offsets, not pixel numbers: from 4 columns to 2, x = 1 gives 1 * 4 / 2 = 2, times
    // 3 is 6.
    for (int x = 0; x < width; ++x)
        columns[x] = static_cast<int>(static_cast<long long>(x) * d.output_width / width) * 3;
    int current = -1;
    for (int y = 0; y < height; ++y) {
        const int wanted = static_cast<int>(static_cast<long long>(y) * d.output_height / height);
        JSAMPROW in = sourceRow.data();
        // Source rows can only be read forwards. From 4 rows to 2, wanted is 0 then 2, so row 1 is
        // read and overwritten; from 2 to 4 it is 0, 0, 1, 1 and the row in the buffer is used
        // again.
        while (current < wanted) {
            jpeg_read_scanlines(&d, &in, 1);
            ++current;
        }
        JSAMPROW out = sourceRow.data();
        if (!keep) {
            for (int x = 0; x < width; ++x)
                std::memcpy(&canvasRow[x * 3], &sourceRow[columns[x]], 3);
            out = canvasRow.data();
        }
        jpeg_write_scanlines(&c, &out, 1);
    }
}

struct Pipeline
{
    // The zeroed structs let the destructor run even when an error strikes before both are
    // created, as libjpeg's destroy skips a struct without a memory manager.
    jpeg_decompress_struct d{};
    jpeg_compress_struct c{};
    Errors errors{};
    std::vector<int> columns;
    std::vector<std::uint8_t> sourceRow;
    std::vector<std::uint8_t> canvasRow;

    Pipeline()
    {
        d.err = jpeg_std_error(&errors.pub);
        c.err = d.err;
        errors.pub.error_exit = jumpOut;
        errors.pub.emit_message = ignore;
    }
    ~Pipeline()
    {
        jpeg_destroy_decompress(&d);
        jpeg_destroy_compress(&c);
    }
};

// Every libjpeg call; a jump out of it skips this frame, which holds plain values only.
void run(Pipeline &p, const Files &files, int width, int height, int quality, bool keepSize)
{
    jpeg_create_decompress(&p.d);
    jpeg_create_compress(&p.c);
    jpeg_stdio_src(&p.d, files.in);
    jpeg_read_header(&p.d, TRUE);
    // Has to follow jpeg_read_header, which sets these fields to defaults, and precede the start,
    // which applies them.
    setUpDecoder(p.d);
    jpeg_start_decompress(&p.d);
    if (keepSize) {
        width = static_cast<int>(p.d.output_width);
        height = static_cast<int>(p.d.output_height);
    }
    p.columns.resize(width);
    p.sourceRow.resize(static_cast<std::size_t>(p.d.output_width) * 3);
    p.canvasRow.resize(static_cast<std::size_t>(width) * 3);
    jpeg_stdio_dest(&p.c, files.out);
    setUpEncoder(p.c, width, height, quality, jpeg_has_multiple_scans(&p.d));
    jpeg_start_compress(&p.c, TRUE);
    streamRows(p.d, p.c, p.columns, p.sourceRow, p.canvasRow);
    // The decoder is not finished, only destroyed: shrinking can leave its last rows unread, and
    // jpeg_finish_decompress treats that as an error.
    jpeg_finish_compress(&p.c);
}

} // namespace

bool BareRecompress(const std::string &source, const std::string &target, int width, int height,
                    int quality, bool keepSize)
{
    // Declared before the pipeline and so destroyed after it: the codecs are gone before their
    // files close.
    Files files;
    files.in = std::fopen(source.c_str(), "rb");
    // Opening empties the target, so it must not be the source; a failed run leaves it incomplete.
    files.out = std::fopen(target.c_str(), "wb");
    if (!files.in || !files.out)
        return false;
    Pipeline pipeline;
    if (setjmp(pipeline.errors.jump))
        return false;
    run(pipeline, files, width, height, quality, keepSize);
    return true;
}
