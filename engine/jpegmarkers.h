#pragma once

#include <QByteArray>

#include <cstdio>
#include <vector>

// A marker segment to carry over into the re-encoded picture.
struct JpegSegment
{
    int marker = 0;  // 0xE1 for EXIF, 0xE2 for ICC
    QByteArray data; // the segment's contents after its two length bytes
};

// The most metadata carried over: an EXIF block and a full 255-chunk ICC profile fit.
inline constexpr qsizetype kMaxMetadataBytes = qsizetype{17} * 1024 * 1024;

// Collects, in file order, the APP1 "Exif\0\0" and APP2 "ICC_PROFILE\0" segments that stand
// before the first scan of the JPEG data in `file`, reading from its current position. The pass
// only follows the segment lengths, so its time is linear in the size of the header, however
// many segments it holds. Anything that is not a well-formed segment list ends the pass with
// what was found: judging the data is the decoder's task. Throws EngineError when the segments
// found exceed kMaxMetadataBytes or the file cannot be read.
//
// A profile whose header (in its chunk numbered 1, with the signature "acsp") names a colour
// space other than "RGB " is left out, all its chunks: it would not apply to the RGB output, and
// colour-managed programs may refuse it there (a greyscale picture's "GRAY" profile). Chunks
// whose header cannot be read that way are kept as they are.
std::vector<JpegSegment> ReadMetadataSegments(std::FILE *file);
