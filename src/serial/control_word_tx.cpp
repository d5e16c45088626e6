// The line sequence of one control word and the pause between line changes. Nothing here reads
// a result: a word is sent blind, as the board has no way to answer; only a device that is gone
// ends it.
#include "serial/control_word_tx.h"

#if defined(__linux__)
#include <ctime>

#include <sys/prctl.h>
#endif

namespace varnok::serial {

namespace {

#if defined(__linux__)
// The system may end a sleep up to the thread's timer slack late (50 µs unless someone changed
// it), as much again as the pause. While a word goes out the slack is one nanosecond, so that the
// pauses end within microseconds of their time; afterwards the thread gets its own slack back, so
// that its other timers keep being coalesced as before.
class PreciseSleeps {
public:
    PreciseSleeps() : previous_(::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL)) {
        lowered_ = previous_ > 1 && ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    }
    ~PreciseSleeps() {
        if (lowered_) {
            ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(previous_), 0UL, 0UL, 0UL);
        }
    }
    PreciseSleeps(const PreciseSleeps&) = delete;
    PreciseSleeps& operator=(const PreciseSleeps&) = delete;

private:
    int previous_;
    bool lowered_ = false;
};

// Sleeps on the monotonic clock, the one steady_clock reads. A sleep that a signal cuts short
// simply returns; the caller looks at the clock again.
void SleepFor(std::chrono::microseconds span) {
    const std::chrono::seconds whole = std::chrono::duration_cast<std::chrono::seconds>(span);
    timespec request{};
    request.tv_sec = static_cast<std::time_t>(whole.count());
    request.tv_nsec = static_cast<long>((span - whole).count() * 1000);
    ::clock_nanosleep(CLOCK_MONOTONIC, 0, &request, nullptr);
}
constexpr bool kCanSleepPrecisely = true;
#else
// Elsewhere a sleep may last a whole scheduler tick (Windows: 1 to 16 ms) in place of 50 µs,
// which would stretch a word past the poll period; there the pauses spin.
class PreciseSleeps {};
void SleepFor(std::chrono::microseconds) {}
constexpr bool kCanSleepPrecisely = false;
#endif

} // namespace

void PauseLines(std::chrono::microseconds pause) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Elapsed time is brought down to whole microseconds (cut, never rounded up) rather than the
    // pause up to the clock's nanoseconds, so that no pause can overflow the comparison and none
    // can end early.
    for (;;) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        if (elapsed >= pause) {
            return;
        }
        if (kCanSleepPrecisely) {
            SleepFor(pause - elapsed);
        }
    }
}

WordResult SendControlWord(SerialPort* port, std::string_view word,
                           std::chrono::microseconds pause) {
    WordResult result;
    [[maybe_unused]] const PreciseSleeps precise;
    // Each change reports whether the word may go on. Without a port the word still takes its
    // time, as it would on a port that refused every change.
    const auto went = [port, &result](bool succeeded) {
        if (succeeded || !IsDeviceGone(port->GetLastError())) {
            return true;
        }
        result = WordResult{true, port->GetLastError()};
        return false;
    };
    const auto line = [port, &went](LineFunction f) {
        return port == nullptr || went(port->EscapeCommFunction(f));
    };
    const auto setBreak = [port, &went] { return port == nullptr || went(port->SetCommBreak()); };
    const auto clearBreak = [port, &went] {
        return port == nullptr || went(port->ClearCommBreak());
    };

    if (!line(LineFunction::SETRTS)) {
        return result;
    }
    PauseLines(pause);
    for (const char bit : word) {
        if (!line(bit == '1' ? LineFunction::SETDTR : LineFunction::CLRDTR)) {
            return result;
        }
        PauseLines(pause);
        if (!setBreak()) {
            return result;
        }
        PauseLines(pause);
        if (!clearBreak()) {
            return result;
        }
        PauseLines(pause);
    }
    if (line(LineFunction::CLRDTR)) {
        line(LineFunction::CLRRTS);
    }
    return result;
}

} // namespace varnok::serial
