// The serial and parsing halves of one CAT status poll: send the query, take the answer under the
// port's time-outs, cut the frequency field and the transmit flag out of it, read the frequency.
// Judging the answer and showing the result are the window's.
#pragma once

#include "serial/serial_port.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnok::cat {

inline constexpr std::string_view kCatQuery = "IF;";
inline constexpr std::size_t kCatAnswerLength = 38;

// Fields of the "IF" status answer, as 0-based offsets and widths. The frequency field keeps the
// low eight of the eleven frequency digits.
inline constexpr std::size_t kCatFreqOffset = 5;
inline constexpr std::size_t kCatFreqWidth = 8;
inline constexpr std::size_t kTxFlagOffset = 28;
inline constexpr std::size_t kTxFlagWidth = 1;

// How one query went. Answered: the write went out and at least one byte came back. Silent: the
// write went out, nothing came within the read's time-outs. WriteFailed: the write failed (the
// read is still made, and what it brings counts). ReadFailed: the read itself failed; whatever
// it stored is dropped. Closed: a network server closed the connection. Unreadable: a network
// server answered with something that is no answer to the question (an error report or no number
// to the frequency question, a line too long). NoTransmitState: a rigctl server answered both
// questions, but its answer to the second states no transmit state (an error report such as
// "RPRT -5", a number outside Hamlib's PTT states): no word may be built from it. The same goes
// for a serial answer as long as a whole record that is not one (see IsIfRecord): the answer was
// whole in length, but a stray byte moved the fields, so neither the frequency nor the flag can be
// read from it.
enum class CatOutcome {
    Answered,
    NoPort,
    WriteFailed,
    ReadFailed,
    Silent,
    Closed,
    Unreadable,
    NoTransmitState,
};

struct CatQueryResult {
    CatOutcome Outcome = CatOutcome::NoPort;
    int Error = 0;        // the system's code of the failed call, for WriteFailed and ReadFailed
    std::string Received; // the bytes that count as the answer; empty unless the read succeeded

    // A port call failed, so Error holds its code.
    bool CallFailed() const {
        return Outcome == CatOutcome::WriteFailed || Outcome == CatOutcome::ReadFailed;
    }
};

// Throws away whatever is waiting in the input, writes the query and reads up to kCatAnswerLength
// bytes under the port's time-outs. Because the input is cleared first, a stray byte, an answer
// that came too late or the tail of a split one can spoil only the query it lands in, never
// shift the answers after it. No port (null) gives NoPort with nothing received.
CatQueryResult QueryCatStatus(serial::SerialPort* port);

const char* OutcomeName(CatOutcome outcome);

struct CatFields {
    std::string CatAnswer;   // the answer up to a NUL byte, at most kCatAnswerLength characters
    std::string CatFreqText; // as much of the frequency field as the answer holds
    std::string TxFlagText;  // the transmit flag, or empty when the answer is too short
};
CatFields CutCatAnswer(std::string_view received);

// Whether `answer` is one whole status record: kCatAnswerLength characters, "IF" at its head and
// ';' at its end. A stray byte before or inside a record pushes its ';' out of the read.
bool IsIfRecord(std::string_view answer);

// A decimal whole number: an optional sign, then one or more digits, leading zeros allowed,
// nothing else. nullopt when the text is not one or does not fit 32 bits.
std::optional<std::int32_t> ParseCatFrequency(std::string_view catFreqText);

} // namespace varnok::cat
