// Parses the input as command-line arguments (NUL-separated) and as the value of each size
// option. Whatever it holds, a run's job asks only for sizes, limits and gains in their ranges,
// and the sizes it gives a few pictures are whole canvases the encoder could take.

#include "cli/commandline.h"
#include "cli/sizevalues.h"
#include "common/proportionalsize.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::size_t kMaxInput = 4096;
constexpr int kMaxArguments = 16;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkValues(const QString &text)
{
    if (const auto box = ParseBox(text))
        require(box->width() >= 1 && box->height() >= 1 && box->width() <= kMaxSide &&
                box->height() <= kMaxSide);
    if (const auto side = ParseSide(text))
        require(*side >= 1 && *side <= kMaxSide);
    if (const auto bytes = ParseByteSize(text))
        require(*bytes >= 1);
    if (const auto perCent = ParsePerCent(text))
        require(*perCent >= 0);
}

void checkJob(const CompressionJob &job)
{
    require(job.MaxBytes >= 0);
    require(job.MinGain >= 0 && job.MinGain < 100);
    require(job.MinGain == 0 || job.OnlySmaller);
    const ProportionalSize &size = job.Resize;
    if (!size.isSet())
        return;
    for (const QSize picture : {QSize(1, 1), QSize(1, 65500), QSize(6000, 4000), QSize(16384, 1)}) {
        const QSize canvas = ProportionalCanvas(size, picture);
        require(canvas.width() >= 1 && canvas.height() >= 1);
        if (size.noEnlarge)
            require(canvas.width() <= picture.width() && canvas.height() <= picture.height());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > kMaxInput)
        return -1;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList arguments{QStringLiteral("corvane-compress")};
    for (const QByteArray &part : bytes.split('\0')) {
        if (arguments.size() > kMaxArguments)
            break;
        arguments.append(QString::fromUtf8(part));
        checkValues(arguments.last());
    }
    arguments.append(QStringLiteral("a.jpg"));
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (parsed.outcome == ParsedCommandLine::Outcome::Run)
        checkJob(parsed.options.job);
    else
        require(!parsed.message.isEmpty());
    return 0;
}
