// The module corvane-metadata.so: exiv2's edits behind MetadataEditor, so that a process loads
// exiv2 only once a picture carries metadata to edit.

#include "engine/exifedit.h"
#include "engine/metadataeditor.h"
#include "engine/xmpedit.h"

namespace {

// Each member forwards to the free function of the same name. The program defines those names too,
// in metadataroute.cpp, where they call these members, so the calls here must bind to the module's
// own definitions or they would recurse without end.
class Exiv2MetadataEditor final : public MetadataEditor
{
public:
    QByteArray exifWithPixelSize(const QByteArray &exif, QSize size) const override
    {
        return ExifWithPixelSize(exif, size);
    }
    QByteArray exifWithoutLocation(const QByteArray &exif) const override
    {
        return ExifWithoutLocation(exif);
    }
    QByteArray exifOrientationOnly(const QByteArray &exif) const override
    {
        return ExifOrientationOnly(exif);
    }
    QByteArray exifWithOrientation(const QByteArray &exif, int orientation) const override
    {
        return ExifWithOrientation(exif, orientation);
    }
    QByteArray exifOfOrientation(int orientation) const override
    {
        return ExifOfOrientation(orientation);
    }
    void stripXmpLocation(PictureMetadata &metadata) const override { StripXmpLocation(metadata); }
};

} // namespace

// C linkage keeps the name unmangled and default visibility exports it, so the string passed to
// LoadModuleObject must match it exactly.
extern "C" __attribute__((visibility("default"))) const MetadataEditor *corvane_metadata_editor()
{
    // One object without state serves every caller; the module owns it.
    static const Exiv2MetadataEditor editor;
    return &editor;
}
