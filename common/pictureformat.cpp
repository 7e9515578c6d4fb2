/*
 * Tells picture formats by file name extension alone, without looking at any file's content, and
 * reads the user's list of formats to convert. File names and list words both end up in
 * formatOfExtension, so they share one set of spellings. ConvertedFormats fixes which formats can
 * be asked for and in which order they are returned.
 */
#include "common/pictureformat.h"

#include "common/asciicase.h"

#include <QStringList>

#include <array>
#include <utility>

namespace {

using Extension = std::pair<const char16_t *, PictureFormat>;

// Upper case with the dot, as compared by SameIgnoringAsciiCase. A format may have several
// spellings, as TIFF does.
constexpr std::array<Extension, 7> kExtensions{{
    {u".JPG", PictureFormat::Jpeg},
    {u".BMP", PictureFormat::Bitmap},
    {u".PNG", PictureFormat::Png},
    {u".WEBP", PictureFormat::WebP},
    {u".TIF", PictureFormat::Tiff},
    {u".TIFF", PictureFormat::Tiff},
    {u".HEIC", PictureFormat::Heif},
}};

std::optional<PictureFormat> formatOfExtension(QStringView extension)
{
    for (const Extension &known : kExtensions)
        if (SameIgnoringAsciiCase(extension, known.first))
            return known.second;
    if (SameIgnoringAsciiCase(extension, u".HEIF"))
        return PictureFormat::Heif;
    return std::nullopt;
}

// The view points into `name`, which must outlive it. The dot is included, and a dot in a folder
// name counts too: "/a.b/c" gives ".b/c", which matches no format.
QStringView extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QStringView() : QStringView(name).mid(dot);
}

std::optional<PictureFormat> formatOfWord(const QString &word)
{
    const QString lower = word.trimmed().toLower();
    if (lower == QStringLiteral("heif"))
        return PictureFormat::Heif;
    // An empty word, as between two commas, is unknown and not skipped.
    if (lower.isEmpty() || lower.contains(u'.'))
        return std::nullopt;
    return formatOfExtension(QStringView(QString(u'.' + lower)));
}

} // namespace

PictureFormat FormatOfName(const QString &fileName)
{
    const QStringView extension = extensionOf(fileName);
    if (extension.isEmpty())
        return PictureFormat::Bitmap;
    return formatOfExtension(extension).value_or(PictureFormat::Bitmap);
}

bool IsConvertedFormat(PictureFormat format)
{
    return format != PictureFormat::Jpeg && format != PictureFormat::Bitmap;
}

QString ConvertedName(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    const qsizetype slash = path.lastIndexOf(u'/');
    // A dot before the last slash belongs to a folder: "/a.b/c" becomes "/a.b/c.jpg", while
    // "/p/x.png" becomes "/p/x.jpg". Names differing only in extension give the same result.
    const QString stem = dot > slash ? path.left(dot) : path;
    return stem + QStringLiteral(".jpg");
}

QList<PictureFormat> ConvertedFormats()
{
    return {PictureFormat::Png, PictureFormat::WebP, PictureFormat::Tiff, PictureFormat::Heif};
}

std::optional<QList<PictureFormat>> ParseFormatList(const QString &text, QString *unknown)
{
    if (text.trimmed().compare(QStringLiteral("all"), Qt::CaseInsensitive) == 0)
        return ConvertedFormats();
    QList<PictureFormat> asked;
    for (const QString &word : text.split(u',')) {
        const std::optional<PictureFormat> format = formatOfWord(word);
        if (!format) {
            if (unknown)
                *unknown = word.trimmed();
            return std::nullopt;
        }
        asked.append(*format);
    }
    QList<PictureFormat> formats;
    // Walking the fixed list drops duplicates and formats that are not converted:
    // "tiff,png,png,jpg" gives PNG, TIFF. "jpg" alone is valid but gives an empty list, not
    // nullopt.
    for (const PictureFormat format : ConvertedFormats())
        if (asked.contains(format))
            formats.append(format);
    return formats;
}

// Has no fallback, unlike FormatOfName: "x.txt" is a Bitmap there, but does not have a Bitmap
// extension here.
bool HasExtensionOf(const QString &name, PictureFormat format)
{
    const QStringView extension = extensionOf(name);
    return !extension.isEmpty() && formatOfExtension(extension) == format;
}
