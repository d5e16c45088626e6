// Spelling rules of the CAT server addresses; what the host stands for is left to the resolver.
#include "cat/cat_address.h"

#include "serial/ascii_text.h"

#include <cstddef>

namespace varnok::cat {

namespace {

// Reads a CAT server address from text and writes one back as text. IsCatAddress looks at the
// scheme alone, so a text it accepts may still be refused by ParseCatAddress, which takes off the
// scheme, one closing slash, the host and then the port, and gives either an address or the reason
// for refusing. Schemes match in either case, but only the text is lowered, so a prefix passed to
// StartsWithNoCase must already be in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (serial::AsciiLower(text[i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool IsNameChar(char c) {
    return serial::IsAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '-' || c == '_' || c == '.';
}

bool IsIpv6Char(char c) {
    // Hex digits, colons, a dotted IPv4 tail, and a zone after '%' (an interface name).
    return IsNameChar(c) || c == ':' || c == '%';
}

CatAddressParse Refuse(std::string why) {
    return CatAddressParse{std::nullopt, std::move(why)};
}

// 1 to 65535, digits only; a sign, a space or a sixth digit is refused before any arithmetic.
std::optional<std::uint16_t> ReadPort(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) {
        return std::nullopt;
    }
    // Five digits reach at most 99999, so the sum cannot overflow, and the range test below keeps
    // the narrowing cast lossless. Leading zeros count as digits: 00080 reads as 80, 000080 is
    // refused.
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (!serial::IsAsciiDigit(c)) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

} // namespace

bool IsCatAddress(std::string_view text) {
    return StartsWithNoCase(text, kRigctlScheme) || StartsWithNoCase(text, kKenwoodTcpScheme);
}

CatAddressParse ParseCatAddress(std::string_view text) {
    CatAddress address;
    std::string_view rest;
    if (StartsWithNoCase(text, kRigctlScheme)) {
        address.Protocol = CatProtocol::Rigctl;
        rest = text.substr(kRigctlScheme.size());
    } else if (StartsWithNoCase(text, kKenwoodTcpScheme)) {
        address.Protocol = CatProtocol::KenwoodTcp;
        rest = text.substr(kKenwoodTcpScheme.size());
    } else {
        return Refuse("not a rigctl:// or tcp:// address");
    }
    // Only one slash goes; a second stays in the host or port and gets the text refused there.
    if (rest.ends_with('/')) {
        rest.remove_suffix(1);
    }

    std::string_view host;
    std::string_view afterHost;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            return Refuse("an IPv6 address without its closing ']'");
        }
        // For [::1]:7000 the bracket closes at index 4, so the host is ::1 and :7000 is left over.
        host = rest.substr(1, close - 1);
        afterHost = rest.substr(close + 1);
        if (host.empty() || host.find(':') == std::string_view::npos) {
            return Refuse("no IPv6 address between the brackets");
        }
        for (const char c : host) {
            if (!IsIpv6Char(c)) {
                return Refuse("a character no IPv6 address holds");
            }
        }
    } else {
        const std::size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        // The colon stays in front, as after a bracket, so one port check serves both forms. An
        // IPv6 address without brackets is cut at its first colon: fe80::1 leaves ::1, which fails
        // as a port.
        afterHost = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
        for (const char c : host) {
            if (!IsNameChar(c)) {
                return Refuse(c == '[' || c == ']' ? "a bracket out of place"
                                                   : "a character no host name holds");
            }
        }
    }
    if (host.empty()) {
        return Refuse("no host");
    }
    if (host.size() > kMaxHostLength) {
        return Refuse("a host name too long to resolve");
    }
    address.Host = std::string(host);

    // Only a missing colon earns the default; a bare colon after the host goes on to ReadPort and
    // is refused as an empty number.
    if (afterHost.empty()) {
        if (address.Protocol == CatProtocol::KenwoodTcp) {
            return Refuse("no port (tcp:// has no default)");
        }
        address.Port = kRigctlDefaultPort;
        return CatAddressParse{std::move(address), {}};
    }
    // Reached only after a closing bracket, as in [::1]x, since the other form cuts at the colon
    // itself.
    if (!afterHost.starts_with(':')) {
        return Refuse("text after the host that is no port");
    }
    const std::optional<std::uint16_t> port = ReadPort(afterHost.substr(1));
    if (!port) {
        return Refuse("a port that is not a number from 1 to 65535");
    }
    address.Port = *port;
    return CatAddressParse{std::move(address), {}};
}

std::string CatAddressText(const CatAddress& address) {
    std::string text(address.Protocol == CatProtocol::Rigctl ? kRigctlScheme : kKenwoodTcpScheme);
    // A parsed host holds a colon only if it came in brackets; without them the text would not
    // parse back to the same host.
    const bool bracketed = address.Host.find(':') != std::string::npos;
    if (bracketed) {
        text += '[';
    }
    text += address.Host;
    if (bracketed) {
        text += ']';
    }
    text += ':';
    text += std::to_string(address.Port);
    return text;
}

} // namespace varnok::cat
