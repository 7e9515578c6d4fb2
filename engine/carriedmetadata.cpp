#include "engine/carriedmetadata.h"

namespace {

// Every picture the engine writes is RGB (as YCbCr). A profile's header names its colour space
// at bytes 16-19 and holds "acsp" at 36-39.
bool appliesToRgb(const QByteArray &profile)
{
    if (profile.size() < 40 || profile.mid(36, 4) != "acsp")
        return true;
    return profile.mid(16, 4) == "RGB ";
}

} // namespace

PictureMetadata CarriedMetadata(PictureMetadata metadata, const CompressionJob &job, QSize size)
{
    Q_UNUSED(size);
    const unsigned kinds = job.KeepMetadata;
    if (!(kinds & KeepExif))
        metadata.exif.clear();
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
    return metadata;
}
