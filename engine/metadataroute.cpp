// The program's side of exifedit.h and xmpedit.h: each edit goes to the metadata module,
// loaded on the first one (engine/metadataeditor.h).

#include "engine/engineerror.h"
#include "engine/exifedit.h"
#include "engine/exifpixelsize.h"
#include "engine/metadataeditor.h"
#include "engine/programmodule.h"
#include "engine/xmpedit.h"

namespace {

// Routes the edits to one shared editor, which the first call to need it loads. The outcome stays
// in statics: after a load that gave no object, each later call throws the same error without
// trying again.
const MetadataEditor &editor()
{
    static const ProgramModule module("corvane-metadata.so");
    static const auto loaded = LoadModuleObject<MetadataEditor>(module, "corvane_metadata_editor");
    if (!loaded.object)
        throw EngineError(FailureReason::Other, loaded.error);
    return *loaded.object;
}

} // namespace

QByteArray ExifWithPixelSize(const QByteArray &exif, QSize size)
{
    // Tried first, so that an edit done in place never loads the module. The test is for a value,
    // so even an empty result is returned.
    if (std::optional<QByteArray> edited = ExifWithPixelSizeInPlace(exif, size))
        return *edited;
    return editor().exifWithPixelSize(exif, size);
}

QByteArray ExifWithoutLocation(const QByteArray &exif)
{
    return editor().exifWithoutLocation(exif);
}

QByteArray ExifOrientationOnly(const QByteArray &exif)
{
    return editor().exifOrientationOnly(exif);
}

QByteArray ExifWithOrientation(const QByteArray &exif, int orientation)
{
    return editor().exifWithOrientation(exif, orientation);
}

QByteArray ExifOfOrientation(int orientation)
{
    return editor().exifOfOrientation(orientation);
}

void StripXmpLocation(PictureMetadata &metadata)
{
    // When loading fails, editor() throws before `metadata` is touched.
    editor().stripXmpLocation(metadata);
}
