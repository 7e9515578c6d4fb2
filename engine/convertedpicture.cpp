/*
 * Readies decoded data for the encoder: EXIF is stored from its TIFF header on, sizes are checked
 * against the engine's limits, and RGBA rows are flattened to RGB.
 */
#include "engine/convertedpicture.h"

#include "engine/engineerror.h"
#include "engine/jpegcodec.h"

#include <algorithm>

namespace {

constexpr char kExifPrefix[] = "Exif\0"; // with its terminator: six bytes

} // namespace

void ConvertedPicture::setExif(QByteArray tiffData)
{
    if (tiffData.startsWith(QByteArray(kExifPrefix, sizeof kExifPrefix)))
        tiffData.remove(0, sizeof kExifPrefix);
    m_metadata.exif = tiffData;
}

void CheckConvertedSize(long long width, long long height)
{
    if (width < 1 || height < 1)
        throw EngineError(FailureReason::DamagedData, QStringLiteral("The picture has no pixels."));
    // The sides are tested first, so the product is only formed from bounded numbers.
    if (width > kMaxJpegSide || height > kMaxJpegSide || width * height > kMaxPixels)
        throw EngineError(FailureReason::TooLarge,
                          QStringLiteral("The picture is %1 x %2 pixels.").arg(width).arg(height));
}

void CompositeOnWhite(const std::uint8_t *rgba, std::uint8_t *rgb, int width, bool premultiplied)
{
    for (int x = 0; x < width; ++x, rgba += 4, rgb += 3) {
        const unsigned alpha = rgba[3];
        const unsigned white = 255 - alpha;
        for (int c = 0; c < 3; ++c) {
            const unsigned colour = rgba[c];
            // Colour 100 at alpha 128 gives (12800 + 32385 + 127) / 255 = 177, the 127 rounding to
            // nearest; premultiplied it arrives as 50, and 50 + 127 = 177. The cap stops a
            // premultiplied colour larger than its alpha from wrapping past 255.
            rgb[c] = premultiplied ? std::uint8_t(std::min(255U, colour + white))
                                   : std::uint8_t((colour * alpha + 255 * white + 127) / 255);
        }
    }
}
