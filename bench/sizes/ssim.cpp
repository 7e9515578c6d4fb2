// SSIM of two binary PPM pictures (8 or 16 bits) of one size, on their luma (BT.601), with the
// usual 11 x 11 Gaussian window (sigma 1.5), K1 = 0.01, K2 = 0.03. Prints the mean.
//
//   bench_ssim A.ppm B.ppm

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// One picture as brightness values from 0 to 255, row by row: pixel (x, y) is at y * width + x. An
// empty y means that reading failed.
struct Luma
{
    int width = 0;
    int height = 0;
    std::vector<double> y;
};

// Reads the next header word, skipping white space and # comments. It also consumes the one white
// space character that ends the word, so after the maximum the file stands exactly at the first
// sample.
bool readToken(QFile &file, QByteArray &token)
{
    token.clear();
    char c = 0;
    while (file.getChar(&c)) {
        if (c == '#') {
            while (file.getChar(&c) && c != '\n') {
            }
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            if (!token.isEmpty())
                return true;
            continue;
        }
        token.append(c);
    }
    return !token.isEmpty();
}

Luma readPpm(const char *path)
{
    QFile file(QString::fromLocal8Bit(path));
    Luma luma;
    QByteArray magic, w, h, max;
    if (!file.open(QIODevice::ReadOnly) || !readToken(file, magic) || magic != "P6" ||
        !readToken(file, w) || !readToken(file, h) || !readToken(file, max))
        return luma;
    luma.width = w.toInt();
    luma.height = h.toInt();
    const int maximum = max.toInt();
    // In a binary PPM a maximum above 255 means two bytes a sample, high byte first: the bytes 1
    // and 44 make 1 << 8 | 44 = 300.
    const int bytes = maximum > 255 ? 2 : 1;
    const QByteArray data = file.readAll();
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData());
    const qsizetype samples = qsizetype(luma.width) * luma.height * 3;
    // Too little data gives an empty picture, so the loop below cannot read past the end. Surplus
    // bytes are ignored.
    if (data.size() < samples * bytes)
        return {};
    luma.y.resize(std::size_t(luma.width) * luma.height);
    for (qsizetype i = 0; i < samples / 3; ++i) {
        double rgb[3];
        for (int c = 0; c < 3; ++c) {
            const qsizetype at = (i * 3 + c) * bytes;
            const int v = bytes == 2 ? p[at] << 8 | p[at + 1] : p[at];
            // Scales to 0 ... 255 whatever the maximum, so an 8-bit picture can be compared with a
            // 16-bit one: 65535 of 65535 and 255 of 255 both give 255.
            rgb[c] = 255.0 * v / maximum;
        }
        luma.y[i] = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
    }
    return luma;
}

// Separable Gaussian blur, edges clamped.
std::vector<double> blur(const std::vector<double> &in, int width, int height)
{
    constexpr int radius = 5;
    double kernel[2 * radius + 1];
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[i + radius] = std::exp(-i * i / (2 * 1.5 * 1.5));
    // Makes the weights add up to 1, so a flat area keeps its value. The variances in main rely on
    // this.
    for (double &k : kernel)
        k /= sum;
    // Blurring the rows and then the columns of that result equals the full 11 x 11 window, with
    // 22 products a pixel instead of 121.
    std::vector<double> across(in.size()), out(in.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double s = 0;
            // Beyond the edge the border pixel is repeated: at x = 0 the offsets -5 to 0 all read
            // column 0.
            for (int i = -radius; i <= radius; ++i)
                s += kernel[i + radius] *
                     in[std::size_t(y) * width + std::clamp(x + i, 0, width - 1)];
            across[std::size_t(y) * width + x] = s;
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double s = 0;
            for (int i = -radius; i <= radius; ++i)
                s += kernel[i + radius] *
                     across[std::size_t(std::clamp(y + i, 0, height - 1)) * width + x];
            out[std::size_t(y) * width + x] = s;
        }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_ssim A.ppm B.ppm\n");
        return 2;
    }
    const Luma a = readPpm(argv[1]);
    const Luma b = readPpm(argv[2]);
    // Checking b.y as well is not needed: a picture that could not be read is 0 x 0 and so differs
    // from a, which has pixels.
    if (a.y.empty() || a.width != b.width || a.height != b.height) {
        std::fprintf(stderr, "bench_ssim: the pictures cannot be read or differ in size\n");
        return 1;
    }
    const std::size_t n = a.y.size();
    std::vector<double> aa(n), bb(n), ab(n);
    for (std::size_t i = 0; i < n; ++i) {
        aa[i] = a.y[i] * a.y[i];
        bb[i] = b.y[i] * b.y[i];
        ab[i] = a.y[i] * b.y[i];
    }
    const auto ma = blur(a.y, a.width, a.height), mb = blur(b.y, a.width, a.height);
    const auto saa = blur(aa, a.width, a.height), sbb = blur(bb, a.width, a.height),
               sab = blur(ab, a.width, a.height);
    // These come to 6.5025 and 58.5225. They keep the quotient below defined where both pictures
    // are black or flat and its other terms are 0.
    const double c1 = std::pow(0.01 * 255, 2), c2 = std::pow(0.03 * 255, 2);
    double total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The weighted mean of the squares less the square of the mean is the variance in the
        // window; the covariance works alike. For identical pictures all three are equal,
        // numerator and denominator match, and each pixel gives 1.
        const double va = saa[i] - ma[i] * ma[i], vb = sbb[i] - mb[i] * mb[i],
                     cov = sab[i] - ma[i] * mb[i];
        total += (2 * ma[i] * mb[i] + c1) * (2 * cov + c2) /
                 ((ma[i] * ma[i] + mb[i] * mb[i] + c1) * (va + vb + c2));
    }
    std::printf("%.5f\n", total / double(n));
    return 0;
}
