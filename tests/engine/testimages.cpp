/*
 * Makes test pictures and takes JPEG files apart, so that tests can compare an encoder's output
 * with libjpeg's own. Synthetic pixels go through libjpeg or the BMP builder to become input
 * files. In the other direction, JPEG bytes are either read by libjpeg, for header fields and
 * pixels, or walked marker by marker, for segments and Huffman tables. The Compressor and
 * Decompressor wrappers own the libjpeg state and route its errors into exceptions. A last group
 * edits finished JPEG bytes to build unusual files without encoding again.
 */
#include "testimages.h"

#include "tests/common/bmpbuilder.h"

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

namespace testimages {

namespace {

// Test data are trusted: a libjpeg error is a broken test, reported by unwinding (the library
// is built with unwind tables).
[[noreturn]] void throwOnError(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, text);
    throw std::runtime_error(text);
}

void quiet(j_common_ptr, int) {}

// The defaults go in first, because jpeg_std_error fills in every handler and would undo the two
// overrides if it ran after them. The result points into the caller's struct, which must live as
// long as the codec object using it.
jpeg_error_mgr *errorManager(jpeg_error_mgr &errors)
{
    jpeg_std_error(&errors);
    errors.error_exit = throwOnError;
    errors.emit_message = quiet;
    return &errors;
}

struct Compressor
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    unsigned char *buffer = nullptr;
    unsigned long size = 0;

    Compressor()
    {
        // The error manager must be in place before the create call, which already reports its own
        // failures through it.
        cinfo.err = errorManager(errors);
        jpeg_create_compress(&cinfo);
    }
    ~Compressor()
    {
        jpeg_destroy_compress(&cinfo);
        // With a null buffer, jpeg_mem_dest allocates the output with malloc and leaves freeing it
        // to the caller. Where no destination was set the pointer is still null, which free
        // accepts.
        std::free(buffer);
    }
};

struct Decompressor
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};

    // Reads the header straight away, so the frame's fields are ready for use after construction.
    // libjpeg keeps a pointer to the bytes and does not copy them, so the array must outlive this
    // object.
    explicit Decompressor(const QByteArray &jpeg)
    {
        cinfo.err = errorManager(errors);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                     static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&cinfo, TRUE);
    }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
};

std::uint8_t clampByte(double value)
{
    return static_cast<std::uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, value))));
}

// Lays a table out as a DHT segment does after its class and id byte: 16 counts of codes per
// length, then the symbols. This makes it directly comparable with what HuffmanTables extracts.
// bits[0] is unused by libjpeg, hence the + 1. The standard luminance DC table has 12 symbols and
// so gives 16 + 12 = 28 bytes.
QByteArray tableBytes(const JHUFF_TBL *table)
{
    QByteArray bytes(reinterpret_cast<const char *>(table->bits + 1), 16);
    int count = 0;
    for (int i = 1; i <= 16; ++i)
        count += table->bits[i];
    bytes.append(reinterpret_cast<const char *>(table->huffval), count);
    return bytes;
}

// Big-endian, as JPEG stores its lengths: bytes 01 2C give 300. The casts keep bytes above 0x7F
// from being sign-extended. Both bytes must lie within the data.
int u16(const QByteArray &data, qsizetype at)
{
    return static_cast<unsigned char>(data[at]) << 8 | static_cast<unsigned char>(data[at + 1]);
}

// Where the entropy-coded data starting at `at` end: the next marker that is neither a stuffed
// zero nor a restart marker.
qsizetype endOfScanData(const QByteArray &jpeg, qsizetype at)
{
    while (at + 1 < jpeg.size()) {
        const auto next = static_cast<unsigned char>(jpeg[at + 1]);
        if (static_cast<unsigned char>(jpeg[at]) == 0xFF && next != 0 &&
            (next < 0xD0 || next > 0xD7))
            return at;
        ++at;
    }
    return jpeg.size();
}

} // namespace

// The same seed repeats the same picture with a given standard library. Gradient and waves give
// smooth areas, the shifted blocks give hard edges, and the noise gives fine detail. At (0, 0) the
// gradient is 0 and the block is a bright one, so a sample is 70 + 40 plus noise, from 98 to 122.
std::vector<std::uint8_t> PhotoPixels(int width, int height, int components, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * components);
    std::uint8_t *out = pixels.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool edge = ((x / 97) + (y / 61)) % 3 == 0;
            for (int c = 0; c < components; ++c) {
                const double gradient = 255.0 * (c % 2 == 0 ? x : y) / std::max(1, width + height) +
                                        60.0 * std::sin((x + y * (c + 1)) / 53.0);
                *out++ = clampByte(gradient + (edge ? 70 : 0) + noise(random) + 40);
            }
        }
    }
    return pixels;
}

