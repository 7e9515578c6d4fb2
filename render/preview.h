#pragma once

#include "engine/engineerror.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Decodes JPEG data for display, letting the decoder scale down by a power of two as far as the
// picture still covers `box`; the caller stretches the result. Throws JpegError (engineerror.h).
QImage DecodeJpegPreview(const QByteArray &data, QSize box);

// Decodes a bitmap for display through the same strict reader the compression uses, point-
// sampled down to at most twice `box` in each direction. Throws EngineError.
QImage DecodeBmpPreview(const QString &path, QSize box);
