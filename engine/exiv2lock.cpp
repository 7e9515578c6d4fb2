#include "engine/exiv2lock.h"

#include <exiv2/exiv2.hpp>

#include <cstdlib>

namespace {

std::mutex &exiv2Mutex()
{
    static std::mutex mutex;
    return mutex;
}

// The toolkit keeps the namespaces it registers until it is terminated. Ended at exit, after
// the last edit: exiv2 comes with a module loaded during the run, so its registry is destroyed
// at exit before a leak checker's own handler (installed at start) looks, which would then find
// the names it held unreferenced.
void terminateToolkit()
{
    const std::lock_guard<std::mutex> lock(exiv2Mutex());
    Exiv2::XmpParser::terminate();
}

} // namespace

std::unique_lock<std::mutex> LockExiv2()
{
    std::unique_lock<std::mutex> lock(exiv2Mutex());
    [[maybe_unused]] static const bool initialised = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); // its warnings would reach standard error
        const bool started = Exiv2::XmpParser::initialize();
        std::atexit(terminateToolkit);
        return started;
    }();
    return lock;
}