QByteArray EncodeJpeg(const std::vector<std::uint8_t> &pixels, int width, int height,
                      const JpegOptions &options)
{
    Compressor c;
    jpeg_mem_dest(&c.cinfo, &c.buffer, &c.size);
    c.cinfo.image_width = static_cast<JDIMENSION>(width);
    c.cinfo.image_height = static_cast<JDIMENSION>(height);
    c.cinfo.input_components = options.components;
    c.cinfo.in_color_space = options.components == 1   ? JCS_GRAYSCALE
                             : options.components == 4 ? JCS_CMYK
                                                       : JCS_RGB;
    // The defaults depend on the input colour space and component count set above, and they
    // overwrite the colour space, quality and scan choices, so those must follow.
    jpeg_set_defaults(&c.cinfo);
    if (options.ycck)
        jpeg_set_colorspace(&c.cinfo, JCS_YCCK);
    jpeg_set_quality(&c.cinfo, options.quality, TRUE);
    // The progression script is built from the output colour space and component count, so it
    // comes after any switch to YCCK.
    if (options.progressive)
        jpeg_simple_progression(&c.cinfo);
    // Zeroed entries already mean a scan that starts at coefficient 0 without successive
    // approximation; Se = 63 extends it to the whole block. libjpeg keeps only the pointer, so the
    // array has to live until compression finishes.
    std::array<jpeg_scan_info, 4> scans{};
    if (options.scanPerComponent) {
        for (int i = 0; i < options.components; ++i) {
            scans[std::size_t(i)].comps_in_scan = 1;
            scans[std::size_t(i)].component_index[0] = i;
            scans[std::size_t(i)].Se = 63;
        }
        c.cinfo.scan_info = scans.data();
        c.cinfo.num_scans = options.components;
    }
    jpeg_start_compress(&c.cinfo, TRUE);
    // libjpeg accepts extra markers only between starting the compression and writing the first
    // row.
    for (const Segment &segment : options.markers)
        jpeg_write_marker(&c.cinfo, segment.marker,
                          reinterpret_cast<const JOCTET *>(segment.data.constData()),
                          static_cast<unsigned>(segment.data.size()));
    const std::size_t stride = static_cast<std::size_t>(width) * options.components;
    while (c.cinfo.next_scanline < c.cinfo.image_height) {
        auto row = const_cast<JSAMPROW>(pixels.data() + c.cinfo.next_scanline * stride);
        jpeg_write_scanlines(&c.cinfo, &row, 1);
    }
    jpeg_finish_compress(&c.cinfo);
    // The copy is taken after finishing, which sets the final buffer and size, and before the
    // Compressor's destructor frees that buffer.
    return QByteArray(reinterpret_cast<const char *>(c.buffer), static_cast<qsizetype>(c.size));
}

QByteArray MakeJpeg(int width, int height, const JpegOptions &options)
{
    return EncodeJpeg(PhotoPixels(width, height, options.components), width, height, options);
}

QByteArray MakeFlatJpeg(int width, int height, int quality)
{
    JpegOptions options;
    options.quality = quality;
    return EncodeJpeg(std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, 128),
                      width, height, options);
}

namespace {

// Rounds a row up to a multiple of 4 bytes, as BMP requires: 10 pixels of 4 bits are 40 bits, (40
// + 31) / 32 = 2 words, so 8 bytes.
int strideOf(int width, int bitCount)
{
    return (width * bitCount + 31) / 32 * 4;
}

} // namespace

QByteArray EncodeBmp24(const std::vector<std::uint8_t> &rgb, int width, int height)
{
    std::vector<QByteArray> rows;
    // Rows are collected from the bottom up and pixels turned from RGB to BGR, the usual BMP
    // order.
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(width * 3, '\0');
        for (int x = 0; x < width; ++x) {
            const std::uint8_t *p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            row[x * 3] = static_cast<char>(p[2]);
            row[x * 3 + 1] = static_cast<char>(p[1]);
            row[x * 3 + 2] = static_cast<char>(p[0]);
        }
        rows.push_back(row);
    }
    return BuildBmp({.width = width, .height = height, .bitCount = 24, .pixels = PadRows(rows)});
}

