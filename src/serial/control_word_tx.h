// Clocks a control word into the synthesizer over the port's modem lines: RTS frames the word,
// DTR carries each bit, one break pulse latches it. What the word holds is the tuning code's
// business; the port is opened and configured by the window.
#pragma once

#include "serial/serial_port.h"

#include <chrono>
#include <string_view>

namespace varnok::serial {

// Settling time after each line change. The lines reach the board through RS-232 level shifters
// and opto-couplers; a common opto-coupler with a few kilohms of pull-up needs some 10-20 µs to
// switch off, so 50 µs leaves each level settled before the next change while a 24-bit word
// (73 pauses) still takes only a few milliseconds of the 100 ms poll.
inline constexpr std::chrono::microseconds kLinePause{50};

struct WordResult {
    bool PortLost = false; // a change failed because the device is gone; the word was cut short
    int Error = 0;         // the system's code of that change
};

// SETRTS; per character DTR ('1' sets it, any other character clears it), break on, break off;
// then CLRDTR and CLRRTS. A pause follows every change but the last two. A change that fails for
// any other reason is passed over (a pseudo-terminal, say, has no modem lines) and the remaining
// changes still run; one that fails because the device is gone ends the word there, as nothing
// more can reach the board through that handle. With no port (null) only the pauses are made.
WordResult SendControlWord(SerialPort* port, std::string_view word,
                           std::chrono::microseconds pause = kLinePause);

// Returns once `pause` has passed on the monotonic clock, never sooner. Where the system can
// sleep that precisely (Linux, with the thread's timer slack lowered as SendControlWord does) the
// thread sleeps, so that steady polling costs next to no processor time; elsewhere it spins. A
// zero or negative pause returns at once.
void PauseLines(std::chrono::microseconds pause);

} // namespace varnok::serial
