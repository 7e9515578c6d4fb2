// The module corvane-formats.so: the converted formats' decoders behind ConvertedDecoders, so
// that their libraries are loaded only by a process that meets such a picture.

#include "engine/converteddecoders.h"
#include "engine/engineerror.h"
#include "engine/heifpicture.h"
#include "engine/pngpicture.h"
#include "engine/tiffpicture.h"
#include "engine/webppicture.h"

namespace {

// Reads from the stream's position to its end. fileBytes only refuses a large file early and sizes
// the reserve; the loop counts the bytes really read, so a file that has grown since cannot pass
// the limit.
QByteArray readWhole(std::FILE *file, qint64 fileBytes)
{
    if (fileBytes > kMaxWholeFileBytes)
        throw EngineError(FailureReason::TooLarge, QStringLiteral("The file is over 1 GB."));
    QByteArray data;
    data.reserve(qsizetype(fileBytes));
    char buffer[64 * 1024];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (data.size() + qint64(got) > kMaxWholeFileBytes)
            throw EngineError(FailureReason::TooLarge, QStringLiteral("The file is over 1 GB."));
        data.append(buffer, qsizetype(got));
    }
    // fread returns 0 at the end and on an error alike; without this a failed read would pass for
    // a shorter file.
    if (std::ferror(file))
        throw EngineError(FailureReason::CannotRead,
                          QStringLiteral("The picture file cannot be read."));
    return data;
}

// Counts in 64 bits and takes a negative side as 0, so it cannot lower a sum. 4000 by 3000 at 4
// channels gives 48,000,000.
qint64 rasterBytes(qint64 width, qint64 height, int channels)
{
    return std::max<qint64>(width, 0) * std::max<qint64>(height, 0) * channels;
}

// RIFF header, then the first chunk's header and enough of a VP8X, VP8 or VP8L header.
constexpr qsizetype kWebPHeadBytes = 64;

// PNG and TIFF are opened on the stream, WebP and HEIF on the whole file in memory, which is why
// readConvertedHeader adds fileBytes for those two.
std::unique_ptr<ConvertedPicture> openConverted(PictureFormat format, std::FILE *file,
                                                qint64 fileBytes)
{
    switch (format) {
    case PictureFormat::Png:
        return OpenPng(file);
    case PictureFormat::Tiff:
        return OpenTiff(file);
    case PictureFormat::WebP:
        return OpenWebP(readWhole(file, fileBytes));
    case PictureFormat::Heif:
        return OpenHeif(readWhole(file, fileBytes));
    case PictureFormat::Jpeg:
    case PictureFormat::Bitmap:
        break;
    }
    throw EngineError(FailureReason::Other, QStringLiteral("Not a converted format."));
}

bool readConvertedHeader(PictureFormat format, std::FILE *file, qint64 fileBytes,
                         ConvertedHeader &header)
{
    switch (format) {
    case PictureFormat::Png: {
        PngHeaderInfo png;
        if (!ReadPngHeader(file, png))
            return false;
        // Interlaced passes each span the whole picture, so a full raster is counted; otherwise
        // rows can be decoded one after another and nothing is.
        header = {png.width, png.height,
                  png.interlaced ? rasterBytes(png.width, png.height, 4) : 0};
        return true;
    }
    case PictureFormat::Tiff: {
        TiffHeaderInfo tiff;
        if (!ReadTiffHeader(file, tiff))
            return false;
        header = {tiff.width, tiff.height, tiff.heldBytes};
        return true;
    }
    case PictureFormat::WebP: {
        QByteArray head(kWebPHeadBytes, '\0');
        // Cut to what was read, so that the zero fill of a short file is not taken for header
        // bytes.
        head.resize(qsizetype(std::fread(head.data(), 1, std::size_t(head.size()), file)));
        // Chooses the factor below: 12 is three rasters of 4 bytes a pixel, so a 1000 by 500
        // animation counts 6,000,000 bytes besides the file, a still picture 2,000,000.
        bool animated = false;
        if (!ReadWebPHeader(head, header.width, header.height, animated))
            return false;
        // The decoded raster, and for an animation the decoder's two canvases.
        header.heldBytes = fileBytes + rasterBytes(header.width, header.height, animated ? 12 : 4);
        return true;
    }
    case PictureFormat::Heif: {
        // On success each pixel counts 10 bytes: three planes of 2 bytes and 4 for the raster.
        if (!ReadHeifHeader(file, fileBytes, header.width, header.height))
            return false;
        // The file, the codec's planes (up to 16 bits at 4:4:4) and the interleaved raster.
        header.heldBytes = fileBytes + rasterBytes(header.width, header.height, 6 + 4);
        return true;
    }
    case PictureFormat::Jpeg:
    case PictureFormat::Bitmap:
        break;
    }
    return false;
}

class FormatDecoders final : public ConvertedDecoders
{
public:
    std::unique_ptr<ConvertedPicture> open(PictureFormat format, std::FILE *file,
                                           qint64 fileBytes) const override
    {
        return openConverted(format, file, fileBytes);
    }
    bool readHeader(PictureFormat format, std::FILE *file, qint64 fileBytes,
                    ConvertedHeader &header) const override
    {
        return readConvertedHeader(format, file, fileBytes, header);
    }
};

} // namespace

// C linkage keeps the symbol's name plain for a lookup at run time, and default visibility exports
// it even from a build that hides symbols. The object belongs to the module: callers must not
// delete it, nor use it once the module is unloaded.
extern "C" __attribute__((visibility("default"))) const ConvertedDecoders *
corvane_converted_decoders()
{
    static const FormatDecoders decoders;
    return &decoders;
}
