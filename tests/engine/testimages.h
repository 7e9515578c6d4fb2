#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRgb>

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// Pictures made in code for the engine tests, and readers that look inside the JPEG data the
// engine writes. The helpers use libjpeg directly; a libjpeg error throws std::runtime_error.
namespace testimages {

// A photo-like picture of `components` bytes a pixel (1 grey, 3 RGB, 4 CMYK): smooth gradients,
// a few hard edges and some noise.
std::vector<std::uint8_t> PhotoPixels(int width, int height, int components, unsigned seed = 1);

struct Segment
{
    int marker = 0;  // 0xE1, 0xE2, ...
    QByteArray data; // without the length bytes
};

struct JpegOptions
{
    int quality = 90;
    bool progressive = false;
    bool scanPerComponent = false; // sequential, each component in a scan of its own
    int components = 3;            // 1 grey, 3 colour (YCbCr), 4 CMYK
    bool ycck = false;             // with components == 4: stored as YCCK
    std::vector<Segment> markers;  // written after the JFIF/Adobe header
};

QByteArray EncodeJpeg(const std::vector<std::uint8_t> &pixels, int width, int height,
                      const JpegOptions &options = {});
// EncodeJpeg of PhotoPixels.
QByteArray MakeJpeg(int width, int height, const JpegOptions &options = {});
// A picture of one colour, cheap to encode even when large.
QByteArray MakeFlatJpeg(int width, int height, int quality = 50);

// A bottom-up Windows bitmap: 24-bit from RGB pixels, or 1-/8-bit from indices and a palette.
QByteArray EncodeBmp24(const std::vector<std::uint8_t> &rgb, int width, int height);
QByteArray EncodeIndexedBmp(const std::vector<std::uint8_t> &indices, int width, int height,
                            int bitCount, const QList<QRgb> &palette);

// What a JPEG file's header says, as libjpeg reads it.
struct JpegInfo
{
    int width = 0;
    int height = 0;
    int components = 0;
    bool progressive = false;
    std::array<int, 3> hSampling{};
    std::array<int, 3> vSampling{};
    bool sawJfif = false;
    int jfifMajor = 0;
    int jfifMinor = 0;
    int densityUnit = -1;
    int xDensity = 0;
    int yDensity = 0;
    unsigned restartInterval = 0;
    std::array<std::array<unsigned, 64>, 2> quantTables{}; // luminance, chrominance
};
JpegInfo ReadJpegInfo(const QByteArray &jpeg);
// Decodes to RGB with libjpeg's defaults.
QImage DecodeJpeg(const QByteArray &jpeg);
// Whether `jpeg` is a whole JPEG file: it decodes without an error or a warning (a cut-off
// file decodes with one) and ends with its EOI marker.
bool IsCompleteJpeg(const QByteArray &jpeg);

// The marker segments before the first scan, in order (SOI excluded).
std::vector<Segment> HeaderSegments(const QByteArray &jpeg);
// All marker segments of the file in order, scan headers included, entropy-coded data skipped.
std::vector<Segment> AllSegments(const QByteArray &jpeg);
// The Huffman tables of all DHT segments in file order, each keyed by class << 4 | id: its 16
// counts, then its values.
std::vector<std::pair<int, QByteArray>> HuffmanTables(const QByteArray &jpeg);
// The standard tables libjpeg's jpeg_set_defaults installs, in the same form.
std::map<int, QByteArray> StandardHuffmanTables();
// The quantisation tables jpeg_set_quality(quality, TRUE) gives, in natural order.
std::array<std::array<unsigned, 64>, 2> ReferenceQuantTables(int quality);

// `jpeg` with `count` copies of its last scan inserted before its EOI.
QByteArray RepeatLastScan(const QByteArray &jpeg, int count);
// `jpeg` with `count` empty APP1 segments right after its SOI.
QByteArray InsertEmptyApp1(const QByteArray &jpeg, int count);
// `jpeg` whose first SOF claims the given size.
QByteArray PatchFrameSize(const QByteArray &jpeg, int width, int height);

} // namespace testimages
