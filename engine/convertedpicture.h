#pragma once

#include "engine/picturemetadata.h"
#include "engine/rows.h"

#include <QByteArray>
#include <QList>
#include <QRgb>

#include <cstdint>

// A picture of a converted format (PNG, WebP, TIFF, HEIF) decoded to Rgb24 rows: transparency
// composited onto white, 16-bit and palette pictures brought to 8-bit RGB. It carries its EXIF
// and colour profile as the JPEG segments the encoder writes, and tells when the file held more
// frames or pages than the one given (the first).
class ConvertedPicture : public RowSource
{
public:
    PixelFormat format() const final { return PixelFormat::Rgb24; }
    const QList<QRgb> &palette() const final { return m_noPalette; }

    // What the file carries; CarriedMetadata decides what of it the result keeps.
    const PictureMetadata &metadata() const { return m_metadata; }
    // True when frames or pages after the first were left out.
    bool firstFrameOnly() const { return m_firstFrameOnly; }
    // Damaged data the decoder read through.
    int warnings() const { return m_warnings; }

protected:
    // The TIFF data of an EXIF block; a leading "Exif\0\0" some writers keep is dropped.
    void setExif(QByteArray tiffData);
    void setIccProfile(const QByteArray &profile) { m_metadata.icc = profile; }
    void setXmp(const QByteArray &packet) { m_metadata.xmp = packet; }
    void setFirstFrameOnly() { m_firstFrameOnly = true; }
    void addWarning() { ++m_warnings; }

private:
    QList<QRgb> m_noPalette;
    PictureMetadata m_metadata;
    bool m_firstFrameOnly = false;
    int m_warnings = 0;
};

// Throws EngineError(TooLarge) for a side beyond kMaxJpegSide or more than kMaxPixels in all,
// before anything of that size is allocated; a side below 1 fails as damaged data.
void CheckConvertedSize(long long width, long long height);

// Composites `width` RGBA pixels onto white into RGB. `premultiplied`: colours are already
// multiplied by their alpha.
void CompositeOnWhite(const std::uint8_t *rgba, std::uint8_t *rgb, int width, bool premultiplied);
