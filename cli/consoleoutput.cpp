/*
 * Writes lines to stdio streams while keeping a progress bar on the terminal's last line. Lines
 * pass through WriteLine, which lifts the bar, writes and flushes, then redraws it; m_shown
 * carries the bar's text between these steps. The first error on each stream is kept for later
 * asking.
 */
#include "cli/consoleoutput.h"

#include <cerrno>

namespace {

constexpr int BarCells = 30;

QByteArray barText(const ProgressState &progress)
{
    // Integer division rounds down: 50 percent fills 15 of 30 cells and 99 fills 29, so the last
    // cell waits for 100.
    const int filled = progress.Percent() * BarCells / 100;
    return '[' + QByteArray(filled, '#') + QByteArray(BarCells - filled, '-') + "] " +
           progress.Text().rightJustified(5).toUtf8();
}

} // namespace

ConsoleOutput::ConsoleOutput(std::FILE *out, std::FILE *bar)
    : m_out(out)
    , m_bar(bar)
{}

void ConsoleOutput::Append(const QString &line)
{
    WriteLine(m_out, line);
}

void ConsoleOutput::WriteLine(std::FILE *stream, const QString &line)
{
    // Copied first, because ClearProgress empties m_shown.
    const QByteArray shown = m_shown;
    ClearProgress();
    const QByteArray bytes = line.toUtf8() + '\n';
    const bool written =
        std::fwrite(bytes.constData(), 1, bytes.size(), stream) == std::size_t(bytes.size());
    if ((std::fflush(stream) != 0 || !written) && !m_writeErrors.contains(stream))
        m_writeErrors.insert(stream, errno != 0 ? errno : EIO);
    if (!shown.isEmpty()) {
        std::fputs(shown.constData(), m_bar);
        std::fflush(m_bar);
        m_shown = shown;
    }
}

void ConsoleOutput::ShowProgress(const ProgressState &progress)
{
    if (!m_bar)
        return;
    m_shown = barText(progress);
    std::fprintf(m_bar, "\r%s", m_shown.constData());
    std::fflush(m_bar);
}

void ConsoleOutput::ClearProgress()
{
    if (!m_bar || m_shown.isEmpty())
        return;
    std::fputs("\r\033[K", m_bar);
    std::fflush(m_bar);
    m_shown.clear();
}
