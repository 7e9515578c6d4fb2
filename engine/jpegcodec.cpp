/*
 * Decodes JPEG data into pixel rows and encodes RGB rows into JPEG data through libjpeg, turning
 * the library's C error exits into C++ exceptions. Calls that can fail run under guarded(): an
 * error jumps back to runGuarded(), and throwFailure() picks the exception from what the
 * ErrorManager holds. The decoder constructors attach a source and run start(), which reads the
 * header, chooses colour and scale and fixes the output size before nextRow() is used. The encoder
 * needs start(), then writeRow() for each row, then finish(), with its output passing through
 * Destination to the caller's sink. Error numbers are translated by name to the classic numbering
 * on their way out.
 */
#include "engine/jpegcodec.h"

#include "engine/engineerror.h"

#include <jpeglib.h>

#include <jerror.h> // after jpeglib.h: its list of codes depends on the library's configuration

#include <algorithm>
#include <array>
#include <csetjmp>
#include <exception>
#include <iterator>
#include <string_view>
#include <utility>

// The public header states the limit as a plain number so that its users need no jpeglib.h; a
// library with another limit stops the build here.
static_assert(kMaxJpegSide == JPEG_MAX_DIMENSION);

namespace {

// libjpeg's own memory is capped as well, behind the pixel limit: a multi-scan picture of
// kMaxPixels buffers at most 6 bytes of coefficients a pixel, progressive 4:2:0 output 3.
constexpr long kDecoderMemory = 7 * kMaxPixels;
// At 4:2:0 a pixel has 1.5 coefficients of 2 bytes each, so a fully buffered picture takes 3 bytes
// a pixel and the fourth is left for everything else.
constexpr long kEncoderMemory = 4 * kMaxPixels;
constexpr std::size_t kOutputBufferSize = std::size_t{64} * 1024;
constexpr int kGreyLevels = 236;

// `pub` must stay the first member: libjpeg holds a pointer to it, and errorsOf() casts that
// pointer back to the whole structure.
struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    std::exception_ptr pending; // thrown by a callback of ours, rethrown once back in C++
    // Set by limitScans(), which leaves by the same jump as a libjpeg error but has no library
    // message code of its own.
    bool tooManyScans = false;
};

ErrorManager &errorsOf(j_common_ptr cinfo)
{
    return *reinterpret_cast<ErrorManager *>(cinfo->err);
}

// The jump target is valid only while runGuarded() is on the stack, so a libjpeg call that may
// fail has to be made through guarded().
[[noreturn]] void exitToGuard(j_common_ptr cinfo)
{
    std::longjmp(errorsOf(cinfo).jump, 1);
}

// Warnings (truncated or corrupt data) are counted and decoding goes on; traces are ignored.
void countWarning(j_common_ptr cinfo, int level)
{
    if (level < 0)
        ++cinfo->err->num_warnings;
}

// libjpeg calls this as its progress monitor while it works through the data. The scan number
// counts from 1, so with a limit of 500 scan 500 is still read and the 501st ends decoding.
void limitScans(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) {
        errorsOf(cinfo).tooManyScans = true;
        exitToGuard(cinfo);
    }
}

// jpeg_std_error fills in the whole table, so our two handlers are set after it. This has to
// precede jpeg_create_*, which can already report an error.
void installErrorManager(j_common_ptr cinfo, ErrorManager &errors)
{
    cinfo->err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = exitToGuard;
    errors.pub.emit_message = countWarning;
}

// Takes the installed library's number, not the classic one, because the JERR_ constants here are
// the installed ones. Whatever has no case of its own counts as damaged data.
FailureReason reasonOf(int installedCode)
{
    switch (installedCode) {
    case JERR_NO_SOI:
    case JERR_INPUT_EMPTY:
        return FailureReason::NotAJpeg;
    case JERR_IMAGE_TOO_BIG:
        return FailureReason::TooLarge;
    case JERR_CONVERSION_NOTIMPL:
    case JERR_BAD_J_COLORSPACE:
    case JERR_BAD_IN_COLORSPACE:
        return FailureReason::UnsupportedColourSpace;
    case JERR_OUT_OF_MEMORY:
        return FailureReason::OutOfMemory;
    default:
        return FailureReason::DamagedData;
    }
}

