// The megahertz texts of the window, cut from the decimal digits at a position fixed by the band,
// never by floating-point formatting. Which separator the operator chose is the caller's business.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnok {

// One blank, one (bands 3 and 7) or two (any other band) leading characters, the separator, then at
// most six further characters; the rest is dropped.
std::string FormatFreqText(std::int32_t valueHz, std::int32_t bandCode, std::string_view separator);

// One blank, two leading characters, ".", at most six further characters.
std::string FormatSyntText(std::int32_t valueHz);

} // namespace varnok
