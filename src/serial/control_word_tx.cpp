// The line sequence of one control word and the pause between line changes. Nothing here reads
// a result: a word is sent blind, as the board has no way to answer; only a device that is gone
// ends it.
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

WordResult SendControlWord(SerialPort* port, std::string_view word,
                           std::chrono::microseconds pause) {
    WordResult result;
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