JpegError jpegError(int installedCode, const QString &message)
{
    return JpegError(reasonOf(installedCode), ClassicJpegMessageCode(installedCode), message);
}

// Our own causes are looked at first, since for them libjpeg's message code does not describe what
// happened. The exchange empties `pending`, so a later failure on the same object cannot rethrow
// an old exception.
[[noreturn]] void throwFailure(j_common_ptr cinfo)
{
    ErrorManager &errors = errorsOf(cinfo);
    if (errors.pending)
        std::rethrow_exception(std::exchange(errors.pending, nullptr));
    if (errors.tooManyScans)
        throw jpegError(JERR_IMAGE_TOO_BIG,
                        QStringLiteral("More than %1 scans").arg(kMaxJpegScans));
    char text[JMSG_LENGTH_MAX] = {};
    (*errors.pub.format_message)(cinfo, text);
    throw jpegError(errors.pub.msg_code, QString::fromLatin1(text));
}

// The one setjmp. libjpeg reports a fatal error through error_exit, which must not return: it
// jumps back here. Only libjpeg's C frames and the trivial step of guarded() lie in between, so
// no destructor is skipped; this function itself keeps nothing but trivial locals.
void runGuarded(j_common_ptr cinfo, void (*step)(void *), void *context)
{
    // setjmp gives 0 on the direct call and 1 when exitToGuard() jumps back. The exception is
    // thrown only then, with libjpeg's frames already gone. There is one jump buffer per object,
    // so guarded calls must not be nested: the inner one would leave it pointing at a finished
    // frame.
    if (setjmp(errorsOf(cinfo).jump) == 0) {
        step(context);
        return;
    }
    throwFailure(cinfo);
}

// Runs `calls` (libjpeg calls only, no objects with destructors) under the guard.
template<typename Calls>
void guarded(void *cinfo, Calls calls)
{
    // A lambda without captures converts to a plain function pointer, which lets one non-template
    // function hold the setjmp for all kinds of `Calls`.
    runGuarded(
        static_cast<j_common_ptr>(cinfo), [](void *context) { (*static_cast<Calls *>(context))(); },
        &calls);
}

[[noreturn]] void refuse(const char *what)
{
    throw jpegError(JERR_IMAGE_TOO_BIG, QString::fromLatin1(what));
}

// Largest power-of-two reduction (up to 1/8) whose output still covers `box`.
int scaleDenominator(const jpeg_decompress_struct &cinfo, QSize box)
{
    // Sizes are rounded up, as libjpeg does. For a 4000x3000 picture and a 900x700 box, 1/8 gives
    // 500x375, too small, and 1/4 gives 1000x750, so the result is 4.
    for (int denominator = 8; denominator > 1; denominator /= 2) {
        const long long w = (cinfo.image_width + denominator - 1LL) / denominator;
        const long long h = (cinfo.image_height + denominator - 1LL) / denominator;
        if (w >= box.width() && h >= box.height())
            return denominator;
    }
    return 1;
}

} // namespace

// `cinfo` keeps the addresses of `errors` and `progress`, so this object must not move; the
// decoder holds it on the heap for that reason.
struct JpegDecoder::Impl
{
    jpeg_decompress_struct cinfo{};
    ErrorManager errors;
    jpeg_progress_mgr progress{};
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> cmyk; // preview of a CMYK picture: the row before conversion
    bool multipleScans = false;

    Impl()
    {
        installErrorManager(reinterpret_cast<j_common_ptr>(&cinfo), errors);
        progress.progress_monitor = limitScans;
        guarded(&cinfo, [this] { jpeg_create_decompress(&cinfo); });
        cinfo.mem->max_memory_to_use = kDecoderMemory;
        // Set after creation, because jpeg_create_decompress clears the structure apart from its
        // error manager and client data.
        cinfo.progress = &progress;
    }
    // Also runs when start() throws in a decoder's constructor, since `d` is complete by then; it
    // frees all that libjpeg allocated.
    ~Impl() { jpeg_destroy_decompress(&cinfo); }
};

