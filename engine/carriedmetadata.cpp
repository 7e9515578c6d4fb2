#include "engine/carriedmetadata.h"

#include "engine/exifedit.h"
#include "engine/xmpedit.h"

namespace {

// Every picture the engine writes is RGB (as YCbCr). A profile's header names its colour space
// at bytes 16-19 and holds "acsp" at 36-39.
bool appliesToRgb(const QByteArray &profile)
{
    if (profile.size() < 40 || profile.mid(36, 4) != "acsp")
        return true;
    return profile.mid(16, 4) == "RGB ";
}

void keepKinds(PictureMetadata &metadata, unsigned kinds)
{
    if (!(kinds & KeepExif) && !metadata.exif.isEmpty())
        metadata.exif = ExifOrientationOnly(metadata.exif); // it decides how the pixels look
    if (!(kinds & KeepXmp)) {
        metadata.xmp.clear();
        metadata.extendedXmp.clear();
        metadata.extendedXmpGuid.clear();
    }
    if (!(kinds & KeepIptc))
        metadata.iptc.clear();
    if (!(kinds & KeepIcc) || !appliesToRgb(metadata.icc))
        metadata.icc.clear();
    if (!(kinds & KeepComments))
        metadata.comments.clear();
}

} // namespace

PictureMetadata CarriedMetadata(PictureMetadata metadata, const CompressionJob &job, QSize size)
{
    keepKinds(metadata, job.KeepMetadata);
    if (job.StripLocation && !metadata.exif.isEmpty())
        metadata.exif = ExifWithoutLocation(metadata.exif);
    if (job.StripLocation && !metadata.xmp.isEmpty())
        StripXmpLocation(metadata);
    if (!metadata.exif.isEmpty())
        metadata.exif = ExifWithPixelSize(metadata.exif, size);
    return metadata;
}
