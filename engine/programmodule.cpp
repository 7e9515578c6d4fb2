/*
 * Loads a shared object from the path ModulePath gives and looks up entry points in it, keeping a
 * load failure as text for later lookups to report.
 */
#include "engine/programmodule.h"

#include "engine/modulepath.h"

#include <dlfcn.h>

ProgramModule::ProgramModule(const char *fileName)
{
    char path[PATH_MAX];
    if (!ModulePath(fileName, path, sizeof path)) {
        m_error = QStringLiteral("%1: the program's own path cannot be read, or is too long.")
                      .arg(QLatin1String(fileName));
        return;
    }
    // RTLD_NOW binds the functions here, so an unresolved one fails the load instead of a later
    // call.
    m_handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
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
