#pragma once

#include "common/compressionjob.h"
#include "engine/compressoutcome.h"
#include "engine/filesystem.h"
#include "engine/processlog.h"
#include "engine/textstamp.h"

#include <QString>

// What CompressImage needs from its caller besides the job's values. Nothing here is owned: the
// objects pointed to must outlive the call.
struct CompressionServices
{
    ProcessLog *log = nullptr; // receives "<FileName> 文件已经不存在"; may be null
    TextStampSource
        currentTextStamp; // called once, when the file reaches the stamp step; empty: no stamp
    FileSystem *fileSystem = nullptr; // null: the real file system
};

// Re-encodes the picture at FileName in place as JPEG.
//
// The route follows the name only: an extension (from the last "." of the file name) equal to
// ".JPG", ignoring the case of a-z, is decoded as JPEG, anything else as a Windows bitmap. The
// canvas is the picture's own size with job.KeepSize, otherwise Width x Height, the picture
// point-sampled onto it; a canvas side below 1 or beyond kMaxJpegSide, or more than kMaxPixels in
// all, fails. The text stamp is drawn, the canvas encoded at Quality modulo 256, and the result
// replaces the file through SafeReplacement. Unless job.NoBackup, the file is copied to FileName +
// ".bak" unless that exists (MakeBackup): a bitmap right after decoding, a JPEG after encoding; a
// backup that cannot be made fails the file.
//
// Returns what happened: on success the sizes before and after and the dimensions; on failure
// its reason and the system's words for it, with what was known by then. A missing file appends
// one line to services.log; no other failure is logged. On failure the file is left as it was,
// and no file is left beside it but a bitmap's backup made before the failure. Never throws.
CompressOutcome Compress(const QString &FileName, const CompressionJob &job,
                         const CompressionServices &services = {});

// Compress with the job's values as integers: NoBackup 0 makes the backup, KeepSize 1 keeps the
// size. Returns 1 on success, 0 on any failure. Never throws.
int CompressImage(const QString &FileName, int Width, int Height, int Quality, int NoBackup,
                  int KeepSize, const CompressionServices &services = {});
