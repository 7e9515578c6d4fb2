// For each JPEG named: decodes it once, encodes it plainly at the quality, then fits it into
// the limit, and tries the qualities from the top down to find the highest that fits. Prints one
// line a picture and a summary: encodes made, the chosen quality against the best, the time against
// the plain encode.
//
//   bench_sizelimit LIMIT_BYTES QUALITY FILE...

#include "engine/sizelimit.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

class Counter final : public ByteSink
{
public:
    void Write(const void *, std::size_t size) override { bytes += qint64(size); }
    qint64 bytes = 0;
};

// The canvas, and whether the output is progressive as the engine makes it: from a source of
// more than one scan.
HeldCanvas decode(const char *path, bool &multipleScans)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path, "rb"),
                                                                std::fclose);
    JpegDecoder decoder(file.get());
    multipleScans = decoder.hasMultipleScans();
    HeldCanvas canvas{decoder.width(), decoder.height(), {}};
    const std::size_t stride = std::size_t(canvas.width) * 3;
    canvas.rgb.resize(stride * std::size_t(canvas.height));
    const bool indexed = decoder.format() == PixelFormat::Indexed8;
    for (int y = 0; y < canvas.height; ++y) {
        const std::uint8_t *row = decoder.nextRow();
        std::uint8_t *out = &canvas.rgb[stride * std::size_t(y)];
        for (int x = 0; x < canvas.width; ++x) {
            const QRgb grey = indexed ? decoder.palette()[row[x]] : 0;
            for (int c = 0; c < 3; ++c)
                out[x * 3 + c] = indexed ? std::uint8_t(qRed(grey)) : row[x * 3 + c];
        }
    }
    return canvas;
}

qint64 encodedSize(const HeldCanvas &canvas, int quality, bool progressive)
{
    Counter out;
    JpegEncoder encoder;
    encoder.start(out, {canvas.width, canvas.height, quality, progressive, false}, {});
    for (int y = 0; y < canvas.height; ++y)
        encoder.writeRow(&canvas.rgb[std::size_t(y) * canvas.width * 3]);
    encoder.finish();
    return out.bytes;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_sizelimit LIMIT_BYTES QUALITY FILE...\n");
        return 2;
    }
    const qint64 limit = std::atoll(argv[1]);
    const int quality = std::atoi(argv[2]);
    int pictures = 0, fitted = 0, exact = 0, withinOne = 0, encodes = 0, mostEncodes = 0;
    double plainSeconds = 0, limitSeconds = 0;
    for (int i = 3; i < argc; ++i) {
        bool progressive = false;
        const HeldCanvas canvas = decode(argv[i], progressive);
        QElapsedTimer timer;
        timer.start();
        encodedSize(canvas, quality, progressive);
        const double plain = double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        int chosen = 0, made = 0;
        try {
            const LimitedJpeg jpeg = EncodeWithin(
                canvas, {canvas.width, canvas.height, quality, progressive, false}, {}, limit);
            chosen = jpeg.quality;
            made = jpeg.encodes;
        } catch (const EngineError &) {
            made = -1;
        }
        const double limited = double(timer.nsecsElapsed()) / 1e9;
        int best = quality;
        while (best > 0 && encodedSize(canvas, best, progressive) > limit)
            --best;
        ++pictures;
        fitted += chosen > 0;
        exact += chosen == best;
        withinOne += chosen >= best - 1;
        encodes += std::max(made, 0);
        mostEncodes = std::max(mostEncodes, made);
        plainSeconds += plain;
        limitSeconds += limited;
        std::printf("%-60s %5dx%-5d chosen q%-3d best q%-3d %d encodes, %.3f s against %.3f s\n",
                    argv[i], canvas.width, canvas.height, chosen, best, made, limited, plain);
    }
    std::printf("%d pictures: %d fit, chosen = best %d, within 1 %d; %.2f encodes on average, "
                "at most %d; time %.2f x one plain encode\n",
                pictures, fitted, exact, withinOne, double(encodes) / std::max(pictures, 1),
                mostEncodes, limitSeconds / std::max(plainSeconds, 1e-9));
    return 0;
}
