#pragma once

#include "common/proportionalsize.h"

#include <QtGlobal>

// The kinds of metadata a result can carry over from its picture, as bits of a set.
enum MetadataKind : unsigned {
    KeepExif = 1,
    KeepXmp = 2,
    KeepIptc = 4,
    KeepIcc = 8,
    KeepComments = 16,
    KeepAllMetadata = 31,
};

// The parameters of one run, the same for every row of it. The member defaults are the values
// the window starts with, and what the batch takes for an empty size or quality field.
struct CompressionJob
{
    int Width = 640;
    int Height = 480;
    int Quality = 80;      // used modulo 256 by the encoder
    bool NoBackup = false; // false: keep the original as FileName + ".bak"
    bool KeepSize = true;  // false: stretch onto Width x Height
    // Beyond the window's choices, for the command line:
    bool OnlySmaller = false;   // new data not smaller than the file: the file stays as it is
    bool DryRun = false;        // decode and encode in memory only; nothing is written anywhere
    bool PreserveTimes = false; // the file written keeps the original's access and modify times
    bool Overwrite = false;     // with an output path: a file already there is replaced
    // The metadata kinds carried over; without KeepExif the EXIF orientation still is.
    unsigned KeepMetadata = KeepAllMetadata;
    bool StripLocation = false; // GPS data out of the EXIF and XMP carried over
    bool SkipExisting = false;  // with an output path: a result there not older is left as done
    // Set: the canvas keeps the picture's proportions (filtered), and KeepSize, Width and
    // Height are not used.
    ProportionalSize Resize{};
    qint64 MaxBytes = 0;      // above 0: the result is at most this, at the highest quality
                              // up to Quality that fits
    double MinGain = 0;       // with OnlySmaller: per cent the result must be smaller by
    bool Optimize = false;    // optimal Huffman tables for one-scan output
    bool Progressive = false; // progressive output whatever the source
};
