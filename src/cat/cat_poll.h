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
// low eight of the eleven frequency digits; the three above them are cut on their own, so that a
// frequency of 100 MHz or more is never taken for the one its low digits spell.
inline constexpr std::size_t kCatHighFreqOffset = 2;
inline constexpr std::size_t kCatHighFreqWidth = 3;
inline constexpr std::size_t kCatFreqOffset = kCatHighFreqOffset + kCatHighFreqWidth;
inline constexpr std::size_t kCatFreqWidth = 8;
inline constexpr std::size_t kTxFlagOffset = 28;
inline constexpr std::size_t kTxFlagWidth = 1;
// The operating mode's digit follows the transmit flag; after it come the VFO, the scan state and
// the split flag ('0' off, '1' on).
inline constexpr std::size_t kModeOffset = kTxFlagOffset + kTxFlagWidth;
inline constexpr std::size_t kSplitOffset = kModeOffset + 3;

// The radio's answer that it cannot carry out a command, or answer it now.
inline constexpr std::string_view kKenwoodErrorAnswer = "?;";

// How one query went. Answered: the write went out and at least one byte came back. Silent: the
// write went out, nothing came within the read's time-outs. WriteFailed: the write failed (the
// read is still made, and what it brings counts). ReadFailed: the read itself failed; whatever
// it stored is dropped. Closed: a network server closed the connection. Unreadable: a network
// server answered with something that is no answer to the question (a line to the frequency
// question that is neither a number nor an error report, a line too long, more than any answer
// without one). NoTransmitState: the answer states no transmit state: a rigctl server's answer to
// the second question (an error report such as "RPRT -5", a number outside Hamlib's PTT states),
// or an IF answer's flag that is neither "0" nor "1" (a read that ended before it). NoFrequency:
// the answer states no frequency: a rigctl server's error report to the first question ("RPRT -5"
// while the rig is busy), or an IF answer whose characters above the low eight frequency digits
// are not digits (a record shifted by a stray byte), or an IF answer of a whole record's length
// that is not one record (IsIfRecord: a stray byte inside it). No word may be built from either.
enum class CatOutcome {
    Answered,
    NoPort,
    WriteFailed,
    ReadFailed,
    Silent,
    Closed,
    Unreadable,
    NoTransmitState,
    NoFrequency,
};

struct CatQueryResult {
    CatOutcome Outcome = CatOutcome::NoPort;
    int Error = 0;        // the system's code of the failed call, for WriteFailed and ReadFailed
    std::string Received; // the bytes that count as the answer; empty unless the read succeeded

    // A port call failed, so Error holds its code.
    bool CallFailed() const {
        return Outcome == CatOutcome::WriteFailed || Outcome == CatOutcome::ReadFailed;
    }
    // The radio answered, but not with a frequency and a transmit state to tune by: the tick
    // builds no word and changes nothing shown, and the next one asks again.
    bool StatesNoTuning() const {
        return Outcome == CatOutcome::NoTransmitState || Outcome == CatOutcome::NoFrequency;
    }
};

// Throws away whatever is waiting in the input, writes the query and reads up to kCatAnswerLength
// bytes under the port's time-outs. Because the input is cleared first, a stray byte, an answer
// that came too late or the tail of a split one can spoil only the query it lands in, never
// shift the answers after it. No port (null) gives NoPort with nothing received.
// With a set command (such as "FA00007074055;") given, it goes out in the same write ahead of the
// query, so that the answer reads the radio back after the set; up to kKenwoodErrorAnswer.size()
// bytes more are read then, for the radio's refusal of the set ahead of the answer.
CatQueryResult QueryCatStatus(serial::SerialPort* port, std::string_view setCommand = {});

const char* OutcomeName(CatOutcome outcome);

struct CatFields {
    std::string CatAnswer;   // the answer up to a NUL byte, at most kCatAnswerLength characters
    std::string CatFreqText; // as much of the frequency field as the answer holds
    std::string TxFlagText;  // the transmit flag, or empty when the answer is too short
    // The frequency's digits above CatFreqText's: the IF answer's three high ones, or all those a
    // network server's longer number has; empty when there are none.
    std::string HighFreqText;
};
CatFields CutCatAnswer(std::string_view received);

// What an IF answer's fields state, judged before anything is built from them: NoFrequency when
// the characters above the low eight frequency digits are not all digits, NoTransmitState when
// the transmit flag is neither "0" nor "1" (an empty one included), Answered otherwise. An answer
// too short to reach the frequency field is Answered too: the window takes it as a lost link.
CatOutcome JudgeIfAnswer(const CatFields& fields);

// Whether `answer` is one whole status record: kCatAnswerLength characters, "IF" at its head and
// ';' at its end. A stray byte before or inside a record pushes its ';' out of the read.
bool IsIfRecord(std::string_view answer);

// A decimal whole number: an optional sign, then one or more digits, leading zeros allowed,
// nothing else. nullopt when the text is not one or does not fit 32 bits.
std::optional<std::int32_t> ParseCatFrequency(std::string_view catFreqText);

// The tuning frequency the fields state, judged whole: CatFreqText read by ParseCatFrequency,
// under the digits of HighFreqText. Any of those that is not a zero makes it 100 MHz or more,
// given as itself while it fits 32 bits and as the largest 32-bit value beyond (or when the
// digits do not form one number): above every band either way, as the frequency is. nullopt
// when CatFreqText is no whole number.
std::optional<std::int32_t> StatedFrequency(const CatFields& fields);

} // namespace varnok::cat
