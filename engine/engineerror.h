#pragma once

#include "common/error.h"

// Any failure while compressing one file: unreadable or invalid input, a picture beyond
// kMaxPixels, a failed allocation, an encoder or write error. CompressImage turns it into 0.
class EngineError : public CorvaneError
{
public:
    using CorvaneError::CorvaneError;
};

// A JPEG decoding or encoding failure with the library's message number in the classic libjpeg
// numbering (42 for empty input), whatever the installed library's own numbering.
class JpegError : public EngineError
{
public:
    JpegError(int code, const QString &message)
        : EngineError(message)
        , m_code(code)
    {}
    int code() const { return m_code; }

private:
    int m_code;
};

// The largest picture or canvas, in pixels, the engine works on: 2^28 (268 megapixels, e.g.
// 16384 x 16384). Decoding a multi-scan JPEG buffers up to 6 bytes of coefficients per pixel and
// progressive output another 3, so the worst case stays near 2.5 GB, a tenth of a 24 GB machine.
inline constexpr long long kMaxPixels = 1LL << 28;
