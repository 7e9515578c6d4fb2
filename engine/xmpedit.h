#pragma once

#include "engine/picturemetadata.h"

// `metadata`'s XMP, the main packet and the extended one, without its exif:GPS properties,
// through exiv2, or for a packet its XMP toolkit refuses, through Qt's XML stream. A packet that
// names none is left as it is; one that may hold them but is no well-formed XML goes. An
// extended packet edited gets its new MD5 as its GUID, in the main packet too.
void StripXmpLocation(PictureMetadata &metadata);
