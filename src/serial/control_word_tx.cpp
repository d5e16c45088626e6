// The line sequence of one control word and the pause between line changes. Nothing here reads
// a result: a word is sent blind, as the board has no way to answer.
#include "serial/control_word_tx.h"

namespace varnok::serial {

void PauseLines(std::chrono::microseconds pause) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Elapsed time is brought down to microseconds rather than the pause up to the clock's
    // nanoseconds, so that no pause can overflow the comparison.
    while (std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start) < pause) {
    }
}

void SendControlWord(SerialPort* port, std::string_view word, std::chrono::microseconds pause) {
    const auto line = [port](LineFunction f) {
        if (port != nullptr) {
            port->EscapeCommFunction(f);
        }
    };
    line(LineFunction::SETRTS);
    PauseLines(pause);
    for (const char bit : word) {
        line(bit == '1' ? LineFunction::SETDTR : LineFunction::CLRDTR);
        PauseLines(pause);
        if (port != nullptr) {
            port->SetCommBreak();
        }
        PauseLines(pause);
        if (port != nullptr) {
            port->ClearCommBreak();
        }
        PauseLines(pause);
    }
    line(LineFunction::CLRDTR);
    line(LineFunction::CLRRTS);
}

} // namespace varnok::serial