JpegDecoder::JpegDecoder(std::FILE *file)
    : d(std::make_unique<Impl>())
{
    guarded(&d->cinfo, [this, file] { jpeg_stdio_src(&d->cinfo, file); });
    start({}, false);
}

JpegDecoder::JpegDecoder(std::FILE *file, const CoverFor &coverFor)
    : d(std::make_unique<Impl>())
{
    guarded(&d->cinfo, [this, file] { jpeg_stdio_src(&d->cinfo, file); });
    start(coverFor, false);
}

JpegDecoder::JpegDecoder(const QByteArray &data, QSize box)
    : d(std::make_unique<Impl>())
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    const auto size = static_cast<unsigned long>(data.size());
    guarded(&d->cinfo, [this, bytes, size] { jpeg_mem_src(&d->cinfo, bytes, size); });
    start([box](QSize) { return box; }, true);
}

JpegDecoder::~JpegDecoder() = default;

void JpegDecoder::start(const CoverFor &coverFor, bool convertCmyk)
{
    jpeg_decompress_struct &cinfo = d->cinfo;
    // TRUE makes data that holds only tables an error, so there is a picture to describe once this
    // returns.
    guarded(&cinfo, [&cinfo] { jpeg_read_header(&cinfo, TRUE); });
    d->multipleScans = jpeg_has_multiple_scans(&cinfo);
    // Checked before jpeg_start_decompress, which allocates the working memory for the picture.
    if (static_cast<long long>(cinfo.image_width) * cinfo.image_height > kMaxPixels)
        refuse("The picture has more pixels than the program works on");
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    // CMYK passes only for a preview. Otherwise one grey or three colour components are accepted,
    // so a two-component file is refused.
    if ((cmyk && !convertCmyk) || (!cmyk && !grey && cinfo.num_components != 3))
        throw jpegError(JERR_CONVERSION_NOTIMPL,
                        QStringLiteral("Unsupported color conversion request"));

    // These settings belong between the two calls: jpeg_read_header resets them to defaults, and
    // jpeg_start_decompress acts on them.
    cinfo.dct_method = JDCT_FLOAT;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = TRUE;
    // YCCK is brought to CMYK by libjpeg, so nextRow() has a single four-byte layout to convert.
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    if (grey) {
        cinfo.out_color_space = JCS_GRAYSCALE;
        cinfo.quantize_colors = TRUE;
        cinfo.desired_number_of_colors = kGreyLevels;
        cinfo.dither_mode = JDITHER_FS;
        // One-pass quantising uses evenly spaced levels fixed in advance, so rows can be delivered
        // without first going through the whole picture.
        cinfo.two_pass_quantize = FALSE;
    }
    const QSize box = coverFor ? coverFor(imageSize()) : QSize();
    cinfo.scale_num = 1;
    // A box with a side of zero or less is empty, as is the default QSize(), and means full size.
    cinfo.scale_denom = box.isEmpty() ? 1 : scaleDenominator(cinfo, box);
    // Fixes the output size and, for grey, the colour map, so the code below must come after it. A
    // file with several scans is read to its end here, which is where limitScans() usually steps
    // in.
    guarded(&cinfo, [&cinfo] { jpeg_start_decompress(&cinfo); });

    const std::size_t width = cinfo.output_width;
    // A CMYK preview also gets 3 bytes a pixel here, because this buffer holds the converted row;
    // the 4-byte input has its own.
    d->row.resize(width * (grey ? 1 : 3));
    if (cmyk)
        d->cmyk.resize(width * 4);
    if (grey) {
        for (int i = 0; i < cinfo.actual_number_of_colors; ++i) {
            const int level = cinfo.colormap[0][i];
            m_palette.append(qRgb(level, level, level));
        }
    }
}

bool JpegDecoder::hasMultipleScans() const
{
    return d->multipleScans;
}

