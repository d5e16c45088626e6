// The --wrap=clock_nanosleep watch: every clock_nanosleep() of the wrapped objects passes through
// here on its way to the real one, noting the sleeping thread's timer slack.
#include "sleep_watch.h"

#include <atomic>
#include <ctime>

#include <sys/prctl.h>

extern "C" int __real_clock_nanosleep(clockid_t clock, int flags, const timespec* request,
                                      timespec* remaining);

namespace {
std::atomic<std::size_t> sleeps{0};
std::atomic<long> largestSlackNs{0};
} // namespace

extern "C" int __wrap_clock_nanosleep(clockid_t clock, int flags, const timespec* request,
                                      timespec* remaining) {
    sleeps.fetch_add(1, std::memory_order_relaxed);
    const long slack = ::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    long seen = largestSlackNs.load(std::memory_order_relaxed);
    while (slack > seen && !largestSlackNs.compare_exchange_weak(seen, slack)) {
    }
    return __real_clock_nanosleep(clock, flags, request, remaining);
}

namespace varnok::testing {

void ResetSleepWatch() {
    sleeps.store(0);
    largestSlackNs.store(0);
}

SleepWatch WatchedSleeps() {
    return {sleeps.load(), largestSlackNs.load()};
}

} // namespace varnok::testing
