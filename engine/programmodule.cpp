#include "engine/programmodule.h"

#include <QByteArray>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace {

// CORVANE_MODULE_DIR is the modules folder's path from the program's folder, with its slash.
QByteArray modulePath(const char *fileName)
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
    QByteArray path;
    if (length > 0 && length < ssize_t(sizeof self)) {
        path = QByteArray(self, length);
        path.truncate(path.lastIndexOf('/') + 1);
    }
    return path + CORVANE_MODULE_DIR + fileName;
}

} // namespace

ProgramModule::ProgramModule(const char *fileName)
    : m_handle(dlopen(modulePath(fileName).constData(), RTLD_NOW | RTLD_LOCAL))
{
    if (!m_handle)
        m_error = QString::fromLocal8Bit(dlerror());
}

void *ProgramModule::entry(const char *symbol, QString *why) const
{
    if (!m_handle) {
        if (why)
            *why = m_error;
        return nullptr;
    }
    void *address = dlsym(m_handle, symbol);
    if (!address && why)
        *why = QString::fromLocal8Bit(dlerror());
    return address;
}
