#pragma once

#include <QList>
#include <QString>

#include <optional>

// The kinds of picture the engine reads, told by the file name only: from its last "." to the
// end, ignoring the case of a-z. The content is never sniffed.
enum class PictureFormat {
    Jpeg,   // ".jpg"
    Bitmap, // ".bmp", and every name no other format claims
    Png,    // ".png"
    WebP,   // ".webp"
    Tiff,   // ".tif", ".tiff"
    Heif,   // ".heic", ".heif"
};

PictureFormat FormatOfName(const QString &fileName);

// A picture of these formats is written as JPEG beside it (ConvertedName) and stays as it is.
bool IsConvertedFormat(PictureFormat format);

// "shot.png" -> "shot.jpg": the name of a converted picture's result, the folder kept.
QString ConvertedName(const QString &path);

// The formats a folder scan adds after its ".jpg" and ".bmp" passes, in the order of their passes.
QList<PictureFormat> ConvertedFormats();

// Parses a --formats value: "all", or names separated by commas (png, webp, tif, tiff, heic,
// heif; jpg and bmp are accepted and always scanned). Gives the converted formats asked for in
// the order of ConvertedFormats(), or nullopt naming the first unknown word in `unknown`.
std::optional<QList<PictureFormat>> ParseFormatList(const QString &text, QString *unknown);

// True when `name` ends in an extension of `format` (any case).
bool HasExtensionOf(const QString &name, PictureFormat format);
