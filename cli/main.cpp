// The program behind corvane-compress's entry point (cli/launcher.cpp), built as the module
// corvane-compress.so.

#include "cli/commandline.h"
#include "cli/compressrun.h"
#include "cli/filtermode.h"
#include "common/error.h"
#include "common/filename.h"
#include "common/translation.h"
#include "engine/stamprenderer.h"

#include <QCoreApplication>
#include <QLocale>

#include <cstdio>
#include <cstring>
#include <memory>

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
    const QString hint = QCoreApplication::translate(
        "CommandLine", "Try 'corvane-compress --help' for more information.");
    std::fprintf(stderr, "corvane-compress: %s\n%s\n", message.toUtf8().constData(),
                 hint.toUtf8().constData());
    return kUsageError;
}

// Standard output may be a full disk or a pipe whose reader has gone.
int writeOut(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const bool written =
        std::fwrite(bytes.constData(), 1, bytes.size(), stdout) == std::size_t(bytes.size());
    if (std::fflush(stdout) == 0 && written)
        return 0;
    const QString reason =
        QCoreApplication::translate("RunReport", "standard output: cannot write: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    std::fprintf(stderr, "corvane-compress: %s\n", reason.toUtf8().constData());
    return kReportNotWritten;
}

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(DecodeFileName(argv[i])); // a file name's bytes, kept exactly
    return arguments;
}

bool drawsStamp(const ParsedCommandLine &parsed)
{
    return parsed.outcome == ParsedCommandLine::Outcome::Run && parsed.options.stamp &&
           DrawsText(*parsed.options.stamp);
}

// Qt's GUI module and the fonts are loaded only for a run that draws a stamp, so that any other
// starts as quickly as a small C program.
std::unique_ptr<QCoreApplication> startApplication(int &qtArgc, char **argv,
                                                   const ParsedCommandLine &parsed)
{
    if (!drawsStamp(parsed))
        return std::make_unique<QCoreApplication>(qtArgc, argv);
    // The stamp renders its glyphs with Qt, which needs a platform; nothing is ever shown, so
    // the one that needs no display, whatever platform the session names.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    previousHandler = qInstallMessageHandler(quietStartUp);
    std::unique_ptr<QCoreApplication> app = MakeStampApplication(qtArgc, argv);
    qInstallMessageHandler(previousHandler);
    return app;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int corvane_compress_main(int argc, char *argv[])
{
    const QStringList arguments = argumentsOf(argc, argv);
    // Parsed once before there is an application, to choose it, and again once translated.
    const ParsedCommandLine untranslated = ParseCommandLine(arguments);
    // The version reads the same in every language: it needs no application.
    if (untranslated.outcome == ParsedCommandLine::Outcome::Version)
        return writeOut(untranslated.message);
    // Qt takes arguments of its own (-reverse, -platform ...) out of argv, even after "--";
    // here every argument is the user's, so Qt sees the program name only.
    int qtArgc = 1;
    std::unique_ptr<QCoreApplication> app;
    try {
        app = startApplication(qtArgc, argv, untranslated);
    } catch (const CorvaneError &error) {
        std::fprintf(stderr, "corvane-compress: %s\n", error.message().toUtf8().constData());
        return kUsageError;
    }
    InstallProgramTranslation(*app, QLocale::system());

    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    switch (parsed.outcome) {
    case ParsedCommandLine::Outcome::Help:
    case ParsedCommandLine::Outcome::Version:
        return writeOut(parsed.message);
    case ParsedCommandLine::Outcome::UsageError:
        return usageError(parsed.message);
    case ParsedCommandLine::Outcome::Run:
        break;
    }
    try {
        if (parsed.options.filter)
            return RunFilter(parsed.options, STDIN_FILENO, stdout, stderr);
        return RunCommandLine(parsed.options, stdout, stderr, isatty(STDERR_FILENO));
    } catch (const ReportNotWritten &error) {
        std::fprintf(stderr, "corvane-compress: %s\n", error.message().toUtf8().constData());
        return kReportNotWritten;
    } catch (const CorvaneError &error) {
        std::fprintf(stderr, "corvane-compress: %s\n", error.message().toUtf8().constData());
        return kUsageError;
    }
}
