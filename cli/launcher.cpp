// corvane-compress's entry point. It links nothing of Qt nor the picture libraries, so that
// what needs none of them (the version) is answered as fast as a small C program starts; the
// rest of the program is the module corvane-compress.so (cli/main.cpp), loaded for everything
// else.

#include "cli/exitstatus.h"
#include "engine/modulepath.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <dlfcn.h>

namespace {

// The one spelling of a request for the version alone; whatever else the arguments hold is
// for the program's own parser to judge.
bool asksForVersionOnly(int argc, char *argv[])
{
    return argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0);
}

// As the program itself writes it (cli/main.cpp): standard output may be a full disk or a pipe
// whose reader has gone.
int writeVersion()
{
    static const char version[] = "corvane-compress " CORVANE_VERSION "\n";
    const bool written = std::fwrite(version, 1, sizeof version - 1, stdout) == sizeof version - 1;
    if (std::fflush(stdout) == 0 && written)
        return 0;
    std::fprintf(stderr, "corvane-compress: standard output: cannot write: %s\n",
                 std::strerror(errno));
    return kReportNotWritten;
}

int cannotStart(const char *why)
{
    std::fprintf(stderr, "corvane-compress: %s\n", why);
    return kUsageError;
}

} // namespace

int main(int argc, char *argv[])
{
    // A reader gone from the pipe is a write error to report, not a death in mid-run.
    std::signal(SIGPIPE, SIG_IGN);
    if (asksForVersionOnly(argc, argv))
        return writeVersion();
    char path[PATH_MAX];
    if (!ModulePath("corvane-compress.so", path, sizeof path))
        return cannotStart("corvane-compress.so: the path is too long.");
    void *program = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
    if (!program)
        return cannotStart(dlerror());
    using Main = int(int, char *[]);
    Main *programMain = reinterpret_cast<Main *>(dlsym(program, "corvane_compress_main"));
    if (!programMain)
        return cannotStart(dlerror());
    return programMain(argc, argv);
}
