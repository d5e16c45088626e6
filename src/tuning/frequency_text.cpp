// Cuts a frequency's decimal digits into a head and a tail around a separator.
// The texts never go through floating point, so the shown hertz are exact.
#include "tuning/frequency_text.h"

namespace varnok {

namespace {

constexpr std::size_t kTailLength = 6;

std::string CutDigits(std::int32_t valueHz, std::size_t headLength, std::string_view separator) {
    const std::string digits = std::to_string(valueHz);
    const std::string_view all = digits;
    // A short number leaves the head short and the tail empty rather than failing.
    const std::string_view head = all.substr(0, headLength);
    const std::string_view tail =
        headLength < all.size() ? all.substr(headLength, kTailLength) : std::string_view{};
    std::string text;
    text.reserve(1 + head.size() + separator.size() + tail.size());
    text += ' ';
    text += head;
    text += separator;
    text += tail;
    return text;
}

} // namespace

std::string FormatFreqText(std::int32_t valueHz, std::int32_t bandCode,
                           std::string_view separator) {
    const std::size_t headLength = (bandCode == 3 || bandCode == 7) ? 1 : 2;
    return CutDigits(valueHz, headLength, separator);
}

std::string FormatSyntText(std::int32_t valueHz) {
    return CutDigits(valueHz, 2, ".");
}

} // namespace varnok