QByteArray EncodeIndexedBmp(const std::vector<std::uint8_t> &indices, int width, int height,
                            int bitCount, const QList<QRgb> &palette)
{
    std::vector<QByteArray> rows;
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(strideOf(width, bitCount), '\0');
        for (int x = 0; x < width; ++x) {
            const int index = indices[static_cast<std::size_t>(y) * width + x];
            const int bit = x * bitCount;
            // The leftmost pixel takes the highest bits. With 4 bits, x = 0 shifts by 4 and x = 1
            // by 0; with 1 bit, x = 10 lands in byte 1 shifted by 8 - 1 - 2 = 5. An index must fit
            // in bitCount bits, or it would spill into its neighbour.
            row[bit / 8] = static_cast<char>(row[bit / 8] | index << (8 - bitCount - bit % 8));
        }
        rows.push_back(row);
    }
    return BuildBmp({.width = width,
                     .height = height,
                     .bitCount = bitCount,
                     .palette = std::vector<QRgb>(palette.begin(), palette.end()),
                     .pixels = PadRows(rows)});
}

JpegInfo ReadJpegInfo(const QByteArray &jpeg)
{
    Decompressor d(jpeg);
    const jpeg_decompress_struct &cinfo = d.cinfo;
    JpegInfo info;
    info.width = static_cast<int>(cinfo.image_width);
    info.height = static_cast<int>(cinfo.image_height);
    info.components = cinfo.num_components;
    info.progressive = cinfo.progressive_mode;
    // Sampling factors are reported for the first three components at most; a fourth one is left
    // out.
    for (int i = 0; i < std::min(3, cinfo.num_components); ++i) {
        info.hSampling[i] = cinfo.comp_info[i].h_samp_factor;
        info.vSampling[i] = cinfo.comp_info[i].v_samp_factor;
    }
    info.sawJfif = cinfo.saw_JFIF_marker;
    info.jfifMajor = cinfo.JFIF_major_version;
    info.jfifMinor = cinfo.JFIF_minor_version;
    info.densityUnit = cinfo.density_unit;
    info.xDensity = cinfo.X_density;
    info.yDensity = cinfo.Y_density;
    info.restartInterval = cinfo.restart_interval;
    for (int t = 0; t < 2; ++t) {
        // A table the header did not define is skipped and keeps whatever JpegInfo starts with.
        if (cinfo.quant_tbl_ptrs[t] == nullptr)
            continue;
        for (int i = 0; i < 64; ++i)
            info.quantTables[t][i] = cinfo.quant_tbl_ptrs[t]->quantval[i];
    }
    return info;
}

QImage DecodeJpeg(const QByteArray &jpeg)
{
    Decompressor d(jpeg);
    // Reading the header picks a default output colour space, so the override belongs between that
    // and the start of decompression.
    d.cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d.cinfo);
    QImage image(static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height),
                 QImage::Format_RGB888);
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        // Rows are decoded straight into the image. Asking for each line's address respects
        // QImage's padding of lines to 4 bytes.
        JSAMPROW row = image.scanLine(static_cast<int>(d.cinfo.output_scanline));
        jpeg_read_scanlines(&d.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&d.cinfo);
    return image;
}

bool IsCompleteJpeg(const QByteArray &jpeg)
{
    // Checked on the bytes themselves, because libjpeg's memory source supplies an end marker of
    // its own when the data run out.
    if (!jpeg.endsWith("\xFF\xD9"))
        return false;
    try {
        Decompressor d(jpeg);
        jpeg_start_decompress(&d.cinfo);
        std::vector<JSAMPLE> row(static_cast<std::size_t>(d.cinfo.output_width) *
                                 static_cast<std::size_t>(d.cinfo.output_components));
        JSAMPROW rows[] = {row.data()};
        while (d.cinfo.output_scanline < d.cinfo.output_height)
            jpeg_read_scanlines(&d.cinfo, rows, 1);
        jpeg_finish_decompress(&d.cinfo);
        return d.errors.num_warnings == 0;
    } catch (const std::runtime_error &) {
        return false;
    }
}

// Walks the markers from SOI to EOI and returns each payload without its marker and length. The
// stored length counts its own two bytes, so FF E1 00 02 gives empty data and a step of 4. EOI
// itself is not returned.
std::vector<Segment> AllSegments(const QByteArray &jpeg)
{
    std::vector<Segment> segments;
    qsizetype at = 2; // after SOI
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const int marker = static_cast<unsigned char>(jpeg[at + 1]);
        if (marker == 0xD9)
            break;
        const int length = u16(jpeg, at + 2);
        segments.push_back({marker, jpeg.mid(at + 4, length - 2)});
        at += 2 + length;
        // The compressed data after a scan header have no length field, so they must be searched
        // for the next marker. They are not part of the returned segment.
        if (marker == 0xDA)
            at = endOfScanData(jpeg, at);
    }
    return segments;
}

