#include "engine/compressimage.h"

#include "common/filename.h"
#include "common/pictureformat.h"
#include "engine/bmpreader.h"
#include "engine/canvassize.h"
#include "engine/carriedmetadata.h"
#include "engine/convertedroute.h"
#include "engine/engineerror.h"
#include "engine/exiforientation.h"
#include "engine/jpegcodec.h"
#include "engine/jpegmarkers.h"
#include "engine/pictureheader.h"
#include "engine/pictureoutput.h"
#include "engine/pointsampler.h"
#include "engine/resampler.h"
#include "engine/safefile.h"
#include "engine/sizelimit.h"
#include "engine/sourcefile.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

struct CanvasSize
{
    int width = 0;
    int height = 0;
};

CanvasSize canvasSize(const CompressionJob &job, QSize picture, int orientation,
                      CompressOutcome &outcome)
{
    outcome.sizeIn = picture;
    const QSize canvas = JobCanvas(job, picture, orientation);
    CanvasSize size{canvas.width(), canvas.height()};
    if (size.height < 1 || size.width < 1 || size.height > kMaxJpegSide ||
        size.width > kMaxJpegSide || static_cast<long long>(size.width) * size.height > kMaxPixels)
        throw EngineError(FailureReason::CanvasOutOfRange,
                          QStringLiteral("The canvas size is out of range."));
    outcome.sizeOut = canvas;
    return size;
}

// libjpeg's DCT scaling shrinks by a box filter of its blocks; the Lanczos filter then takes at
// least this factor, which keeps the result as sharp as a resize of the full decode.
constexpr int kFilteredShrinkMargin = 2;

QSize decodeCover(CanvasSize size)
{
    return {size.width * kFilteredShrinkMargin, size.height * kFilteredShrinkMargin};
}

// A stamp prepared beforehand is taken as it is, but only for the canvas it was made for.
std::optional<PreparedTextStamp> takePrepared(const StampForCanvas &prepared, CanvasSize size,
                                              const QList<QRgb> &palette)
{
    if (prepared.failure)
        std::rethrow_exception(prepared.failure);
    if (prepared.canvas != QSize(size.width, size.height) || prepared.palette != palette)
        throw EngineError(FailureReason::StampFailed,
                          QStringLiteral("The picture changed while it was compressed"));
    return prepared.stamp;
}

std::optional<PreparedTextStamp> prepareStamp(const CompressionServices &services, CanvasSize size,
                                              const QList<QRgb> &palette)
{
    if (services.preparedStamp)
        return takePrepared(*services.preparedStamp, size, palette);
    if (!services.currentTextStamp)
        return std::nullopt;
    return PreparedTextStamp::Prepare(services.currentTextStamp(), size.width, size.height,
                                      palette);
}

// Carries the canvas rows from the sampling through the stamp and the colour table into the
// encoder. Rows pass untouched where possible; only rows the stamp covers are copied.
class CanvasStream
{
public:
    // Filtered: the canvas is resampled (true colour), otherwise point-sampled.
    CanvasStream(RowSource &source, CanvasSize size, const std::optional<PreparedTextStamp> &stamp,
                 bool filtered)
        : m_size(size)
        , m_stamp(stamp ? &*stamp : nullptr)
        , m_indexed(!filtered && source.format() == PixelFormat::Indexed8)
    {
        if (filtered)
            m_filtered.emplace(source, size.width, size.height);
        else
            m_sampled.emplace(source, size.width, size.height);
        if (m_indexed) {
            m_rgb.resize(static_cast<std::size_t>(size.width) * 3);
            fillColourTable(source.palette());
        }
    }

    void run(JpegEncoder &encoder)
    {
        for (int y = 0; y < m_size.height; ++y)
            encoder.writeRow(canvasRow(y));
    }

