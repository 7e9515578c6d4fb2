/*
 * Both functions reach the GUI code through one module object, made on first use: one fetches the
 * renderer, the other makes the application object and hands its ownership to the caller.
 */
#include "engine/stamprenderer.h"

#include "engine/engineerror.h"
#include "engine/programmodule.h"

#include <QCoreApplication>

namespace {

const ProgramModule &stampModule()
{
    static const ProgramModule module("corvane-stamp.so");
    return module;
}

} // namespace

const StampRenderer *LoadedStampRenderer(QString *why)
{
    // The first outcome is kept, a failure and its reason included; later calls do not try again.
    static const auto loaded =
        LoadModuleObject<StampRenderer>(stampModule(), "corvane_stamp_renderer");
    if (!loaded.object && why)
        *why = loaded.error;
    return loaded.object;
}

std::unique_ptr<QCoreApplication> MakeStampApplication(int &argc, char **argv)
{
    using Entry = QCoreApplication *(int &, char **);
    QString why;
    Entry *make = reinterpret_cast<Entry *>(stampModule().entry("corvane_stamp_application", &why));
    if (!make)
        throw EngineError(FailureReason::StampFailed, why);
    return std::unique_ptr<QCoreApplication>(make(argc, argv));
}