// Grows as rows are read, so the count is complete only after the last row.
int JpegDecoder::warnings() const
{
    return static_cast<int>(d->errors.pub.num_warnings);
}

QSize JpegDecoder::imageSize() const
{
    return {static_cast<int>(d->cinfo.image_width), static_cast<int>(d->cinfo.image_height)};
}

// The size after scaling, rounded up: 4001 pixels at 1/4 give 1001.
int JpegDecoder::width() const
{
    return static_cast<int>(d->cinfo.output_width);
}

int JpegDecoder::height() const
{
    return static_cast<int>(d->cinfo.output_height);
}

// start() turns quantising on for grey pictures alone, so the flag tells the two row formats
// apart.
PixelFormat JpegDecoder::format() const
{
    return d->cinfo.quantize_colors ? PixelFormat::Indexed8 : PixelFormat::Rgb24;
}

// The buffer is reused, so a row is valid only until the next call.
const std::uint8_t *JpegDecoder::nextRow()
{
    jpeg_decompress_struct &cinfo = d->cinfo;
    const bool cmyk = !d->cmyk.empty();
    JSAMPROW target = cmyk ? d->cmyk.data() : d->row.data();
    JDIMENSION got = 0;
    guarded(&cinfo, [&cinfo, &target, &got] { got = jpeg_read_scanlines(&cinfo, &target, 1); });
    // Neither source suspends, so no row comes back when one is asked for beyond the last; libjpeg
    // itself only warns then.
    if (got != 1)
        throw jpegError(JERR_INPUT_EOF, QStringLiteral("Premature end of input file"));
    if (cmyk) {
        // Adobe's inverted CMYK, the only kind found in files: the stored values are 255 - ink.
        const std::uint8_t *in = d->cmyk.data();
        std::uint8_t *out = d->row.data();
        for (JDIMENSION x = 0; x < cinfo.output_width; ++x, in += 4, out += 3) {
            // Both factors are already 255 - ink, so their product over 255 is the light left; 127
            // rounds it. A stored 200 with black 128 gives (25600 + 127) / 255 = 100.
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>((in[c] * in[3] + 127) / 255);
        }
    }
    return d->row.data();
}

namespace {

// As in ErrorManager, `pub` comes first so that destinationOf() can cast libjpeg's pointer back.
struct Destination
{
    jpeg_destination_mgr pub{};
    ByteSink *out = nullptr;
    std::vector<JOCTET> buffer;
};

Destination &destinationOf(j_compress_ptr cinfo)
{
    return *reinterpret_cast<Destination *>(cinfo->dest);
}

// Hands the buffered bytes to the sink; an exception cannot cross libjpeg's C frames,
// so it is kept for the guard to rethrow.
bool flushOutput(j_compress_ptr cinfo, std::size_t size) noexcept
{
    try {
        destinationOf(cinfo).out->Write(destinationOf(cinfo).buffer.data(), size);
        return true;
    } catch (...) {
        // Only stored here; the callers jump after this function has returned, so the jump never
        // leaves a catch block that is still active.
        errorsOf(reinterpret_cast<j_common_ptr>(cinfo)).pending = std::current_exception();
        return false;
    }
}

void resetOutput(j_compress_ptr cinfo)
{
    cinfo->dest->next_output_byte = destinationOf(cinfo).buffer.data();
    cinfo->dest->free_in_buffer = destinationOf(cinfo).buffer.size();
}

boolean emptyOutput(j_compress_ptr cinfo)
{
    // libjpeg asks for the whole buffer to be written at this point, whatever free_in_buffer says.
    if (!flushOutput(cinfo, destinationOf(cinfo).buffer.size()))
        exitToGuard(reinterpret_cast<j_common_ptr>(cinfo));
    resetOutput(cinfo);
    return TRUE;
}

void terminateOutput(j_compress_ptr cinfo)
{
    // The last portion is usually partial: with 1000 of the 65536 bytes free, 64536 are written.
    const std::size_t used = destinationOf(cinfo).buffer.size() - cinfo->dest->free_in_buffer;
    if (used > 0 && !flushOutput(cinfo, used))
        exitToGuard(reinterpret_cast<j_common_ptr>(cinfo));
}

// Order matters: jpeg_set_defaults derives its choices from the input colour space and overwrites
// the other settings, so size and colour come before it and the rest after.
void applySettings(jpeg_compress_struct &cinfo, const JpegEncoderSettings &settings)
{
    cinfo.image_width = static_cast<JDIMENSION>(settings.width);
    cinfo.image_height = static_cast<JDIMENSION>(settings.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo); // YCbCr with Y 2x2, Cb and Cr 1x1; standard Huffman tables
    // The cast wraps at 256, so 300 becomes 44; libjpeg then raises 0 to 1. TRUE keeps the
    // quantiser steps within the 255 that baseline JPEG allows.
    jpeg_set_quality(&cinfo, static_cast<std::uint8_t>(settings.quality), TRUE);
    cinfo.dct_method = JDCT_FLOAT;
    cinfo.write_JFIF_header = TRUE;
    cinfo.JFIF_major_version = 1;
    cinfo.JFIF_minor_version = 1;
    cinfo.density_unit = 0;
    cinfo.X_density = 1;
    cinfo.Y_density = 1;
    cinfo.restart_interval = 0;
    cinfo.restart_in_rows = 0;
    // Optimised tables need statistics of the whole picture first, so its coefficients are
    // buffered, within kEncoderMemory.
    cinfo.optimize_coding = settings.optimize ? TRUE : FALSE;
    if (settings.progressive)
        jpeg_simple_progression(&cinfo); // libjpeg then optimises the Huffman tables itself
}

} // namespace

