#include "engine/stamprenderer.h"

#include "engine/engineerror.h"

#include <QCoreApplication>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace {

struct StampModule
{
    void *handle = nullptr;
    QString error; // why it could not be loaded
};

// The module lies where the build and the installation both put it, relative to the program:
// CORVANE_STAMP_MODULE is its path from the program's folder.
QByteArray modulePath()
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
    if (length <= 0 || length >= ssize_t(sizeof self))
        return QByteArrayLiteral(CORVANE_STAMP_MODULE);
    QByteArray path(self, length);
    path.truncate(path.lastIndexOf('/') + 1);
    return path + CORVANE_STAMP_MODULE;
}

const StampModule &stampModule()
{
    static const StampModule module = [] {
        StampModule loaded;
        loaded.handle = dlopen(modulePath().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!loaded.handle)
            loaded.error = QString::fromLocal8Bit(dlerror());
        return loaded;
    }();
    return module;
}

template<typename Function>
Function *moduleEntry(const char *name, QString *why)
{
    const StampModule &module = stampModule();
    if (!module.handle) {
        if (why)
            *why = module.error;
        return nullptr;
    }
    void *symbol = dlsym(module.handle, name);
    if (!symbol && why)
        *why = QString::fromLocal8Bit(dlerror());
    return reinterpret_cast<Function *>(symbol);
}

} // namespace

const StampRenderer *LoadedStampRenderer(QString *why)
{
    using Entry = const StampRenderer *();
    Entry *renderer = moduleEntry<Entry>("corvane_stamp_renderer", why);
    return renderer ? renderer() : nullptr;
}

std::unique_ptr<QCoreApplication> MakeStampApplication(int &argc, char **argv)
{
    using Entry = QCoreApplication *(int &, char **);
    QString why;
    Entry *make = moduleEntry<Entry>("corvane_stamp_application", &why);
    if (!make)
        throw EngineError(FailureReason::StampFailed, why);
    return std::unique_ptr<QCoreApplication>(make(argc, argv));
}
