#pragma once

#include "engine/bytesink.h"
#include "engine/engineerror.h"
#include "engine/jpegmarkers.h"
#include "engine/rows.h"

#include <QByteArray>
#include <QList>
#include <QRgb>
#include <QSize>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

// The most scans a JPEG file may hold; more make the decoder work without end on a small file.
inline constexpr int kMaxJpegScans = 500;

// The longest side libjpeg encodes, a little under the 65535 pixels a JPEG header can hold.
inline constexpr int kMaxJpegSide = 65500;

// Decodes JPEG data row by row with the engine's decoder settings: floating-point inverse DCT,
// fancy upsampling and block smoothing. Colour pictures give Rgb24 rows; greyscale pictures give
// Indexed8 rows quantised to 236 grey levels with Floyd-Steinberg dithering, the levels in
// palette(). Decoder warnings (a truncated file, corrupt data) do not stop decoding.
//
// Every failure throws JpegError with the classic libjpeg message number:
// data the decoder rejects, CMYK and YCCK pictures (unless converted for preview), a header
// claiming more than kMaxPixels, more than kMaxJpegScans scans, a failed allocation.
class JpegDecoder : public RowSource
{
public:
    // Reads the JPEG data in `file` from its current position, at full size. The file stays the
    // caller's and must stay open while the decoder lives.
    explicit JpegDecoder(std::FILE *file);
    // Given the picture's full size, the size the rows must still cover; an empty size: full
    // size. Called once, after the header is read; what it throws leaves the constructor.
    using CoverFor = std::function<QSize(QSize imageSize)>;
    // As above, but decoded scaled down by 1/2, 1/4 or 1/8 (libjpeg's DCT scaling) as far as
    // the rows still cover coverFor's size.
    JpegDecoder(std::FILE *file, const CoverFor &coverFor);
    // For display: decodes `data` (which must outlive the decoder) scaled down by 1/2, 1/4 or
    // 1/8 as far as the picture still covers `box`; CMYK and YCCK pictures are turned into RGB.
    JpegDecoder(const QByteArray &data, QSize box);
    ~JpegDecoder() override;
    JpegDecoder(const JpegDecoder &) = delete;
    JpegDecoder &operator=(const JpegDecoder &) = delete;

    // True for a progressive file or a sequential file whose components lie in separate scans.
    bool hasMultipleScans() const;
    // How many warnings the decoder gave so far: damaged data it read through.
    int warnings() const;
    // The picture's own size, whatever the scale it is decoded at.
    QSize imageSize() const;

    int width() const override;
    int height() const override;
    PixelFormat format() const override;
    const QList<QRgb> &palette() const override { return m_palette; }
    // The next row, in a buffer of this decoder.
    const std::uint8_t *nextRow() override;

private:
    struct Impl;
    void start(const CoverFor &coverFor, bool convertCmyk);

    std::unique_ptr<Impl> d;
    QList<QRgb> m_palette;
};

// The encoder settings that vary between files; everything else is fixed: 3 components RGB in,
// YCbCr 4:2:0 out, floating-point forward DCT, JFIF 1.01 with density unit 0 and density 1:1,
// no restart markers, standard Huffman tables for baseline output unless optimised.
struct JpegEncoderSettings
{
    int width = 0;
    int height = 0;
    int quality = 0;          // used modulo 256, then scaled by libjpeg as usual
    bool progressive = false; // libjpeg's simple progression, Huffman tables optimised
    bool optimize = false;    // optimal Huffman tables for one-scan output too (same pixels)
};

// Encodes RGB rows into `out` through a 64 KiB buffer. Every failure throws: JpegError for the
// encoder's own, and whatever the sink's Write throws.
class JpegEncoder
{
public:
    // Creates the libjpeg encoder; nothing is written before start().
    JpegEncoder();
    // Writes the header into `out`, then `segments` (the metadata carried over) unchanged and in
    // their order right after the JFIF header. Call once, before the first row. `out` stays the
    // caller's and must live until finish() has returned or thrown.
    void start(ByteSink &out, const JpegEncoderSettings &settings,
               const std::vector<JpegSegment> &segments);
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder &) = delete;
    JpegEncoder &operator=(const JpegEncoder &) = delete;

    // One row of width * 3 bytes; rows go top to bottom, exactly height of them.
    void writeRow(const std::uint8_t *rgb);
    // Completes the data after the last row and flushes them into `out`.
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The classic libjpeg (6b) number of a message code of the installed library, which adds and
// moves some codes; codes the classic library lacks get numbers after its last one.
int ClassicJpegMessageCode(int installedCode);

// The error libjpeg itself reports when an allocation fails, for failures outside it.
JpegError JpegOutOfMemory();
