// Clocks a control word into the synthesizer over the port's modem lines: RTS frames the word,
// DTR carries each bit, one break pulse latches it. What the word holds is the tuning code's
// business; the port is opened and configured by the window.
#pragma once

#include "serial/serial_port.h"

#include <atomic>
#include <chrono>
#include <string_view>

namespace varnok::serial {

// Settling time after each line change. The lines reach the board through RS-232 level shifters
// and opto-couplers; a common opto-coupler with a few kilohms of pull-up needs some 10-20 µs to
// switch off, so 50 µs leaves each level settled before the next change while a 24-bit word
// (73 pauses) still takes only a few milliseconds of the 100 ms poll.
inline constexpr std::chrono::microseconds kLinePause{50};

// A break edge that takes longer than this was not made by the adapter's hardware: a USB adapter
// makes one in a control transfer or two (about a millisecond each), while a driver that fakes
// the break for a chip without one (a NUL byte at a low baud rate) sleeps some 200 ms per edge.
inline constexpr std::chrono::milliseconds kSlowBreakEdge{100};
// One slow edge may be a stalled machine; this many in one word is the adapter.
inline constexpr int kSlowBreakEdgesToJudge = 2;

// How a word ended. Whole: every change was made or passed over. PortLost: a change failed
// because the device is gone, and the word was cut short there. BreakRefused: the adapter refused
// a break edge for another reason (it has no break). BreakTooSlow: break edges took longer than
// kSlowBreakEdge. Stopped: the caller asked the word to stop. For the last three the lines are
// put back to rest (break off, DTR and RTS released) before the call returns, so the board sees
// its frame end; whatever bits it got before that are not a word the program meant.
enum class WordEnd { Whole, PortLost, BreakRefused, BreakTooSlow, Stopped };

struct WordResult {
    WordEnd End = WordEnd::Whole;
    int Error = 0; // the system's code of the failed change, for PortLost and BreakRefused
    // The longest break edge of the word, set on and off alike.
    std::chrono::microseconds SlowestBreakEdge{0};

    bool PortLost() const { return End == WordEnd::PortLost; }
    // The adapter cannot clock the board through this port.
    bool CannotClock() const {
        return End == WordEnd::BreakRefused || End == WordEnd::BreakTooSlow;
    }
};

// SETRTS; per character DTR ('1' sets it, any other character clears it), break on, break off;
// then CLRDTR and CLRRTS. A pause follows every change but the last two. A modem-line change that
// fails for a reason other than a device gone is passed over (a pseudo-terminal, say, has no
// modem lines) and the remaining changes still run; one that fails because the device is gone
// ends the word there, as nothing more can reach the board through that handle. A break edge
// that fails, or kSlowBreakEdgesToJudge of them that are slow, end the word too: without a break
// no bit is clocked in. When `stop` is given and becomes true, the word ends before its next
// change. With no port (null) only the pauses are made.
WordResult SendControlWord(SerialPort* port, std::string_view word,
                           std::chrono::microseconds pause = kLinePause,
                           const std::atomic<bool>* stop = nullptr);

// Returns once `pause` has passed on the monotonic clock, never sooner. Where the system can
// sleep that precisely (Linux, with the thread's timer slack lowered as SendControlWord does) the
// thread sleeps, so that steady polling costs next to no processor time; elsewhere it spins. A
// zero or negative pause returns at once.
void PauseLines(std::chrono::microseconds pause);

} // namespace varnok::serial
