#pragma once

#include <climits>
#include <cstdio>

#include <unistd.h>

// The path of the program's module `fileName` in the modules folder, which lies where the build
// and the installation both put it relative to the program: CORVANE_MODULE_DIR is its path from
// the program's folder, with its slash. No search path is asked, so nothing in the environment
// can choose what is loaded. C only, since the program's entry point links nothing more. False
// when the program's own path cannot be read (no /proc: a path relative to the working folder
// would let whoever owns that folder choose the code) or the path does not fit in `size` bytes.
inline bool ModulePath(const char *fileName, char *path, std::size_t size)
{
    const ssize_t length = readlink("/proc/self/exe", path, size);
    if (length <= 0 || std::size_t(length) >= size || path[0] != '/')
        return false;
    std::size_t folder = std::size_t(length);
    while (path[folder - 1] != '/')
        --folder;
    const int written =
        std::snprintf(path + folder, size - folder, "%s%s", CORVANE_MODULE_DIR, fileName);
    return written >= 0 && std::size_t(written) < size - folder;
}
