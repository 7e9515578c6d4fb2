/*
 * Replaces the process's SIGINT and SIGTERM handlers with one that only notes the signal number in
 * a shared atomic, for the running code to poll.
 */
#include "cli/stopsignals.h"

#include <atomic>
#include <csignal>

namespace {

// Lock-free, so that the handler may set it whichever thread the signal lands on.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction previousInterrupt;
struct sigaction previousTerminate;

void note(int signal)
{
    int none = 0;
    // Swaps only while the value is still 0, so a later SIGTERM cannot replace an earlier SIGINT.
    received.compare_exchange_strong(none, signal);
}

} // namespace

StopSignals::StopSignals()
{
    // Cleared before the handlers go in; afterwards it could erase a signal just noted.
    received = 0;
    struct sigaction action = {};
    action.sa_handler = note;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInterrupt);
    sigaction(SIGTERM, &action, &previousTerminate);
}

StopSignals::~StopSignals()
{
    sigaction(SIGINT, &previousInterrupt, nullptr);
    sigaction(SIGTERM, &previousTerminate, nullptr);
}

int StopSignals::Received()
{
    return received.load();
}
