#pragma once

#include "common/compressionjob.h"
#include "engine/bytesink.h"
#include "engine/compressoutcome.h"
#include "engine/filesystem.h"
#include "engine/safefile.h"
#include "engine/sourcefile.h"

#include <QString>

#include <memory>
#include <optional>

// Where a compressed picture goes: over the picture itself (SafeReplacement), into a new file at
// `outputPath` when that is not empty (SafeNewFile, with the source's permission bits), or, in
// a dry run, nowhere (only counted). With job.PreserveTimes the file written gets the source's
// access and modification times. With job.OnlySmaller, Sink() throws NotSmaller as soon as the
// data reach the source's size, or with job.MinGain come within MinGain per cent of it; the
// file written is then discarded.
class PictureOutput
{
public:
    // Thrown by Sink() with job.OnlySmaller: the new data would not be smaller.
    struct NotSmaller
    {};

    // In a dry run the data also go to `dryRunSink` unless it is null. The flush of the folder
    // the file is put into is left to `flushes` when given (SafeOutput::DeferFolderFlushTo).
    PictureOutput(SourceFile &source, const QString &FileName, const QString &outputPath,
                  const CompressionJob &job, FileSystem &fs, ByteSink *dryRunSink = nullptr,
                  FolderFlushes *flushes = nullptr);
    PictureOutput(const PictureOutput &) = delete;
    PictureOutput &operator=(const PictureOutput &) = delete;

    ByteSink &Sink();
    // Only a picture replaced in place is backed up.
    bool ReplacesInPlace() const { return m_inPlace; }
    // Puts the file in place (nothing in a dry run) and sets outcome.bytesAfter.
    void Commit(CompressOutcome &outcome);

private:
    class Counter final : public ByteSink
    {
    public:
        void Write(const void *data, std::size_t size) override
        {
            written += qint64(size);
            if (copy)
                copy->Write(data, size);
        }
        qint64 written = 0;
        ByteSink *copy = nullptr;
    };

    class BelowLimit final : public ByteSink
    {
    public:
        BelowLimit(ByteSink &out, qint64 limit)
            : m_out(out)
            , m_limit(limit)
        {}
        void Write(const void *data, std::size_t size) override;

    private:
        ByteSink &m_out;
        qint64 m_limit;
        qint64 m_written = 0;
    };

    std::unique_ptr<SafeOutput> m_file; // null in a dry run
    Counter m_counter;
    std::optional<BelowLimit> m_limit;
    bool m_inPlace = false;
};

// With job.OnlySmaller and an output path, the original's bytes go there as they are, so that
// the output folder holds every picture of the run. Does nothing in place or in a dry run.
void KeepOriginal(SourceFile &source, const QString &outputPath, const CompressionJob &job,
                  FileSystem &fs, FolderFlushes *flushes = nullptr);
