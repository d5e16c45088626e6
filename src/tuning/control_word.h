// The 24-character control word of the synthesizer, in the layout both operating modes share.
// Clocking the word out over the port's modem lines is the serial module's business.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnok {

enum class WordState { Receive, Transmit };

inline constexpr std::string_view kSdrTail = "01001";
inline constexpr std::string_view kSoftRockTail = "01011";

inline constexpr std::size_t kControlWordLength = 24;

// Only the 14 low bits of the divider travel, least significant first; a negative divider gives
// fourteen "0". A band code other than 3, 7 and 14 (a hand-edited SoftRock band) has no band field
// of its own and gets "00", so that the word keeps its 24 characters.
std::string BuildControlWord(std::int32_t divider, WordState state, std::int32_t bandCode,
                             std::string_view tail);

} // namespace varnok
