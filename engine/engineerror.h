#pragma once

#include "common/error.h"

// Any failure while compressing one file: unreadable or invalid input, a picture beyond
// kMaxPixels, a failed allocation, an encoder or write error. CompressImage turns it into 0.
class EngineError : public CorvaneError
{
public:
    using CorvaneError::CorvaneError;
};

// The largest picture or canvas, in pixels, the engine works on: 2^28 (268 megapixels, e.g.
// 16384 x 16384). Decoding a multi-scan JPEG buffers up to 6 bytes of coefficients per pixel and
// progressive output another 3, so the worst case stays near 2.5 GB, a tenth of a 24 GB machine.
inline constexpr long long kMaxPixels = 1LL << 28;
