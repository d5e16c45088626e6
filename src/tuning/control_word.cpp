// Builds the control word; the caller decides when it is sent and logged.
#include "tuning/control_word.h"

namespace varnok {

namespace {

constexpr int kDividerBitCount = 14;

std::string_view BandBits(std::int32_t bandCode) {
    switch (bandCode) {
    case 3:
        return "11";
    case 7:
        return "10";
    case 14:
        return "01";
    default:
        return "00";
    }
}

} // namespace

std::string BuildControlWord(std::int32_t divider, WordState state, std::int32_t bandCode,
                             std::string_view tail) {
    std::string word;
    word.reserve(kControlWordLength);
    // Truncating halving is what makes a negative value come out as all zeros: its remainders
    // are 0 or -1, never 1.
    std::int32_t v = divider;
    for (int bit = 0; bit < kDividerBitCount; ++bit) {
        word += (v % 2 == 1) ? '1' : '0';
        v /= 2;
    }
    word += (state == WordState::Receive) ? "001" : "000";
    word += BandBits(bandCode);
    word += tail;
    return word;
}

} // namespace varnok
