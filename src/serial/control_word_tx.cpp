// The line sequence of one control word and the pause between line changes. The board cannot
// answer, so a word is judged by the calls alone: a device gone, or an adapter that cannot make
// the break pulses that clock the bits in, ends it.
#include "serial/control_word_tx.h"

#include <algorithm>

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

namespace {

// One word on the lines: each change says whether the word may go on, and the first that may not
// leaves its reason in the result.
class WordOnLines {
public:
    WordOnLines(SerialPort* port, std::chrono::microseconds pause, const std::atomic<bool>* stop)
        : port_(port), pause_(pause), stop_(stop) {}

    bool Line(LineFunction f) {
        if (Stopped()) {
            return false;
        }
        begun_ = true;
        return port_ == nullptr || port_->EscapeCommFunction(f) || !Gone();
    }

    bool Break(bool on) {
        if (Stopped()) {
            return false;
        }
        if (port_ == nullptr) {
            return true;
        }
        begun_ = true;
        const auto start = std::chrono::steady_clock::now();
        const bool made = on ? port_->SetCommBreak() : port_->ClearCommBreak();
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        result_.SlowestBreakEdge = std::max(result_.SlowestBreakEdge, took);
        breakOn_ = on && made;
        if (!made) {
            if (!Gone()) {
                result_.End = WordEnd::BreakRefused;
                result_.Error = port_->GetLastError();
            }
            return false;
        }
        if (took > kSlowBreakEdge && ++slowEdges_ >= kSlowBreakEdgesToJudge) {
            result_.End = WordEnd::BreakTooSlow;
            return false;
        }
        return true;
    }

    void Pause() const { PauseLines(pause_); }

    // After a word that did not end whole, on a device still there: break off, DTR and RTS
    // released, as between words. Failures here change nothing more.
    WordResult Finish() {
        if (result_.End != WordEnd::Whole && result_.End != WordEnd::PortLost && port_ != nullptr &&
            begun_) {
            if (breakOn_) {
                port_->ClearCommBreak();
            }
            port_->EscapeCommFunction(LineFunction::CLRDTR);
            port_->EscapeCommFunction(LineFunction::CLRRTS);
        }
        return result_;
    }

private:
    bool Stopped() {
        if (stop_ == nullptr || !stop_->load(std::memory_order_acquire)) {
            return false;
        }
        if (result_.End == WordEnd::Whole) {
            result_.End = WordEnd::Stopped;
        }
        return true;
    }
    // The failed change's device is gone: the word ends, and nothing more goes to the handle.
    bool Gone() {
        if (!IsDeviceGone(port_->GetLastError())) {
            return false;
        }
        result_.End = WordEnd::PortLost;
        result_.Error = port_->GetLastError();
        return true;
    }

    SerialPort* port_;
    std::chrono::microseconds pause_;
    const std::atomic<bool>* stop_;
    WordResult result_;
    bool begun_ = false;
    bool breakOn_ = false;
    int slowEdges_ = 0;
};

} // namespace

WordResult SendControlWord(SerialPort* port, std::string_view word, std::chrono::microseconds pause,
                           const std::atomic<bool>* stop) {
    [[maybe_unused]] const PreciseSleeps precise;
    WordOnLines lines(port, pause, stop);
    if (!lines.Line(LineFunction::SETRTS)) {
        return lines.Finish();
    }
    lines.Pause();
    for (const char bit : word) {
        if (!lines.Line(bit == '1' ? LineFunction::SETDTR : LineFunction::CLRDTR)) {
            return lines.Finish();
        }
        lines.Pause();
        if (!lines.Break(true)) {
            return lines.Finish();
        }
        lines.Pause();
        if (!lines.Break(false)) {
            return lines.Finish();
        }
        lines.Pause();
    }
    if (lines.Line(LineFunction::CLRDTR)) {
        lines.Line(LineFunction::CLRRTS);
    }
    return lines.Finish();
}

} // namespace varnok::serial
