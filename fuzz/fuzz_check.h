// Helpers the fuzz targets share: stopping on a broken rule, and a plain reading of a run of
// digits that each target's own expectations are built on.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace varnok::fuzz {

// A trap rather than abort(): libFuzzer reports it as a crash with the input that caused it.
inline void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// The value of a non-empty run of digits of base 10 or 16 with the given sign, or nullopt when a
// character is no digit of the base or the value does not fit 32 bits.
inline std::optional<std::int32_t> SignedDigitsValue(std::string_view digits, int base,
                                                     bool negative) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * base + digit;
        if (value > std::int64_t{1} << 31) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

} // namespace varnok::fuzz
