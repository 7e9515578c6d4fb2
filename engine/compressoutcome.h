#pragma once

#include <QSize>
#include <QString>

// Why a file failed; None for a file that was compressed.
enum class FailureReason {
    None,
    MissingFile,            // nothing at the path
    NotRegularFile,         // a folder, a pipe, a device ...
    NotABitmap,             // a file read as a bitmap that is none
    NotAJpeg,               // a file named .jpg that holds no JPEG data (or nothing)
    UnsupportedColourSpace, // CMYK, YCCK, or a component count the engine does not convert
    TooLarge,               // beyond the pixel limit, or too many scans or too much metadata
    CanvasOutOfRange,       // a target size below 1 or beyond the pixel limit
    DamagedData,            // data the decoder cannot read to the end
    OutOfMemory,
    CannotRead,
    CannotWrite,      // the replacement could not be written or moved into place
    ReadOnly,         // the picture may not be written
    BackupFailed,     // a backup was asked for and could not be made
    StampFailed,      // the text stamp could not be drawn
    ChangedMeanwhile, // another program saved the picture while it was being compressed
    OutputExists,     // a file is already at the output path, and overwriting was not asked for
    OutputIsSource,   // the output path leads to the picture itself
    OutputTaken,      // another file of the same run is written to the output path
    CannotFit,        // the size limit is not met even at quality 1
    Other,            // anything else; the detail says what
};

// What compressing one file did. Sizes and dimensions are those known when it ended: -1 and an
// empty size for what was not reached.
struct CompressOutcome
{
    FailureReason reason = FailureReason::None;
    QString detail;          // the system's or the library's own words, for a failure
    int systemError = 0;     // the errno of the system call that failed, if one did
    QString note;            // for a failure, in the user's language: what the reason is about
    qint64 bytesBefore = -1; // the file as read
    qint64 bytesAfter = -1;  // the JPEG data written
    QSize sizeIn;            // the picture's own size
    QSize sizeOut;           // the canvas encoded
    int warnings = 0;        // damaged data the decoder read through (a success all the same)
    bool kept = false;       // OnlySmaller: the new data were not smaller, the file stays as it was
    bool alreadyDone = false; // SkipExisting: the result was there, not older; nothing written
    double minGain = 0;       // kept: the gain in per cent the data fell short of; 0: not smaller
    bool jpegData = false;    // a file that is no bitmap starts as JPEG data do (FF D8 FF)
    bool firstFrameOnly = false; // an animation or a file of several pictures: only the first
    qint64 milliseconds = -1;    // how long compressing it took, as the batch measured it

    bool ok() const { return reason == FailureReason::None; }
};

// A short phrase for a reason ("not a JPEG file"), in the user's language. Safe on any thread.
QString ReasonText(FailureReason reason);

// The reason, and after a colon the note where there is one, else the detail. The detail is
// English: for a reader of another language the reason stands alone, followed in brackets by
// the system's words for systemError, which strerror gives in the locale's language.
QString FailureText(const CompressOutcome &outcome);