// Stops at the first scan header, so tables defined between later scans do not appear.
std::vector<Segment> HeaderSegments(const QByteArray &jpeg)
{
    std::vector<Segment> header;
    for (const Segment &segment : AllSegments(jpeg)) {
        if (segment.marker == 0xDA)
            break;
        header.push_back(segment);
    }
    return header;
}

// One DHT segment may hold several tables, each an id byte, 16 counts and the symbols; a table of
// 12 symbols advances by 17 + 12 = 29. Tables are kept in file order, and a redefined id appears
// again.
std::vector<std::pair<int, QByteArray>> HuffmanTables(const QByteArray &jpeg)
{
    std::vector<std::pair<int, QByteArray>> tables;
    for (const Segment &segment : AllSegments(jpeg)) {
        if (segment.marker != 0xC4)
            continue;
        qsizetype at = 0;
        while (at + 17 <= segment.data.size()) {
            int count = 0;
            for (int i = 1; i <= 16; ++i)
                count += static_cast<unsigned char>(segment.data[at + i]);
            tables.emplace_back(static_cast<unsigned char>(segment.data[at]),
                                segment.data.mid(at + 1, 16 + count));
            at += 17 + count;
        }
    }
    return tables;
}

// jpeg_set_defaults installs the standard tables, so no image or destination is needed. The keys
// equal the DHT id byte: the high half is 0 for DC and 1 for AC, the low half is the table number.
std::map<int, QByteArray> StandardHuffmanTables()
{
    Compressor c;
    c.cinfo.in_color_space = JCS_RGB;
    c.cinfo.input_components = 3;
    jpeg_set_defaults(&c.cinfo);
    std::map<int, QByteArray> tables;
    for (int id = 0; id < 2; ++id) {
        tables[0x00 | id] = tableBytes(c.cinfo.dc_huff_tbl_ptrs[id]);
        tables[0x10 | id] = tableBytes(c.cinfo.ac_huff_tbl_ptrs[id]);
    }
    return tables;
}

std::array<std::array<unsigned, 64>, 2> ReferenceQuantTables(int quality)
{
    Compressor c;
    c.cinfo.in_color_space = JCS_RGB;
    c.cinfo.input_components = 3;
    jpeg_set_defaults(&c.cinfo);
    // TRUE limits entries to 255 as baseline requires, the same choice EncodeJpeg makes.
    jpeg_set_quality(&c.cinfo, quality, TRUE);
    std::array<std::array<unsigned, 64>, 2> tables{};
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < 64; ++i)
            tables[t][i] = c.cinfo.quant_tbl_ptrs[t]->quantval[i];
    }
    return tables;
}

// Copies everything from the last scan header up to EOI and inserts it count times before EOI, so
// a count of 2 leaves that scan in the file three times. Searching for FF DA is sound because an
// FF within compressed data is followed by a zero or a restart marker.
QByteArray RepeatLastScan(const QByteArray &jpeg, int count)
{
    const qsizetype eoi = jpeg.lastIndexOf("\xFF\xD9");
    const qsizetype lastScan = jpeg.lastIndexOf("\xFF\xDA", eoi);
    const QByteArray scan = jpeg.mid(lastScan, eoi - lastScan);
    QByteArray out = jpeg.left(eoi);
    for (int i = 0; i < count; ++i)
        out.append(scan);
    out.append(jpeg.mid(eoi));
    return out;
}

QByteArray InsertEmptyApp1(const QByteArray &jpeg, int count)
{
    // The explicit size is needed because the bytes contain a zero, at which a plain string would
    // end.
    QByteArray empty("\xFF\xE1\x00\x02", 4);
    return jpeg.left(2) + empty.repeated(count) + jpeg.mid(2);
}

// Rewrites only the dimensions in the first baseline or progressive frame header; the compressed
// data stay as they were. Height comes before width, after the marker, length and precision byte.
// Each is stored in two bytes, high one first: a width of 300 becomes 01 2C.
QByteArray PatchFrameSize(const QByteArray &jpeg, int width, int height)
{
    QByteArray out = jpeg;
    qsizetype at = 2;
    while (at + 9 <= out.size()) {
        const int marker = static_cast<unsigned char>(out[at + 1]);
        if (marker == 0xC0 || marker == 0xC2) {
            out[at + 5] = static_cast<char>(height >> 8);
            out[at + 6] = static_cast<char>(height & 0xFF);
            out[at + 7] = static_cast<char>(width >> 8);
            out[at + 8] = static_cast<char>(width & 0xFF);
            return out;
        }
        at += 2 + u16(out, at + 2);
    }
    throw std::runtime_error("no frame header");
}

} // namespace testimages