    HeldCanvas hold()
    {
        HeldCanvas canvas{m_size.width, m_size.height, {}};
        const std::size_t stride = std::size_t(m_size.width) * 3;
        canvas.rgb.resize(stride * std::size_t(m_size.height));
        for (int y = 0; y < m_size.height; ++y)
            std::memcpy(&canvas.rgb[stride * std::size_t(y)], canvasRow(y), stride);
        return canvas;
    }

private:
    // A stamp prepared for a colour table goes onto the indices, any other onto the colours: a
    // grey JPEG's indices make a true-colour canvas.
    const std::uint8_t *canvasRow(int y)
    {
        const std::uint8_t *row = m_filtered ? m_filtered->nextRow() : m_sampled->nextRow();
        const bool stamped = m_stamp && y >= m_stamp->top() && y < m_stamp->bottom();
        if (stamped && m_stamp->format() == PixelFormat::Indexed8)
            row = stampCopy(row, y);
        if (m_indexed)
            row = expand(row);
        if (stamped && m_stamp->format() == PixelFormat::Rgb24)
            row = stampCopy(row, y);
        return row;
    }

    const std::uint8_t *stampCopy(const std::uint8_t *row, int y)
    {
        const PixelFormat format = m_stamp->format();
        const std::size_t bytes = static_cast<std::size_t>(m_size.width) * BytesPerPixel(format);
        m_stamped.resize(bytes);
        std::memcpy(m_stamped.data(), row, bytes);
        CanvasRow canvas{y, m_size.width, format, m_stamped.data()};
        ApplyTextStamp(canvas, *m_stamp);
        return m_stamped.data();
    }

    const std::uint8_t *expand(const std::uint8_t *indices)
    {
        std::uint8_t *out = m_rgb.data();
        for (int x = 0; x < m_size.width; ++x, out += 3)
            std::memcpy(out, &m_colours[std::size_t{indices[x]} * 3], 3);
        return m_rgb.data();
    }

    void fillColourTable(const QList<QRgb> &palette)
    {
        for (qsizetype i = 0; i < palette.size() && i < 256; ++i) {
            m_colours[i * 3] = static_cast<std::uint8_t>(qRed(palette[i]));
            m_colours[i * 3 + 1] = static_cast<std::uint8_t>(qGreen(palette[i]));
            m_colours[i * 3 + 2] = static_cast<std::uint8_t>(qBlue(palette[i]));
        }
    }

    std::optional<SampledRows> m_sampled;
    std::optional<FilteredRows> m_filtered;
    CanvasSize m_size;
    const PreparedTextStamp *m_stamp;
    bool m_indexed;
    std::array<std::uint8_t, std::size_t{256} * 3> m_colours{};
    std::vector<std::uint8_t> m_rgb;
    std::vector<std::uint8_t> m_stamped;
};

FileSystem &fileSystemOf(const CompressionServices &services)
{
    return services.fileSystem ? *services.fileSystem : FileSystem::real();
}

// The one open of the picture: a missing file is logged, with the path as given.
std::unique_ptr<SourceFile> openPicture(const QString &FileName, FileSystem &fs,
                                        const CompressionServices &services,
                                        CompressOutcome &outcome)
{
    try {
        auto source = std::make_unique<SourceFile>(FileName, fs);
        outcome.bytesBefore = source->Info().st_size;
        return source;
    } catch (const EngineError &error) {
        if (error.reason() != FailureReason::MissingFile)
            throw;
        if (services.log)
            services.log->Append(DisplayFileName(FileName) + QStringLiteral(" 文件已经不存在"));
        throw EngineError(FailureReason::MissingFile, QString()); // the reason says it all
    }
}

// The identity of the backup made now, if one was. From here to the rename the picture is this
// run's alone: see LockForReplacement.
std::optional<FileIdentity> backUp(SourceFile &source, const QString &FileName,
                                   const CompressionJob &job, const PictureOutput &output,
                                   FileSystem &fs)
{
    if (!output.ReplacesInPlace())
        return std::nullopt;
    source.LockForReplacement();
    if (job.NoBackup)
        return std::nullopt;
    return MakeBackup(source, FileName + QStringLiteral(".bak"), fs);
}

