/*
 * Resizes a picture in two passes with precomputed weights. FilterAxis turns the filter curve into
 * a window of weights for each output; FilteredRows holds one axis for columns and one for rows.
 * nextRow() pulls source rows as its vertical window advances, each filtered across into the ring,
 * and adds up the ring's rows. Values stay floating point until the final toByte, so overshoot
 * from the first pass is not cut off early.
 */
#include "engine/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kLobes = 3;

// R, G, B and an unused lane: one vector operation a tap for all three colours.
using Pixel = float __attribute__((vector_size(16)));

// This is sinc(x) times sinc(x / 3); x near 0 is answered apart because the quotient would be 0 /
// 0. At 1.5 it gives 3 * -1 * 1 / 22.2, about -0.135, so weights may be negative.
double lanczos3(double x)
{
    x = std::abs(x);
    if (x < 1e-9)
        return 1;
    if (x >= kLobes)
        return 0;
    const double px = std::numbers::pi * x;
    return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

struct Tap
{
    int input;
    double weight;
};

std::vector<Tap> tapsFor(double centre, double stretch, int inSize)
{
    const double support = kLobes * stretch;
    std::vector<Tap> taps;
    // With centre 1, stretch 2 and 100 inputs the support is 6, so j runs from 0 (cut from -6) to
    // 7. Input 7 lies 3.25 from the centre once divided by the stretch, and is dropped with weight
    // 0.
    const int from = std::max(0, static_cast<int>(std::floor(centre - support - 0.5)));
    const int to = std::min(inSize - 1, static_cast<int>(std::ceil(centre + support - 0.5)));
    double sum = 0;
    for (int j = from; j <= to; ++j) {
        const double weight = lanczos3((j + 0.5 - centre) / stretch);
        if (weight != 0) {
            taps.push_back({j, weight});
            sum += weight;
        }
    }
    for (Tap &tap : taps)
        tap.weight /= sum;
    return taps;
}

std::uint8_t toByte(float value)
{
    // Adding 0.5 before the cut to an integer rounds to nearest; the clamp catches overshoot from
    // negative weights.
    return static_cast<std::uint8_t>(std::clamp(value + 0.5f, 0.f, 255.f));
}

} // namespace

FilterAxis::FilterAxis(int inSize, int outSize)
    : m_first(static_cast<std::size_t>(outSize))
{
    const double scale = double(inSize) / outSize;
    const double stretch = std::max(scale, 1.0); // the filter widens with the shrink
    // Shrinking 4000 to 1000 gives a stretch of 4 and 2 * 12 + 1 = 25 taps; enlarging gives 7, or
    // fewer when the input itself is shorter.
    m_taps = std::min(inSize, 2 * static_cast<int>(std::ceil(kLobes * stretch)) + 1);
    m_weights.assign(std::size_t(outSize) * m_taps, 0.f);
    for (int i = 0; i < outSize; ++i) {
        const std::vector<Tap> taps = tapsFor((i + 0.5) * scale, stretch, inSize);
        // Near the far edge the window is moved back to end within the input: with 100 inputs and
        // 7 taps none starts past 93. Slots without a tap keep weight 0.
        const int first = std::min(taps.front().input, inSize - m_taps);
        m_first[i] = first;
        float *weights = &m_weights[std::size_t(i) * m_taps];
        for (const Tap &tap : taps)
            weights[tap.input - first] = static_cast<float>(tap.weight);
    }
}

struct FilteredRows::Buffers
{
    std::vector<Pixel> source; // the source row being filtered across
    std::vector<Pixel> ring;   // down.taps() rows filtered across, by source row modulo taps
    std::vector<Pixel> sum;
    std::vector<std::uint8_t> out;
    // 256 entries cover every index a byte can hold; those past the colour table stay black.
    std::array<Pixel, 256> colours{};
};

FilteredRows::FilteredRows(RowSource &source, int canvasWidth, int canvasHeight)
    : m_source(source)
    , m_across(source.width(), canvasWidth)
    , m_down(source.height(), canvasHeight)
    , d(std::make_unique<Buffers>())
{
    d->source.resize(static_cast<std::size_t>(source.width()));
    d->ring.resize(static_cast<std::size_t>(canvasWidth) * m_down.taps());
    d->sum.resize(static_cast<std::size_t>(canvasWidth));
    d->out.resize(static_cast<std::size_t>(canvasWidth) * 3);
    const QList<QRgb> &palette = source.palette();
    for (qsizetype i = 0; i < palette.size() && i < 256; ++i)
        d->colours[i] = Pixel{float(qRed(palette[i])), float(qGreen(palette[i])),
                              float(qBlue(palette[i])), 0.f};
}

// Defined here, where Buffers is complete, because unique_ptr needs that to delete it.
FilteredRows::~FilteredRows() = default;

void FilteredRows::filterAcross(const std::uint8_t *row, std::size_t slot)
{
    Pixel *in = d->source.data();
    const std::size_t width = d->source.size();
    if (m_source.format() == PixelFormat::Indexed8) {
        for (std::size_t x = 0; x < width; ++x)
            in[x] = d->colours[row[x]];
    } else {
        for (std::size_t x = 0; x < width; ++x, row += 3)
            in[x] = Pixel{float(row[0]), float(row[1]), float(row[2]), 0.f};
    }
    Pixel *target = &d->ring[slot * d->sum.size()];
    const int taps = m_across.taps();
    for (std::size_t x = 0; x < d->sum.size(); ++x) {
        const float *weights = m_across.weights(int(x));
        const Pixel *window = in + m_across.first(int(x));
        Pixel sum{};
        for (int k = 0; k < taps; ++k)
            sum += weights[k] * window[k];
        target[x] = sum;
    }
}

void FilteredRows::readSourceRow()
{
    const std::size_t slot = std::size_t(m_sourceRows % m_down.taps());
    filterAcross(m_source.nextRow(), slot);
    ++m_sourceRows;
}

const std::uint8_t *FilteredRows::nextRow()
{
    const int y = m_canvasRow++;
    const int first = m_down.first(y);
    const int taps = m_down.taps();
    // The window only moves forward, so the rows overwritten in the ring are ones before it. With
    // 7 taps and first 10, rows 10 to 16 sit in slots 3, 4, 5, 6, 0, 1, 2. FilterAxis keeps first
    // + taps within the source height, so the source is not read past its end.
    while (m_sourceRows < first + taps)
        readSourceRow();
    const std::size_t width = d->sum.size();
    Pixel *sum = d->sum.data();
    std::fill(d->sum.begin(), d->sum.end(), Pixel{});
    const float *weights = m_down.weights(y);
    for (int k = 0; k < taps; ++k) {
        const Pixel *row = &d->ring[std::size_t((first + k) % taps) * width];
        const float weight = weights[k];
        for (std::size_t x = 0; x < width; ++x)
            sum[x] += weight * row[x];
    }
    std::uint8_t *out = d->out.data();
    for (std::size_t x = 0; x < width; ++x, out += 3) {
        out[0] = toByte(sum[x][0]);
        out[1] = toByte(sum[x][1]);
        out[2] = toByte(sum[x][2]);
    }
    return d->out.data();
}
