/*
 * Builds the chain of sinks that a compressed picture's bytes pass through. The constructor picks
 * the end of the chain, a SafeOutput or the counter, and may put a size limit in front; Sink()
 * hands out the front. The caller writes everything there and then calls Commit(), which alone
 * gives the file its final name; destroyed before that, a PictureOutput leaves the target as it
 * was. KeepOriginal runs the same steps with the source's own bytes.
 */
#include "engine/pictureoutput.h"

#include <algorithm>
#include <cmath>

namespace {

std::unique_ptr<SafeOutput> makeFile(SourceFile &source, const QString &FileName,
                                     const QString &outputPath, const CompressionJob &job,
                                     FileSystem &fs)
{
    std::unique_ptr<SafeOutput> file;
    if (outputPath.isEmpty()) {
        const FileIdentity read = source.Identity();
        file = std::make_unique<SafeReplacement>(FileName, fs, &read);
    } else {
        const FileIdentity read = source.Identity();
        file = std::make_unique<SafeNewFile>(outputPath, source.Info().st_mode, job.Overwrite, fs,
                                             &read);
    }
    if (job.PreserveTimes)
        file->KeepTimes(source.Info().st_atim, source.Info().st_mtim);
    return file;
}

// The first size that is not written: the source's own, or less by MinGain per cent.
qint64 firstRefusedSize(qint64 sourceBytes, double minGain)
{
    // An output of exactly `allowed` bytes still passes, hence the 1 added at the end. For 1000
    // bytes and a gain of 10, 900 passes and 901 is refused; with a gain of 0 the min gives 999,
    // so 1000 is refused.
    const auto allowed =
        static_cast<qint64>(std::floor(double(sourceBytes) * (100 - minGain) / 100));
    return std::min(sourceBytes - 1, allowed) + 1;
}

} // namespace

PictureOutput::PictureOutput(SourceFile &source, const QString &FileName, const QString &outputPath,
                             const CompressionJob &job, FileSystem &fs, ByteSink *dryRunSink,
                             FolderFlushes *flushes)
    : m_inPlace(outputPath.isEmpty() && !job.DryRun)
{
    m_counter.copy = dryRunSink;
    if (!job.DryRun) {
        m_file = makeFile(source, FileName, outputPath, job, fs);
        m_file->DeferFolderFlushTo(flushes);
    }
    // The limit keeps a reference to the file or to m_counter, so it is built after them.
    if (job.OnlySmaller)
        m_limit.emplace(m_file ? static_cast<ByteSink &>(*m_file) : m_counter,
                        firstRefusedSize(qint64(source.Info().st_size), job.MinGain));
}

ByteSink &PictureOutput::Sink()
{
    if (m_limit)
        return *m_limit;
    return m_file ? static_cast<ByteSink &>(*m_file) : m_counter;
}

void PictureOutput::Commit(CompressOutcome &outcome)
{
    if (!m_file) {
        outcome.bytesAfter = m_counter.written;
        return;
    }
    m_file->Commit();
    outcome.bytesAfter = m_file->Written();
}

void PictureOutput::BelowLimit::Write(const void *data, std::size_t size)
{
    m_written += qint64(size);
    // Checked before passing the data on, so the block that reaches the limit never gets to the
    // file or the counter.
    if (m_written >= m_limit)
        throw NotSmaller{};
    m_out.Write(data, size);
}

void KeepOriginal(SourceFile &source, const QString &outputPath, const CompressionJob &job,
                  FileSystem &fs, FolderFlushes *flushes)
{
    if (outputPath.isEmpty() || job.DryRun)
        return;
    const FileIdentity read = source.Identity();
    SafeNewFile copy(outputPath, source.Info().st_mode, job.Overwrite, fs, &read);
    copy.DeferFolderFlushTo(flushes);
    if (job.PreserveTimes)
        copy.KeepTimes(source.Info().st_atim, source.Info().st_mtim);
    source.CopyTo(copy);
    copy.Commit();
}