// A backup of the version another program has since replaced is taken away again: a retry
// makes the backup of the version it compresses. No other run of this program can rely on it,
// since none could replace the picture while this one held it.
void commit(PictureOutput &output, const QString &FileName,
            const std::optional<FileIdentity> &backup, FileSystem &fs, CompressOutcome &outcome)
{
    try {
        output.Commit(outcome);
    } catch (const EngineError &error) {
        if (backup && error.reason() == FailureReason::ChangedMeanwhile)
            RemoveBackup(FileName + QStringLiteral(".bak"), *backup, fs);
        throw;
    }
}

JpegEncoderSettings encoderSettings(const CompressionJob &job, CanvasSize size, bool multipleScans)
{
    return {size.width, size.height, job.Quality, multipleScans || job.Progressive, job.Optimize};
}

// Within a size limit the canvas is held and encoded in memory until a quality fits.
void encode(CanvasStream &canvas, JpegEncoder &encoder, const JpegEncoderSettings &settings,
            const std::vector<JpegSegment> &segments, const CompressionJob &job, ByteSink &out)
{
    if (job.MaxBytes > 0) {
        const LimitedJpeg jpeg = EncodeWithin(canvas.hold(), settings, segments, job.MaxBytes);
        out.Write(jpeg.data.constData(), std::size_t(jpeg.data.size()));
        return;
    }
    encoder.start(out, settings, segments);
    canvas.run(encoder);
    encoder.finish();
}

void compressJpeg(SourceFile &source, const QString &FileName, const CompressionJob &job,
                  const CompressionServices &services, const QString &outputPath,
                  CompressOutcome &outcome)
{
    FileSystem &fs = fileSystemOf(services);
    // Created before the decoder's buffers: measured, the other order of libjpeg's allocations
    // slowed the encoder's reading of the decoder's rows by up to 5 % on some picture widths.
    JpegEncoder encoder;
    std::FILE *file = source.Stream();
    const PictureMetadata metadata = ReadJpegMetadata(file, job.KeepMetadata);
    if (std::fseek(file, 0, SEEK_SET) != 0)
        throw EngineError(FailureReason::CannotRead,
                          QStringLiteral("The picture file cannot be read."));
    const int orientation = TiffOrientation(metadata.exif);
    CanvasSize size;
    bool filtered = false;
    JpegDecoder decoder(file, [&](QSize image) {
        size = canvasSize(job, image, orientation, outcome);
        filtered = IsFiltered(job, image, QSize(size.width, size.height));
        return filtered ? decodeCover(size) : QSize();
    });
    const std::optional<PreparedTextStamp> stamp = prepareStamp(services, size, {});
    const std::vector<JpegSegment> segments =
        JpegMetadataSegments(CarriedMetadata(metadata, job, QSize(size.width, size.height)));
    PictureOutput output(source, FileName, outputPath, job, fs, services.dryRunSink,
                         services.folderFlushes);
    CanvasStream canvas(decoder, size, stamp, filtered);
    encode(canvas, encoder, encoderSettings(job, size, decoder.hasMultipleScans()), segments, job,
           output.Sink());
    // The decoder takes a read error for the end of the data; a picture cut short by one fails.
    if (std::ferror(file))
        throw EngineError(FailureReason::CannotRead,
                          QStringLiteral("The picture file cannot be read."));
    outcome.warnings = decoder.warnings();
    const std::optional<FileIdentity> backup = backUp(source, FileName, job, output, fs);
    commit(output, FileName, backup, fs, outcome);
}

// A file that is no bitmap notes whether it holds JPEG data, read through the picture's one
// open, so that the report can say why it was not read as JPEG.
std::unique_ptr<RowSource> openBitmap(SourceFile &source, CompressOutcome &outcome)
{
    try {
        return OpenBmp(source.Device());
    } catch (const EngineError &error) {
        if (error.reason() != FailureReason::NotABitmap)
            throw;
        try {
            outcome.jpegData = source.Device()->read(3) == QByteArrayLiteral("\xFF\xD8\xFF");
        } catch (const EngineError &) {
            // only the note is lost: the file fails for the reason it was no bitmap
        }
        throw;
    }
}

