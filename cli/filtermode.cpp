#include "cli/filtermode.h"

#include "batch/outcometext.h"
#include "cli/compressrun.h"
#include "cli/runreport.h"
#include "engine/compressimage.h"

#include <QCoreApplication>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

namespace {

class FilterMode
{
    Q_DECLARE_TR_FUNCTIONS(FilterMode)
};

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

void tell(std::FILE *err, const QString &text)
{
    std::fprintf(err, "corvane-compress: -: %s\n", text.toUtf8().constData());
}

// Standard input copied into an unnamed file in memory: the engine reads a file it can seek
// in, and nothing is left on any disk, whatever ends the process.
class MemoryFile
{
public:
    MemoryFile()
        : m_fd(memfd_create("corvane-stdin", MFD_CLOEXEC))
    {
        if (m_fd < 0)
            throw CorvaneError(FilterMode::tr("cannot hold the picture: %1").arg(systemReason()));
    }
    ~MemoryFile() { close(m_fd); }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    // Up to `most` bytes more from `in`; fewer only at its end.
    qint64 fillFrom(int in, qint64 most)
    {
        char buffer[64 * 1024];
        qint64 filled = 0;
        while (filled < most) {
            const ssize_t got =
                read(in, buffer, std::size_t(std::min<qint64>(most - filled, sizeof buffer)));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw CorvaneError(
                    FilterMode::tr("cannot read standard input: %1").arg(systemReason()));
            if (got == 0)
                break;
            put(buffer, got);
            filled += got;
        }
        return filled;
    }

    QByteArray all() const
    {
        QByteArray bytes(lseek(m_fd, 0, SEEK_END), '\0');
        const ssize_t got = pread(m_fd, bytes.data(), bytes.size(), 0);
        bytes.resize(got > 0 ? got : 0);
        return bytes;
    }

    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fd); }

private:
    void put(const char *data, ssize_t size)
    {
        for (ssize_t done = 0; done < size;) {
            const ssize_t written = write(m_fd, data + done, std::size_t(size - done));
            if (written < 0 && errno != EINTR)
                throw CorvaneError(
                    FilterMode::tr("cannot hold the picture: %1").arg(systemReason()));
            done += written > 0 ? written : 0;
        }
    }

    int m_fd;
};

class BufferSink final : public ByteSink
{
public:
    void Write(const void *data, std::size_t size) override
    {
        bytes.append(static_cast<const char *>(data), qsizetype(size));
    }
    QByteArray bytes;
};

// The first bytes decide, since a stream has no name: a JPEG's start of image, a bitmap's "BM".
std::optional<bool> jpegRouteOf(const QByteArray &start)
{
    if (start.startsWith(QByteArrayLiteral("\xFF\xD8\xFF")))
        return true;
    if (start.startsWith("BM"))
        return false;
    return std::nullopt;
}

int writeResult(const QByteArray &bytes, std::FILE *out, std::FILE *err)
{
    const bool written =
        std::fwrite(bytes.constData(), 1, bytes.size(), out) == std::size_t(bytes.size());
    if (std::fflush(out) == 0 && written)
        return 0;
    std::fprintf(err, "corvane-compress: %s\n",
                 RunReport::tr("standard output: cannot write: %1")
                     .arg(systemReason())
                     .toUtf8()
                     .constData());
    return kReportNotWritten;
}

} // namespace

int RunFilter(const CommandLineOptions &options, int in, std::FILE *out, std::FILE *err)
{
    MemoryFile picture;
    // Told by its first bytes before the rest is read: an endless stream of something else
    // fails at once instead of filling the memory.
    picture.fillFrom(in, 3);
    CompressionServices services;
    services.jpegRoute = jpegRouteOf(picture.all());
    if (!services.jpegRoute) {
        tell(err, FilterMode::tr("not a JPEG or BMP picture"));
        return 1;
    }
    picture.fillFrom(in, std::numeric_limits<qint64>::max());
    if (options.stamp)
        services.currentTextStamp = [stamp = *options.stamp] {
            return stamp;
        };
    BufferSink result;
    services.dryRunSink = &result;
    CompressionJob job = options.job;
    job.DryRun = true; // nothing is written but the data to `out`
    job.NoBackup = true;
    const CompressOutcome outcome = Compress(picture.path(), job, services);
    if (!outcome.ok()) {
        tell(err, FailureText(outcome));
        return 1;
    }
    if (outcome.warnings > 0)
        tell(err, OutcomeText(outcome));
    return writeResult(outcome.kept ? picture.all() : result.bytes, out, err);
}
