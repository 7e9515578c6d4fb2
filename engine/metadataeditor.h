#pragma once

#include "engine/picturemetadata.h"

#include <QByteArray>
#include <QSize>

// The metadata edits of exifedit.h and xmpedit.h, which need exiv2 (and through it the XMP
// toolkit and expat): they live in the module corvane-metadata.so, loaded when a picture first
// carries metadata to edit. The module's one object; each member is the free function of the
// same name, whose declaration says what it does. Where the module cannot be loaded, those
// functions throw EngineError instead, so that nothing a picture should lose is carried over.
class MetadataEditor
{
public:
    virtual ~MetadataEditor() = default;
    virtual QByteArray exifWithPixelSize(const QByteArray &exif, QSize size) const = 0;
    virtual QByteArray exifWithoutLocation(const QByteArray &exif) const = 0;
    virtual QByteArray exifOrientationOnly(const QByteArray &exif) const = 0;
    virtual QByteArray exifWithOrientation(const QByteArray &exif, int orientation) const = 0;
    virtual QByteArray exifOfOrientation(int orientation) const = 0;
    virtual void stripXmpLocation(PictureMetadata &metadata) const = 0;
};
