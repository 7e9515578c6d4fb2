#include "engine/exiv2lock.h"

#include <exiv2/exiv2.hpp>

std::unique_lock<std::mutex> LockExiv2()
{
    static std::mutex mutex;
    std::unique_lock<std::mutex> lock(mutex);
    [[maybe_unused]] static const bool initialised = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); // its warnings would reach standard error
        return Exiv2::XmpParser::initialize();
    }();
    return lock;
}
