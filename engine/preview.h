#pragma once

#include "engine/engineerror.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// A JPEG decoding failure with the decoder's message number in the classic libjpeg numbering
// (42 for empty input), whatever the installed library's own numbering.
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

// Decodes JPEG data for display, letting the decoder scale down by a power of two as far as the
// picture still covers `box`; the caller stretches the result. Throws JpegError.
QImage DecodeJpegPreview(const QByteArray &data, QSize box);

// Decodes a bitmap for display through the same strict reader the compression uses, point-
// sampled down to at most twice `box` in each direction. Throws EngineError.
QImage DecodeBmpPreview(const QString &path, QSize box);
