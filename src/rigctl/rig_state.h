// What the radio stated last, as the rigctl server answers it, and what a client asks the radio
// to change. Plain values with equality, so that a change is found by comparison; who fills them
// and who carries a set out is the link's business.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace varnok::rigctl {

struct RigState {
    // False while the CAT link is being opened, is lost or is stopped: nothing below is current
    // then, and every read answers an error rather than the last value.
    bool Current = false;
    std::uint64_t FrequencyHz = 0; // the whole frequency, as the radio stated it
    std::string Mode;              // Hamlib's name ("USB", "PKTUSB"); empty when none was stated
    std::int32_t PassbandHz = 0;   // 0: the mode's normal passband, or none stated
    bool Transmitting = false;
    bool Split = false; // false where the source states no split

    bool operator==(const RigState&) const = default;
};

// Sets the radio is asked to carry out, each one the radio's own command for it.
struct FrequencySet {
    std::uint64_t FrequencyHz = 0;
    bool operator==(const FrequencySet&) const = default;
};

// Hamlib's passband "leave it as it is".
inline constexpr std::int32_t kPassbandUnchanged = -1;

struct ModeSet {
    std::string Mode;            // one of the names in kRigctlModes
    std::int32_t PassbandHz = 0; // kPassbandUnchanged, 0 for the mode's normal one, or hertz
    bool operator==(const ModeSet&) const = default;
};

struct PttSet {
    bool On = false;
    bool operator==(const PttSet&) const = default;
};

using RadioSet = std::variant<FrequencySet, ModeSet, PttSet>;

} // namespace varnok::rigctl