struct JpegEncoder::Impl
{
    jpeg_compress_struct cinfo{};
    ErrorManager errors;
    Destination destination;

    Impl()
    {
        installErrorManager(reinterpret_cast<j_common_ptr>(&cinfo), errors);
        guarded(&cinfo, [this] { jpeg_create_compress(&cinfo); });
        cinfo.mem->max_memory_to_use = kEncoderMemory;
    }
    // Frees the encoder without finishing it, so an abandoned encoding sends nothing more to the
    // sink.
    ~Impl() { jpeg_destroy_compress(&cinfo); }
};

JpegEncoder::JpegEncoder()
    : d(std::make_unique<Impl>())
{}

void JpegEncoder::start(ByteSink &out, const JpegEncoderSettings &settings,
                        const std::vector<JpegSegment> &segments)
{
    Destination &destination = d->destination;
    destination.out = &out;
    destination.buffer.resize(kOutputBufferSize);
    destination.pub.init_destination = resetOutput;
    destination.pub.empty_output_buffer = emptyOutput;
    destination.pub.term_destination = terminateOutput;
    jpeg_compress_struct &cinfo = d->cinfo;
    // Needed before jpeg_start_compress, which calls init_destination and writes the first bytes.
    cinfo.dest = &destination.pub;
    guarded(&cinfo, [&cinfo, &settings] {
        applySettings(cinfo, settings);
        jpeg_start_compress(&cinfo, TRUE);
    });
    // Markers are accepted only between jpeg_start_compress, which has written the JFIF header,
    // and the first row. libjpeg refuses one with more than 65533 bytes of data.
    for (const JpegSegment &segment : segments) {
        const auto *data = reinterpret_cast<const JOCTET *>(segment.data.constData());
        const auto size = static_cast<unsigned int>(segment.data.size());
        const int marker = segment.marker;
        guarded(&cinfo,
                [&cinfo, marker, data, size] { jpeg_write_marker(&cinfo, marker, data, size); });
    }
}

JpegEncoder::~JpegEncoder() = default;

void JpegEncoder::writeRow(const std::uint8_t *rgb)
{
    // libjpeg only reads the rows it is given; its API merely lacks the const.
    JSAMPROW row = const_cast<JSAMPROW>(rgb);
    jpeg_compress_struct &cinfo = d->cinfo;
    // A row beyond the stated height only raises a warning and is not encoded.
    guarded(&cinfo, [&cinfo, &row] { jpeg_write_scanlines(&cinfo, &row, 1); });
}

