#pragma once

#include "common/compressionjob.h"

#include <QList>
#include <QRgb>
#include <QString>

// What the first bytes of a picture file tell before it is decoded: enough to plan its
// compression (the memory it will take, the canvas a text stamp is drawn for) without reading
// its pixels.
struct PictureHeader
{
    enum class Kind {
        Unreadable, // missing, not a regular file, or headers the readers will refuse
        Jpeg,
        Bitmap,
        Converted, // PNG, WebP, TIFF, HEIF: decoded, then written as JPEG beside the picture
    };

    Kind kind = Kind::Unreadable;
    int width = 0;
    int height = 0;
    qint64 fileBytes = 0;
    // JPEG: the decoder buffers the whole picture's coefficients (progressive, or components in
    // separate scans), and the output is then progressive too.
    bool multipleScans = false;
    int blockBytesPerPixel16 = 0; // JPEG: coefficient bytes a pixel, times 16 (4:2:0 gives 48)
    int orientation = 1;          // JPEG: its EXIF orientation, 1 without one
    // Bitmap: its colour table (the canvas is indexed when the picture is), and whether its
    // pixels are run-length coded, which the reader holds whole.
    bool indexed = false;
    QList<QRgb> palette;
    bool runLength = false;
    // Converted: what its decoder holds beyond a few rows (ConvertedHeader).
    qint64 heldBytes = 0;
};

// The route of a file follows its name only: from its last "." to the end, equal to ".JPG"
// ignoring the case of a-z, is a JPEG; anything else is read as a bitmap.
bool TakesJpegRoute(const QString &fileName);

// Reads the headers of the picture at `path`, by the route its name gives: a JPEG's markers up
// to its first scan (following the segment lengths, so its metadata are skipped, not read), a
// bitmap's headers and colour table, a converted picture's header (ReadConvertedHeader). Never
// throws; any fault gives Kind::Unreadable.
PictureHeader ReadPictureHeader(const QString &path);

// An upper bound, in bytes, of the memory Compress takes for this picture with this job: the
// coefficient buffers libjpeg keeps for multi-scan input and progressive output, a run-length
// bitmap held whole, what a converted picture's decoder holds, the metadata carried over, the
// row buffers and a fixed part for the codecs' own state; with a size limit, the canvas held and
// two encodes of it; with optimised Huffman tables, the output's coefficients. An unreadable
// header gives the fixed part: such a file fails early.
qint64 EstimatedCompressionMemory(const PictureHeader &header, const CompressionJob &job);
