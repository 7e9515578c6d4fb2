/*
 * Checks EncodeWithin, which encodes a canvas under a byte limit, against plain encodes of the
 * same canvas. The encode helper runs JpegEncoder into an in-memory Buffer, and the sizes and
 * bytes it yields are the reference for the limited result. The parameterised test sweeps limits
 * over several encoder settings. The others pin an exact fit, the mapping of out-of-range
 * qualities, and the failure when even quality 1 is too large.
 */
#include "engine/sizelimit.h"

#include "testimages.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

class Buffer final : public ByteSink
{
public:
    void Write(const void *data, std::size_t size) override
    {
        bytes.append(static_cast<const char *>(data), qsizetype(size));
    }
    QByteArray bytes;
};

HeldCanvas photo(int width, int height, unsigned seed = 1)
{
    return {width, height, testimages::PhotoPixels(width, height, 3, seed)};
}

// The settings arrive as a copy, so overriding the quality leaves the caller's object alone and
// one object can serve a whole sweep of qualities.
QByteArray encode(const HeldCanvas &canvas, JpegEncoderSettings settings, int quality)
{
    settings.quality = quality;
    Buffer out;
    JpegEncoder encoder;
    encoder.start(out, settings, {});
    for (int y = 0; y < canvas.height; ++y)
        encoder.writeRow(&canvas.rgb[std::size_t(y) * canvas.width * 3]);
    encoder.finish();
    return out.bytes;
}

struct LimitCase
{
    const char *name;
    bool progressive;
    bool optimize;
    int quality;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const LimitCase &c, std::ostream *os)
{
    *os << c.name;
}

class SizeLimitTest : public testing::TestWithParam<LimitCase>
{};

// Every limit between what quality 1 and the chosen quality give: the data fit, the quality
// is within 1 of the highest that fits (found here by trying them all), in at most 8 encodes.
TEST_P(SizeLimitTest, FindsTheHighestQualityThatFitsWithinEightEncodes)
{
    const LimitCase &c = GetParam();
    const HeldCanvas canvas = photo(160, 120);
    const JpegEncoderSettings settings{canvas.width, canvas.height, c.quality, c.progressive,
                                       c.optimize};
    std::vector<qint64> sizes(std::size_t(c.quality) + 1);
    for (int q = 1; q <= c.quality; ++q)
        sizes[q] = encode(canvas, settings, q).size();
    // Index 0 has no encode behind it and stays 0, so the search starts at index 1.
    const qint64 smallest = *std::min_element(sizes.begin() + 1, sizes.end());
    for (qint64 limit = smallest; limit <= sizes[c.quality] + 50; limit += 97) {
        const LimitedJpeg jpeg = EncodeWithin(canvas, settings, {}, limit);
        int best = 0;
        // There is no early exit, because size need not grow with quality: the last quality that
        // fits is the highest one.
        for (int q = 1; q <= c.quality; ++q)
            if (sizes[q] <= limit)
                best = q;
        EXPECT_LE(jpeg.data.size(), limit);
        EXPECT_GE(jpeg.quality, best - 1) << limit;
        EXPECT_LE(jpeg.encodes, kMaxLimitEncodes) << limit;
        EXPECT_EQ(jpeg.data, encode(canvas, settings, jpeg.quality)) << limit;
        EXPECT_TRUE(testimages::IsCompleteJpeg(jpeg.data));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, SizeLimitTest,
    testing::Values(LimitCase{"baseline", false, false, 80}, LimitCase{"top", false, false, 100},
                    LimitCase{"progressive", true, false, 90},
                    LimitCase{"optimized", false, true, 75}, LimitCase{"low", false, false, 5}),
    [](const testing::TestParamInfo<LimitCase> &info) { return std::string(info.param.name); });

TEST(SizeLimit, APictureWithinTheLimitIsEncodedOnce)
{
    const HeldCanvas canvas = photo(64, 48);
    const JpegEncoderSettings settings{canvas.width, canvas.height, 80, false, false};
    const QByteArray plain = encode(canvas, settings, 80);
    // The limit is inclusive: a picture of exactly this many bytes must pass at the first encode.
    const LimitedJpeg jpeg = EncodeWithin(canvas, settings, {}, plain.size());
    EXPECT_EQ(jpeg.encodes, 1);
    EXPECT_EQ(jpeg.quality, 80);
    EXPECT_EQ(jpeg.data, plain);
}

TEST(SizeLimit, TheQualityIsTakenAsTheEncoderTakesIt)
{
    EXPECT_EQ(EffectiveQuality(80), 80);
    // The expected values agree with keeping the low eight bits and then clamping to 1..100: 256
    // leaves 0 and becomes 1, 300 leaves 44, and 255 becomes 100.
    EXPECT_EQ(EffectiveQuality(0), 1);
    EXPECT_EQ(EffectiveQuality(256), 1);
    EXPECT_EQ(EffectiveQuality(300), 44);
    EXPECT_EQ(EffectiveQuality(255), 100);
}

TEST(SizeLimit, APictureThatCannotFitFails)
{
    const HeldCanvas canvas = photo(320, 240);
    const JpegEncoderSettings settings{canvas.width, canvas.height, 80, false, false};
    const qint64 atQualityOne = encode(canvas, settings, 1).size();
    try {
        // One byte less than quality 1 needs. FAIL leaves the test at once if nothing is thrown.
        EncodeWithin(canvas, settings, {}, atQualityOne - 1);
        FAIL() << "fitted";
    } catch (const EngineError &error) {
        EXPECT_EQ(error.reason(), FailureReason::CannotFit);
    }
    EXPECT_EQ(EncodeWithin(canvas, settings, {}, atQualityOne).quality, 1);
}

} // namespace
