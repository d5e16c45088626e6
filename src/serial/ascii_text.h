// The few character tests that the port-name, address and CAT answer readers share. Port names,
// addresses and CAT answers are ASCII protocols: these never depend on the locale, as <cctype>'s would.
#pragma once

#include <string_view>

namespace varnok::serial {

inline bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// One or more digits and nothing else.
inline bool AllAsciiDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (!IsAsciiDigit(c)) {
            return false;
        }
    }
    return true;
}

inline char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace varnok::serial
