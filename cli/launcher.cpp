// corvane-compress's entry point. It links nothing of Qt nor the picture libraries, so that
// what needs none of them (the version, the English help) is answered as fast as a small C
// program starts; the rest of the program is the module corvane-compress.so (cli/main.cpp),
// loaded for everything else.

#include "cli/exitstatus.h"
#include "engine/modulepath.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

namespace {

// The program's help in English, made from its own at build time (englishhelp.cpp).
constexpr char kEnglishHelp[] =
#include "englishhelp.inc"
    ;

// `argv` is the program's name and `option`, by one of its names, alone; whatever else the
// arguments hold is for the program's own parser to judge.
bool asksOnlyFor(int argc, char *argv[], const char *shortName, const char *longName)
{
    return argc == 2 &&
           (std::strcmp(argv[1], shortName) == 0 || std::strcmp(argv[1], longName) == 0);
}

// A locale name that is English or none: empty, C, POSIX, en or en_TT, with any charset and
// modifier. Under such names the program speaks its source language and the C library's
// messages are English, so the help is kEnglishHelp byte for byte, even its write error.
bool namesEnglishOrNone(const char *name, std::size_t length)
{
    const std::size_t language = std::min(std::strcspn(name, ".@:"), length);
    if (language == 0)
        return length == 0;
    const auto is = [&](const char *text) {
        return language == std::strlen(text) && std::strncmp(name, text, language) == 0;
    };
    const auto upper = [](char c) {
        return c >= 'A' && c <= 'Z';
    };
    return is("C") || is("POSIX") || is("en") ||
           (language == 5 && std::strncmp(name, "en_", 3) == 0 && upper(name[3]) && upper(name[4]));
}

// Every language variable that Qt or the C library reads is English or unset; anything else,
// even what would turn out English, is left to the program itself.
bool speaksEnglishOrNone()
{
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(variable);
        if (value && !namesEnglishOrNone(value, std::strlen(value)))
            return false;
    }
    const char *languages = std::getenv("LANGUAGE");
    while (languages && *languages) {
        const std::size_t length = std::strcspn(languages, ":");
        if (!namesEnglishOrNone(languages, length))
            return false;
        languages += length + (languages[length] == ':');
    }
    return true;
}

// As the program itself writes it (cli/main.cpp): standard output may be a full disk or a pipe
// whose reader has gone.
int writeOut(const char *text, std::size_t length)
{
    const bool written = std::fwrite(text, 1, length, stdout) == length;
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
    if (asksOnlyFor(argc, argv, "-V", "--version")) {
        static const char version[] = "corvane-compress " CORVANE_VERSION "\n";
        return writeOut(version, sizeof version - 1);
    }
    if (asksOnlyFor(argc, argv, "-h", "--help") && speaksEnglishOrNone())
        return writeOut(kEnglishHelp, sizeof kEnglishHelp - 1);
    char path[PATH_MAX];
    if (!ModulePath("corvane-compress.so", path, sizeof path))
        return cannotStart("corvane-compress.so: the program's own path cannot be read, or is "
                           "too long.");
    void *program = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
    if (!program)
        return cannotStart(dlerror());
    using Main = int(int, char *[]);
    Main *programMain = reinterpret_cast<Main *>(dlsym(program, "corvane_compress_main"));
    if (!programMain)
        return cannotStart(dlerror());
    return programMain(argc, argv);
}
