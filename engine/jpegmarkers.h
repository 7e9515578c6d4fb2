#pragma once

#include "common/compressionjob.h"
#include "engine/picturemetadata.h"

#include <QByteArray>

#include <cstdio>
#include <vector>

// A marker segment to carry over into the re-encoded picture.
struct JpegSegment
{
    int marker = 0;  // 0xE1 for EXIF and XMP, 0xE2 for ICC, 0xED for IPTC, 0xFE for comments
    QByteArray data; // the segment's contents after its two length bytes
};

// The most metadata carried over: an EXIF block and a full 255-chunk ICC profile fit.
inline constexpr qsizetype kMaxMetadataBytes = qsizetype{17} * 1024 * 1024;

// Collects the metadata that stands before the first scan of the JPEG data in `file`, reading
// from its current position: the first APP1 "Exif\0\0" always, and of the `kinds` (a set of
// MetadataKind) the first main XMP packet with its extended parts, the APP2 "ICC_PROFILE" chunks
// put together by their numbers (in file order when these do not add up), the APP13
// "Photoshop 3.0" resources and the comments. The pass only follows the segment lengths, so its
// time is linear in the size of the header, however many segments it holds. Anything that is
// not a well-formed segment list ends the pass with what was found: judging the data is the
// decoder's task. Throws EngineError when the segments collected exceed kMaxMetadataBytes or
// the file cannot be read.
PictureMetadata ReadJpegMetadata(std::FILE *file, unsigned kinds = KeepAllMetadata);

// The segments that carry `metadata` in a JPEG file, in the order EXIF, ICC, XMP, extended XMP,
// IPTC, comments; each kind cut into as many segments as it needs. An EXIF block or main XMP
// packet too large for one segment, or a profile for more than 255, is left out.
std::vector<JpegSegment> JpegMetadataSegments(const PictureMetadata &metadata);
