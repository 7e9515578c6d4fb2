#pragma once

#include "common/compressionjob.h"
#include "engine/bytesink.h"
#include "engine/compressoutcome.h"
#include "engine/filesystem.h"
#include "engine/processlog.h"
#include "engine/textstamp.h"

#include <QList>
#include <QRgb>
#include <QSize>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class FolderFlushes;
struct PictureHeader;

// A text stamp prepared ahead of the compression, on the thread that may draw text (Qt's font
// machinery is the main thread's), for the canvas the picture's header promises. Read only
// while the file is compressed, on any thread: the strip is an implicitly shared QByteArray that no
// one writes once prepared, so copies of it share the pixels safely.
struct StampForCanvas
{
    QSize canvas;                           // what it was prepared for; empty: none could be
    QList<QRgb> palette;                    // the canvas's colour table, empty for true colour
    std::optional<PreparedTextStamp> stamp; // nullopt: nothing to draw
    std::exception_ptr failure;             // what preparing threw, thrown at the stamp step
};

// Prepares `stamp` for the canvas `job` gives the picture `header` describes. Never throws:
// a failure is kept for the stamp step, so that the file fails where it would have.
StampForCanvas PrepareStampForCanvas(const TextStamp &stamp, const PictureHeader &header,
                                     const CompressionJob &job);

// What CompressImage needs from its caller besides the job's values. Nothing here is owned: the
// objects pointed to must outlive the call.
struct CompressionServices
{
    ProcessLog *log = nullptr; // receives "<FileName> 文件已经不存在"; may be null
    TextStampSource
        currentTextStamp; // called once, when the file reaches the stamp step; empty: no stamp
    FileSystem *fileSystem = nullptr; // null: the real file system
    // The path to write the picture at FileName to, instead of replacing it; empty (or an empty
    // result): in place. Called once, after the picture was opened.
    std::function<QString(const QString &FileName)> outputPath;
    // Set: the stamp is this one and currentTextStamp is not called; a canvas other than the
    // one it was prepared for fails the file (StampFailed), as does the failure it holds.
    const StampForCanvas *preparedStamp = nullptr;
    // Set: the route whatever the name (true: JPEG), for a picture whose name says nothing.
    std::optional<bool> jpegRoute;
    // With job.DryRun: the encoded data go here too, as they are made (a picture that fails
    // later may have sent some). Null: they are only counted.
    ByteSink *dryRunSink = nullptr;
    // Set: the flush of a folder a result was renamed or linked into is left to these, for
    // their owner to make when the run ends (FolderFlushes::Flush). Null: it is made at once.
    FolderFlushes *folderFlushes = nullptr;
};

// Re-encodes the picture at FileName as JPEG, in place or at services.outputPath.
//
// The route follows the name only (FormatOfName, common/pictureformat.h): ".jpg" is decoded as
// JPEG; ".png", ".webp", ".tif", ".tiff", ".heic" and ".heif" by their own decoders
// (ConvertedPicture), their EXIF and colour profile carried over; anything else as a Windows
// bitmap. A picture of those other formats is never replaced: its result is a new file,
// ConvertedName(FileName) beside it (or at services.outputPath), as for an output path below,
// without a backup; with OnlySmaller a result that is not smaller is not written at all. The
// picture is opened once; everything read of it comes through that open. The canvas is the
// picture's own size with job.KeepSize, otherwise Width x Height, the picture point-sampled onto
// it; a canvas side below 1 or beyond kMaxJpegSide, or more than kMaxPixels in all, fails. The text
// stamp is drawn, the canvas encoded at Quality modulo 256, and the result replaces the file
// through SafeReplacement, which fails (ChangedMeanwhile) when another program saved the file
// meanwhile. Unless job.NoBackup, the file is copied to FileName + ".bak" unless a regular file
// of that name exists (MakeBackup): a bitmap right after decoding, a JPEG after encoding; a
// backup that cannot be made, or anything but a regular file of that name, fails the file.
//
// The job's further switches:
// - OnlySmaller: once the new data reach the file's size, encoding stops, nothing is written or
//   backed up, and the outcome is a success with `kept` set and bytesAfter == bytesBefore.
// - An output path: the result goes into a new file there (SafeNewFile; folders made as
//   needed), never over an existing entry unless job.Overwrite; nothing at FileName is touched
//   and no backup is made. A picture kept by OnlySmaller is copied there as it is.
// - DryRun: decodes and encodes, writes nothing anywhere (no backup, no temporary file) and
//   reports in bytesAfter the size the file would have had.
// - SkipExisting, with an output path: a regular file there whose modification time is not
//   before the picture's is taken for this picture's result; nothing is read beyond the open or
//   written, and the outcome is a success with `alreadyDone` set and bytesAfter its size.
// - PreserveTimes: the file written keeps the picture's access and modification times. A backup
//   always keeps them.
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
