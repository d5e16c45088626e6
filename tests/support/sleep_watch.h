// Watches the clock_nanosleep() calls made by code linked with -Wl,--wrap=clock_nanosleep: how
// many there were and the largest timer slack a sleeping thread had, so that tests can see that a
// pause really sleeps, and sleeps precisely.
#pragma once

#include <cstddef>

namespace varnok::testing {

struct SleepWatch {
    std::size_t sleeps = 0;
    // The largest timer slack, in nanoseconds, of a thread as it went to sleep.
    long largestSlackNs = 0;
};

// Starts watching afresh.
void ResetSleepWatch();
SleepWatch WatchedSleeps();

} // namespace varnok::testing
