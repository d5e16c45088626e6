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

// The mode digit follows the transmit flag (Kenwood's numbering: 1 LSB, 2 USB, 3 CW, ...).
inline constexpr std::size_t kIfModeOffset = cat::kTxFlagOffset + cat::kTxFlagWidth;

// A kCatAnswerLength-character record: "IF", the frequency (its low eleven digits, leading
// zeros), the other fields of a receiver at rest, `txFlag` at the transmit flag's place, ";".
std::string IfAnswer(std::uint64_t frequencyHz, char txFlag);

// The frequency one poll's status states to tune by, as the CAT part decides it; -1 when the
// status states no tuning, or its frequency field is missing or no number.
int StatedTuning(const cat::CatStatus& status);

} // namespace varnok::testing
