#include "engine/sizelimit.h"

#include "engine/engineerror.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// An encode's size as log(size / limit): at most 0 fits.
struct Probe
{
    int quality = 0;
    double excess = 0;
};

// libjpeg scales its tables by 5000 / q per cent below quality 50 and 200 - 2q from there; the
// size follows the log of that scale much more evenly than the quality itself.
double fineness(int quality)
{
    const double scale = quality < 50 ? 5000.0 / quality : 200.0 - 2 * quality;
    return -std::log(std::max(scale, 1.0));
}

// The highest quality no finer than `x`.
int qualityAt(double x)
{
    int quality = 0;
    while (quality < 100 && fineness(quality + 1) <= x)
        ++quality;
    return quality;
}

// A typical slope of log(size) over quality below the top, for a guess from one probe (the
// best of those tried on the wallpaper photos of bench/sizes.sh).
constexpr double kLogSizePerQuality = 0.015;

// The quality where the line through two probes meets the limit, rounded down.
int secant(const Probe &a, const Probe &b)
{
    const double xa = fineness(a.quality);
    const double xb = fineness(b.quality);
    if (b.excess == a.excess)
        return qualityAt((xa + xb) / 2);
    return qualityAt(xa - a.excess * (xb - xa) / (b.excess - a.excess));
}

// The qualities still in question lie strictly between the highest known to fit (0 before
// any) and the lowest known to miss. The next probe comes from the sizes seen (the secant, with
// the Illinois rule so that it does not creep up on the limit from one side), kept where the
// encodes left settle the search whichever way it goes: bisection in the worst case.
class Bracket
{
public:
    explicit Bracket(int top)
        : m_misses{top + 1, 0}
    {}

    bool settled() const { return m_fits.quality + 1 >= m_misses.quality; }
    int fits() const { return m_fits.quality; }

    void record(const Probe &probe, bool fit)
    {
        const int side = fit ? 1 : -1;
        if (side == m_lastSide) // the other end held twice: its pull halves
            (fit ? m_misses : m_fits).excess /= 2;
        m_lastSide = side;
        if (fit) {
            m_fits = probe;
        } else {
            if (m_misses.excess > 0)
                m_missedBefore = m_misses;
            m_misses = probe;
        }
    }

    int next(int probesLeft) const
    {
        const int half = 1 << std::max(probesLeft - 1, 0);
        return std::clamp(guess(), std::max(m_fits.quality + 1, m_misses.quality - half),
                          std::min(m_misses.quality - 1, m_fits.quality + half));
    }

private:
    int guess() const
    {
        if (m_fits.quality > 0)
            return secant(m_fits, m_misses);
        if (m_missedBefore)
            return secant(m_misses, *m_missedBefore);
        return m_misses.quality - static_cast<int>(std::ceil(m_misses.excess / kLogSizePerQuality));
    }

    Probe m_fits;
    Probe m_misses;
    std::optional<Probe> m_missedBefore;
    int m_lastSide = 0;
};

// Stops the encode once the data pass the limit: the quality does not fit.
struct OverLimit
{};

class LimitedBuffer final : public ByteSink
{
public:
    explicit LimitedBuffer(qint64 maxBytes)
        : m_maxBytes(maxBytes)
    {}
    void Write(const void *data, std::size_t size) override
    {
        m_data.append(static_cast<const char *>(data), qsizetype(size));
        if (m_data.size() > m_maxBytes)
            throw OverLimit{};
    }
    QByteArray &data() { return m_data; }

private:
    qint64 m_maxBytes;
    QByteArray m_data;
};

struct Attempt
{
    std::optional<QByteArray> fitting; // set when the data fit
    double logSize = 0;                // the size, or its estimate from the rows encoded
};

Attempt encodeAt(const HeldCanvas &canvas, JpegEncoderSettings settings,
                 const std::vector<JpegSegment> &segments, qint64 maxBytes, int quality)
{
    settings.quality = quality;
    // Progressive or optimised data come out only at the end: stopping early tells nothing.
    const bool streams = !settings.progressive && !settings.optimize;
    LimitedBuffer out(streams ? maxBytes : std::numeric_limits<qint64>::max());
    JpegEncoder encoder;
    const std::size_t stride = std::size_t(canvas.width) * 3;
    int rows = 0;
    try {
        encoder.start(out, settings, segments);
        for (; rows < canvas.height; ++rows)
            encoder.writeRow(&canvas.rgb[stride * std::size_t(rows)]);
        encoder.finish();
    } catch (const OverLimit &) {
        // The data so far, over the share of the rows given, foretell the whole.
        const double share = double(std::max(rows, 1)) / canvas.height;
        return {std::nullopt, std::log(double(out.data().size()) / std::min(share, 1.0))};
    }
    const double logSize = std::log(double(std::max<qsizetype>(out.data().size(), 1)));
    if (out.data().size() > maxBytes)
        return {std::nullopt, logSize};
    return {std::move(out.data()), logSize};
}

} // namespace

int EffectiveQuality(int quality)
{
    return std::clamp(quality & 0xFF, 1, 100);
}

LimitedJpeg EncodeWithin(const HeldCanvas &canvas, JpegEncoderSettings settings,
                         const std::vector<JpegSegment> &segments, qint64 maxBytes)
{
    LimitedJpeg result;
    const double logLimit = std::log(double(maxBytes));
    Bracket bracket(EffectiveQuality(settings.quality));
    int quality = EffectiveQuality(settings.quality);
    for (int left = kMaxLimitEncodes; left > 0 && !bracket.settled(); --left) {
        Attempt attempt = encodeAt(canvas, settings, segments, maxBytes, quality);
        ++result.encodes;
        bracket.record({quality, attempt.logSize - logLimit}, attempt.fitting.has_value());
        if (attempt.fitting) {
            result.data = std::move(*attempt.fitting);
            result.quality = quality;
        }
        if (!bracket.settled())
            quality = bracket.next(left - 1);
    }
    if (bracket.fits() == 0)
        throw EngineError(FailureReason::CannotFit,
                          QStringLiteral("over %1 bytes even at quality 1").arg(maxBytes));
    return result;
}
