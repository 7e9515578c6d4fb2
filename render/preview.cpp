/*
 * Turns JPEG data or a bitmap file into a QImage through one shared row copy, keeping the JPEG
 * decoder's already reduced size but point-sampling the bitmap to a chosen one.
 */
#include "render/preview.h"

#include "engine/bmpreader.h"
#include "engine/jpegcodec.h"
#include "engine/pointsampler.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

QImage blankImage(const RowSource &source, int width, int height)
{
    const bool indexed = source.format() == PixelFormat::Indexed8;
    QImage image(width, height, indexed ? QImage::Format_Indexed8 : QImage::Format_RGB888);
    if (image.isNull())
        throw std::bad_alloc();
    if (indexed)
        image.setColorTable(source.palette());
    return image;
}

// Copies the rows of `source`, point-sampled to width x height, into a new image.
QImage readImage(RowSource &source, int width, int height)
{
    QImage image = blankImage(source, width, height);
    SampledRows rows(source, width, height);
    // Pixel bytes only, copied row by row because QImage pads scan lines to four bytes: 5 RGB
    // pixels fill 15 of 16.
    const std::size_t bytes = static_cast<std::size_t>(width) * BytesPerPixel(source.format());
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), rows.nextRow(), bytes);
    return image;
}

int previewExtent(int picture, int box)
{
    // For a box of 300, a side of 4000 gives 600 and one of 100 stays 100; a zero box gives 1.
    return std::clamp(2 * box, 1, picture);
}

} // namespace

QImage DecodeJpegPreview(const QByteArray &data, QSize box)
{
    try {
        JpegDecoder decoder(data, box);
        return readImage(decoder, decoder.width(), decoder.height());
    } catch (const std::bad_alloc &) {
        // Also covers the null image that blankImage reports as bad_alloc.
        throw JpegOutOfMemory();
    }
}

QImage DecodeBmpPreview(const QString &path, QSize box)
{
    const std::unique_ptr<RowSource> bitmap = OpenBmp(path);
    return readImage(*bitmap, previewExtent(bitmap->width(), box.width()),
                     previewExtent(bitmap->height(), box.height()));
}
