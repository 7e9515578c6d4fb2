#pragma once

#include "common/error.h"
#include "engine/compressoutcome.h"

// Any failure while compressing one file: unreadable or invalid input, a picture beyond
// kMaxPixels, a failed allocation, an encoder or write error. Each names its reason; the
// message is the detail the outcome carries. Compress turns it into a failed outcome.
class EngineError : public CorvaneError
{
public:
    // systemError: the errno of the system call that failed, if one did.
    EngineError(FailureReason reason, const QString &detail, int systemError = 0)
        : CorvaneError(detail)
        , m_reason(reason)
        , m_systemError(systemError)
    {}
    FailureReason reason() const { return m_reason; }
    int systemError() const { return m_systemError; }

private:
    FailureReason m_reason;
    int m_systemError;
};

// A JPEG decoding or encoding failure with the library's message number in the classic libjpeg
// numbering (42 for empty input), whatever the installed library's own numbering.
class JpegError : public EngineError
{
public:
    JpegError(FailureReason reason, int code, const QString &message)
        : EngineError(reason, message)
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
