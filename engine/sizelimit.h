#pragma once

#include "engine/jpegcodec.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

// A canvas held whole, Rgb24, for encoding it more than once.
struct HeldCanvas
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // width * 3 bytes a row, top to bottom
};

// The most encodes EncodeWithin makes of one canvas.
inline constexpr int kMaxLimitEncodes = 8;

// The quality jpeg_set_quality ends up with for `quality` modulo 256: 1 to 100.
int EffectiveQuality(int quality);

struct LimitedJpeg
{
    QByteArray data;
    int quality = 0;
    int encodes = 0;
};

// Encodes `canvas` with `settings` and `segments` at the highest quality from 1 up to
// EffectiveQuality(settings.quality) whose data take at most `maxBytes`, in memory: once when
// the chosen quality fits, otherwise by bisection of the qualities below it, each probe placed
// by the sizes already seen while the encodes left allow, kMaxLimitEncodes in all. An encode of
// one-scan output that passes the limit stops there. Throws EngineError (CannotFit) when even
// quality 1 is larger, and what the encoder throws.
LimitedJpeg EncodeWithin(const HeldCanvas &canvas, JpegEncoderSettings settings,
                         const std::vector<JpegSegment> &segments, qint64 maxBytes);