// The output is made before the backup, so that a picture that cannot be replaced fails before
// its backup is written. The backup comes before the sizing, unless only a smaller result or one
// within a size limit is to be kept: then it waits until the result is known.
void compressBitmap(SourceFile &source, const QString &FileName, const CompressionJob &job,
                    const CompressionServices &services, const QString &outputPath,
                    CompressOutcome &outcome)
{
    FileSystem &fs = fileSystemOf(services);
    const std::unique_ptr<RowSource> bitmap = openBitmap(source, outcome);
    PictureOutput output(source, FileName, outputPath, job, fs, services.dryRunSink,
                         services.folderFlushes);
    std::optional<FileIdentity> backup;
    const bool backUpLate = job.OnlySmaller || job.MaxBytes > 0;
    if (!backUpLate)
        backup = backUp(source, FileName, job, output, fs);
    const QSize picture(bitmap->width(), bitmap->height());
    const CanvasSize size = canvasSize(job, picture, 1, outcome);
    const bool filtered = IsFiltered(job, picture, QSize(size.width, size.height));
    const bool indexed = !filtered && bitmap->format() == PixelFormat::Indexed8;
    const std::optional<PreparedTextStamp> stamp =
        prepareStamp(services, size, indexed ? bitmap->palette() : QList<QRgb>());
    JpegEncoder encoder;
    CanvasStream canvas(*bitmap, size, stamp, filtered);
    encode(canvas, encoder, encoderSettings(job, size, false), {}, job, output.Sink());
    if (backUpLate)
        backup = backUp(source, FileName, job, output, fs);
    commit(output, FileName, backup, fs, outcome);
}

// A result not older than the picture is what an earlier run made of it (results are only ever
// put in place whole): it stays, and nothing is decoded or written.
bool alreadyDone(const SourceFile &source, const QString &outputPath, FileSystem &fs,
                 CompressOutcome &outcome)
{
    struct stat result = {};
    if (fs.lstat(EncodeFileName(outputPath), result) != 0 || !S_ISREG(result.st_mode))
        return false;
    const timespec &made = result.st_mtim;
    const timespec &changed = source.Info().st_mtim;
    if (made.tv_sec < changed.tv_sec ||
        (made.tv_sec == changed.tv_sec && made.tv_nsec < changed.tv_nsec))
        return false;
    outcome.alreadyDone = true;
    outcome.bytesAfter = result.st_size;
    return true;
}

// Another format's picture is its own original: the result is a new file, never a backup.
void compressConverted(PictureFormat format, SourceFile &source, const QString &FileName,
                       const CompressionJob &job, const CompressionServices &services,
                       const QString &outputPath, CompressOutcome &outcome)
{
    FileSystem &fs = fileSystemOf(services);
    JpegEncoder encoder;
    const std::unique_ptr<ConvertedPicture> picture = OpenConverted(format, source);
    const QSize image(picture->width(), picture->height());
    const CanvasSize size =
        canvasSize(job, image, TiffOrientation(picture->metadata().exif), outcome);
    const bool filtered = IsFiltered(job, image, QSize(size.width, size.height));
    const std::optional<PreparedTextStamp> stamp = prepareStamp(services, size, {});
    const std::vector<JpegSegment> segments = JpegMetadataSegments(
        CarriedMetadata(picture->metadata(), job, QSize(size.width, size.height)));
    PictureOutput output(source, FileName, outputPath, job, fs, services.dryRunSink,
                         services.folderFlushes);
    CanvasStream canvas(*picture, size, stamp, filtered);
    encode(canvas, encoder, encoderSettings(job, size, false), segments, job, output.Sink());
    outcome.warnings = picture->warnings();
    outcome.firstFrameOnly = picture->firstFrameOnly();
    commit(output, FileName, std::nullopt, fs, outcome);
}