void JpegEncoder::finish()
{
    jpeg_compress_struct &cinfo = d->cinfo;
    // Fails if fewer rows than the stated height were written. For progressive or optimised output
    // most of the data is produced here, so sink errors often appear only now; terminateOutput()
    // sends the rest.
    guarded(&cinfo, [&cinfo] { jpeg_finish_compress(&cinfo); });
}

namespace {

// The message codes of libjpeg 6b, in its order.
constexpr std::string_view kClassicCodes[] = {
    "JMSG_NOMESSAGE",
    "JERR_ARITH_NOTIMPL",
    "JERR_BAD_ALIGN_TYPE",
    "JERR_BAD_ALLOC_CHUNK",
    "JERR_BAD_BUFFER_MODE",
    "JERR_BAD_COMPONENT_ID",
    "JERR_BAD_DCT_COEF",
    "JERR_BAD_DCTSIZE",
    "JERR_BAD_HUFF_TABLE",
    "JERR_BAD_IN_COLORSPACE",
    "JERR_BAD_J_COLORSPACE",
    "JERR_BAD_LENGTH",
    "JERR_BAD_LIB_VERSION",
    "JERR_BAD_MCU_SIZE",
    "JERR_BAD_POOL_ID",
    "JERR_BAD_PRECISION",
    "JERR_BAD_PROGRESSION",
    "JERR_BAD_PROG_SCRIPT",
    "JERR_BAD_SAMPLING",
    "JERR_BAD_SCAN_SCRIPT",
    "JERR_BAD_STATE",
    "JERR_BAD_STRUCT_SIZE",
    "JERR_BAD_VIRTUAL_ACCESS",
    "JERR_BUFFER_SIZE",
    "JERR_CANT_SUSPEND",
    "JERR_CCIR601_NOTIMPL",
    "JERR_COMPONENT_COUNT",
    "JERR_CONVERSION_NOTIMPL",
    "JERR_DAC_INDEX",
    "JERR_DAC_VALUE",
    "JERR_DHT_INDEX",
    "JERR_DQT_INDEX",
    "JERR_EMPTY_IMAGE",
    "JERR_EMS_READ",
    "JERR_EMS_WRITE",
    "JERR_EOI_EXPECTED",
    "JERR_FILE_READ",
    "JERR_FILE_WRITE",
    "JERR_FRACT_SAMPLE_NOTIMPL",
    "JERR_HUFF_CLEN_OVERFLOW",
    "JERR_HUFF_MISSING_CODE",
    "JERR_IMAGE_TOO_BIG",
    "JERR_INPUT_EMPTY",
    "JERR_INPUT_EOF",
    "JERR_MISMATCHED_QUANT_TABLE",
    "JERR_MISSING_DATA",
    "JERR_MODE_CHANGE",
    "JERR_NOTIMPL",
    "JERR_NOT_COMPILED",
    "JERR_NO_BACKING_STORE",
    "JERR_NO_HUFF_TABLE",
    "JERR_NO_IMAGE",
    "JERR_NO_QUANT_TABLE",
    "JERR_NO_SOI",
    "JERR_OUT_OF_MEMORY",
    "JERR_QUANT_COMPONENTS",
    "JERR_QUANT_FEW_COLORS",
    "JERR_QUANT_MANY_COLORS",
    "JERR_SOF_DUPLICATE",
    "JERR_SOF_NO_SOS",
    "JERR_SOF_UNSUPPORTED",
    "JERR_SOI_DUPLICATE",
    "JERR_SOS_NO_SOF",
    "JERR_TFILE_CREATE",
    "JERR_TFILE_READ",
    "JERR_TFILE_SEEK",
    "JERR_TFILE_WRITE",
    "JERR_TOO_LITTLE_DATA",
    "JERR_UNKNOWN_MARKER",
    "JERR_VIRTUAL_BUG",
    "JERR_WIDTH_OVERFLOW",
    "JERR_XMS_READ",
    "JERR_XMS_WRITE",
    "JMSG_COPYRIGHT",
    "JMSG_VERSION",
    "JTRC_16BIT_TABLES",
    "JTRC_ADOBE",
    "JTRC_APP0",
    "JTRC_APP14",
    "JTRC_DAC",
    "JTRC_DHT",
    "JTRC_DQT",
    "JTRC_DRI",
    "JTRC_EMS_CLOSE",
    "JTRC_EMS_OPEN",
    "JTRC_EOI",
    "JTRC_HUFFBITS",
    "JTRC_JFIF",
    "JTRC_JFIF_BADTHUMBNAILSIZE",
    "JTRC_JFIF_EXTENSION",
    "JTRC_JFIF_THUMBNAIL",
    "JTRC_MISC_MARKER",
    "JTRC_PARMLESS_MARKER",
    "JTRC_QUANTVALS",
    "JTRC_QUANT_3_NCOLORS",
    "JTRC_QUANT_NCOLORS",
    "JTRC_QUANT_SELECTED",
    "JTRC_RECOVERY_ACTION",
    "JTRC_RST",
    "JTRC_SMOOTH_NOTIMPL",
    "JTRC_SOF",
    "JTRC_SOF_COMPONENT",
    "JTRC_SOI",
    "JTRC_SOS",
    "JTRC_SOS_COMPONENT",
    "JTRC_SOS_PARAMS",
    "JTRC_TFILE_CLOSE",
    "JTRC_TFILE_OPEN",
    "JTRC_THUMB_JPEG",
    "JTRC_THUMB_PALETTE",
    "JTRC_THUMB_RGB",
    "JTRC_UNKNOWN_IDS",
    "JTRC_XMS_CLOSE",
    "JTRC_XMS_OPEN",
    "JWRN_ADOBE_XFORM",
    "JWRN_BOGUS_PROGRESSION",
    "JWRN_EXTRANEOUS_DATA",
    "JWRN_HIT_MARKER",
    "JWRN_HUFF_BAD_CODE",
    "JWRN_JFIF_MAJOR",
    "JWRN_JPEG_EOF",
    "JWRN_MUST_RESYNC",
    "JWRN_NOT_SEQUENTIAL",
    "JWRN_TOO_MUCH_DATA",
};
constexpr int kClassicCount = static_cast<int>(std::size(kClassicCodes));

// Filled by including jerror.h again with JMESSAGE redefined, so number and name come from the
// same list entry and cannot drift apart.
struct InstalledCode
{
    int code;
    std::string_view name;
};

// The installed library's codes with their names, from its own message list.
constexpr InstalledCode kInstalledCodes[] = {
#define JMESSAGE(code, string) {code, #code},
#include <jerror.h>
};

// Matches by name, since the numbers differ between libraries: JERR_BAD_IN_COLORSPACE stands at
// index 9 of the classic list and gets 9 whatever its installed number. Unknown names are numbered
// on from kClassicCount in the installed order.
std::array<int, JMSG_LASTMSGCODE> classicNumbering()
{
    std::array<int, JMSG_LASTMSGCODE> numbers{};
    int extra = kClassicCount;
    for (const InstalledCode &installed : kInstalledCodes) {
        const auto *found =
            std::find(std::begin(kClassicCodes), std::end(kClassicCodes), installed.name);
        numbers[installed.code] = found != std::end(kClassicCodes)
                                      ? static_cast<int>(found - std::begin(kClassicCodes))
                                      : extra++;
    }
    return numbers;
}

} // namespace

int ClassicJpegMessageCode(int installedCode)
{
    // Built once, on the first call.
    static const std::array<int, JMSG_LASTMSGCODE> numbers = classicNumbering();
    // Keeps the index inside the table; a number outside it is passed on unchanged.
    if (installedCode < 0 || installedCode >= JMSG_LASTMSGCODE)
        return installedCode;
    return numbers[installedCode];
}

JpegError JpegOutOfMemory()
{
    // Built through jpegError(), so it carries the same reason and number as an allocation failure
    // inside libjpeg.
    return jpegError(JERR_OUT_OF_MEMORY, QStringLiteral("Insufficient memory"));
}
