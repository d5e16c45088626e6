// Network addresses of CAT servers as the operator types them in a port box or gives them to a
// COM name in the settings file: rigctl://HOST[:PORT] and tcp://HOST:PORT. Only the spelling is
// checked here; resolving the host and connecting are the TCP layer's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnok::cat {

enum class CatProtocol {
    Rigctl,     // Hamlib's NET rigctl text protocol: rigctld, gqrx, SDR++, Quisk
    KenwoodTcp, // the serial link's "IF;" conversation carried over TCP
};

inline constexpr std::string_view kRigctlScheme = "rigctl://";
inline constexpr std::string_view kKenwoodTcpScheme = "tcp://";
// rigctld's own default, which SDR++ and Quisk use too; gqrx's (7356) must be given.
inline constexpr std::uint16_t kRigctlDefaultPort = 4532;
// Longest host a resolver takes (a full DNS name); anything longer is refused before resolving.
inline constexpr std::size_t kMaxHostLength = 253;

struct CatAddress {
    CatProtocol Protocol = CatProtocol::Rigctl;
    std::string Host; // a name or a numeric address, IPv6 without its brackets
    std::uint16_t Port = 0;
};

struct CatAddressParse {
    std::optional<CatAddress> Address;
    std::string Error; // why the text is no address, for the log; empty when Address is set
};

// Whether the text asks for a network link at all (begins with one of the two schemes, in any
// letter case); such a text is never a device path, even when it is malformed.
bool IsCatAddress(std::string_view text);

// Reads rigctl://HOST[:PORT] or tcp://HOST:PORT. HOST is a name of letters, digits, '-', '_' and
// '.', an IPv4 address, or an IPv6 address in brackets; PORT is 1 to 65535 in decimal digits.
// Nothing may follow the port but a single '/'.
CatAddressParse ParseCatAddress(std::string_view text);

// The address written back in the form the parser reads, for the log.
std::string CatAddressText(const CatAddress& address);

} // namespace varnok::cat