PictureFormat routeOf(const QString &FileName, const CompressionServices &services)
{
    if (services.jpegRoute)
        return *services.jpegRoute ? PictureFormat::Jpeg : PictureFormat::Bitmap;
    return FormatOfName(FileName);
}

void compress(const QString &FileName, const CompressionJob &job,
              const CompressionServices &services, CompressOutcome &outcome)
{
    FileSystem &fs = fileSystemOf(services);
    const std::unique_ptr<SourceFile> source = openPicture(FileName, fs, services, outcome);
    QString outputPath = services.outputPath ? services.outputPath(FileName) : QString();
    const PictureFormat format = routeOf(FileName, services);
    const bool converted = IsConvertedFormat(format);
    if (converted && outputPath.isEmpty())
        outputPath = ConvertedName(FileName);
    if (job.SkipExisting && !outputPath.isEmpty() && alreadyDone(*source, outputPath, fs, outcome))
        return;
    try {
        if (converted)
            compressConverted(format, *source, FileName, job, services, outputPath, outcome);
        else if (format == PictureFormat::Jpeg)
            compressJpeg(*source, FileName, job, services, outputPath, outcome);
        else
            compressBitmap(*source, FileName, job, services, outputPath, outcome);
    } catch (const PictureOutput::NotSmaller &) {
        // The original's bytes under a .jpg name would be no JPEG: nothing is written.
        if (!converted)
            KeepOriginal(*source, outputPath, job, fs, services.folderFlushes);
        outcome.kept = true;
        outcome.minGain = job.MinGain;
        outcome.bytesAfter = outcome.bytesBefore;
    }
}

} // namespace

CompressOutcome Compress(const QString &FileName, const CompressionJob &job,
                         const CompressionServices &services)
{
    CompressOutcome outcome;
    const auto failed = [&outcome](FailureReason reason, const QString &detail,
                                   int systemError = 0) {
        outcome.reason = reason;
        outcome.detail = detail;
        outcome.systemError = systemError;
        outcome.bytesAfter = -1;
    };
    try {
        compress(FileName, job, services, outcome);
    } catch (const EngineError &error) {
        failed(error.reason(), error.message(), error.systemError());
    } catch (const std::bad_alloc &) {
        failed(FailureReason::OutOfMemory, QString());
    } catch (const std::exception &error) {
        failed(FailureReason::Other, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        failed(FailureReason::Other, QString());
    }
    return outcome;
}

int CompressImage(const QString &FileName, int Width, int Height, int Quality, int NoBackup,
                  int KeepSize, const CompressionServices &services)
{
    const CompressionJob job{Width, Height, Quality, NoBackup != 0, KeepSize == 1};
    return Compress(FileName, job, services).ok() ? 1 : 0;
}

StampForCanvas PrepareStampForCanvas(const TextStamp &stamp, const PictureHeader &header,
                                     const CompressionJob &job)
{
    StampForCanvas prepared;
    if (header.kind == PictureHeader::Kind::Unreadable)
        return prepared;
    const QSize picture(header.width, header.height);
    prepared.canvas = JobCanvas(job, picture, header.orientation);
    // Only a bitmap's canvas keeps its colour table, and only unfiltered; a grey JPEG's indices
    // become colours.
    if (header.kind == PictureHeader::Kind::Bitmap && header.indexed &&
        !IsFiltered(job, picture, prepared.canvas))
        prepared.palette = header.palette;
    const qint64 pixels = qint64(prepared.canvas.width()) * prepared.canvas.height();
    if (prepared.canvas.isEmpty() || pixels > kMaxPixels)
        return prepared; // the file fails before its stamp step
    try {
        prepared.stamp = PreparedTextStamp::Prepare(stamp, prepared.canvas.width(),
                                                    prepared.canvas.height(), prepared.palette);
    } catch (...) {
        prepared.failure = std::current_exception();
    }
    return prepared;
}
