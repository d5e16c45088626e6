// The radio's "IF" status record, built for tests and benchmarks from the offsets the CAT poll
// cuts it by, so that a change of those offsets shows in every answer the peers give.
#pragma once

#include "cat/cat_source.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnok::testing {

// The record carries the frequency in hertz as eleven digits; the poll reads their low eight.
inline constexpr std::size_t kIfFrequencyDigits = 11;
inline constexpr std::size_t kIfFrequencyOffset =
    cat::kCatFreqOffset + cat::kCatFreqWidth - kIfFrequencyDigits;

// A kCatAnswerLength-character record: "IF", the frequency (its low eleven digits, leading
// zeros), the other fields of a receiver at rest, `txFlag` at the transmit flag's place, ";".
std::string IfAnswer(std::uint64_t frequencyHz, char txFlag);

// What the window makes of one poll's status, quartz "8867" and a point: the word it sends, or
// why it sends none: "no tuning" (the answer states no frequency or no transmit state), "lost
// link", "not a number" (the conversion error) or "out of band". The frequency handed to the
// frequency plan goes to `tuneFreqHz`, when one is.
std::string TickOutcome(const cat::CatStatus& status, std::int32_t* tuneFreqHz = nullptr);

} // namespace varnok::testing
