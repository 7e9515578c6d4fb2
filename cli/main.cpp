#include "cli/commandline.h"
#include "cli/compressrun.h"
#include "common/error.h"

#include <QGuiApplication>

#include <cstdio>

#include <unistd.h>

namespace {

QtMessageHandler previousHandler = nullptr;

// Start-up chatter of the offscreen platform (a missing runtime folder and the like) is no
// concern of someone compressing pictures; real errors still get through.
void quietStartUp(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtCriticalMsg && type != QtFatalMsg)
        return;
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

int usageError(const QString &message)
{
    std::fprintf(stderr,
                 "corvane-compress: %s\nTry 'corvane-compress --help' for more information.\n",
                 message.toUtf8().constData());
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    // The stamp renders its glyphs with Qt, which needs a platform even without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    previousHandler = qInstallMessageHandler(quietStartUp);
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(previousHandler);

    const ParsedCommandLine parsed = ParseCommandLine(QCoreApplication::arguments());
    switch (parsed.outcome) {
    case ParsedCommandLine::Outcome::Help:
        std::fputs(parsed.message.toUtf8().constData(), stdout);
        return 0;
    case ParsedCommandLine::Outcome::UsageError:
        return usageError(parsed.message);
    case ParsedCommandLine::Outcome::Run:
        break;
    }
    try {
        return RunCommandLine(parsed.options, stdout, isatty(STDERR_FILENO) ? stderr : nullptr);
    } catch (const CorvaneError &error) {
        return usageError(error.message());
    }
}
