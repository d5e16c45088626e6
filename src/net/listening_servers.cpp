// Reading /proc/net/tcp's text and choosing, among the listening sockets of both systems, the
// server at each radio port and the address that reaches it from this computer.
#include "net/listening_servers.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

namespace varnok::net {

namespace {

// Turns the text of a socket table into records, then reduces a list of such records to one
// address per wanted port. ParseProcNetTcp splits each line into fields and keeps the listening
// rows whose fields parse; ChooseServers ranks the sockets at a port through ReachOf and builds
// the address from the best one. Between the two calls the caller fills in DualStack and Program,
// which the parser leaves at their defaults. The functions share no state and make no system
// calls.
constexpr std::string_view kListenState = "0A";

// Runs of separators count as one, so no field is empty. The fields are views into `line`, whose
// text must outlive them.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto start = line.find_first_not_of(" \t\r", at);
        if (start == std::string_view::npos) {
            break;
        }
        auto end = line.find_first_of(" \t\r", start);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        fields.push_back(line.substr(start, end - start));
        at = end;
    }
    return fields;
}

// Succeeds only when the number takes up the whole text: trailing characters, a leading space or a
// value too large for Number all give nullopt.
template <typename Number> std::optional<Number> ParseNumber(std::string_view text, int base) {
    Number value{};
    if (text.empty()) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "0100007F:1D0C": the address as 32-bit words, each written in host (little-endian) order,
// then the port.
bool ParseEndpoint(std::string_view text, bool v6, ListeningSocket& socket) {
    // The length test comes first so that the indexing and substr calls below stay in range: 8 + 5
    // = 13 characters for IPv4, 32 + 5 = 37 for IPv6. On a later failure `socket` may be partly
    // filled, so the caller must discard it.
    const std::size_t hexDigits = v6 ? 32 : 8;
    if (text.size() != hexDigits + 5 || text[hexDigits] != ':') {
        return false;
    }
    for (std::size_t word = 0; word < hexDigits / 8; ++word) {
        const auto value = ParseNumber<std::uint32_t>(text.substr(word * 8, 8), 16);
        if (!value) {
            return false;
        }
        for (std::size_t byte = 0; byte < 4; ++byte) {
            // Lowest byte first gives network order: "0100007F" is read as 0x0100007F and stored
            // as 7F 00 00 01, which is 127.0.0.1.
            socket.Address[word * 4 + byte] = static_cast<std::uint8_t>(*value >> (8 * byte));
        }
    }
    const auto port = ParseNumber<std::uint16_t>(text.substr(hexDigits + 1), 16);
    if (!port) {
        return false;
    }
    socket.Port = *port;
    socket.V6 = v6;
    return true;
}

bool IsAllZero(const std::uint8_t* bytes, std::size_t count) {
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0; });
}

std::string Ipv4Text(const std::uint8_t* b) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

// RFC 5952's form: lower-case hex, the longest run of two or more zero groups (the first of
// equal ones) written "::".
std::string Ipv6Text(const std::array<std::uint8_t, 16>& a) {
    std::array<unsigned, 8> groups{};
    for (std::size_t i = 0; i < 8; ++i) {
        groups[i] = static_cast<unsigned>(a[2 * i] << 8 | a[2 * i + 1]);
    }
    // A start of 8 means no run was found, as no group index in the writing loop equals it.
    std::size_t bestStart = 8, bestLength = 0;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && groups[j] == 0) {
            ++j;
        }
        // The strict comparison keeps the first of equal runs.
        if (j - i > bestLength && j - i >= 2) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    std::string text;
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == bestStart) {
            text += "::";
            // The loop's own ++i takes the last step. For 2001:db8:0:0:0:0:0:1 the run starts at 2
            // with length 5, so i becomes 6, then 7, and the text ends as "2001:db8::1".
            i += bestLength - 1;
            continue;
        }
        // After "::" the separator is already there.
        if (!text.empty() && text.back() != ':') {
            text += ':';
        }
        char group[8];
        std::snprintf(group, sizeof group, "%x", groups[i]);
        text += group;
    }
    return text;
}

struct Reach {
    int Rank;         // lower is better; -1: cannot be reached from here
    std::string Host; // as it goes in an address: "127.0.0.1", "[::1]"
};

Reach ReachOf(const ListeningSocket& s) {
    const std::uint8_t* v4 = nullptr;
    if (!s.V6) {
        v4 = s.Address.data();
    } else if (IsAllZero(s.Address.data(), 10) && s.Address[10] == 0xff && s.Address[11] == 0xff) {
        v4 = s.Address.data() + 12; // IPv4-mapped
    }
    if (v4 != nullptr) {
        const bool any = IsAllZero(v4, 4);
        const bool loopback = v4[0] == 127 && v4[1] == 0 && v4[2] == 0 && v4[3] == 1;
        return any || loopback ? Reach{0, "127.0.0.1"} : Reach{2, Ipv4Text(v4)};
    }
    const bool any = IsAllZero(s.Address.data(), 16);
    const bool loopback = IsAllZero(s.Address.data(), 15) && s.Address[15] == 1;
    // Must precede the next test, which would give the same "::" socket the poorer rank 1.
    if (any && s.DualStack) {
        return {0, "127.0.0.1"};
    }
    if (any || loopback) {
        return {1, "[::1]"};
    }
    // fe80::/10: the mask keeps the top two bits of the second byte, so fe80 to febf match.
    if (s.Address[0] == 0xfe && (s.Address[1] & 0xc0) == 0x80) {
        return {-1, {}};
    }
    std::string host(1, '[');
    host.append(Ipv6Text(s.Address)).push_back(']');
    return {3, std::move(host)};
}

} // namespace

std::vector<ListeningSocket> ParseProcNetTcp(std::string_view text, bool v6) {
    std::vector<ListeningSocket> sockets;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);

        // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ..."
        const auto f = Fields(line);
        // The count is tested first, which makes f[3] and f[9] valid. The heading fails because
        // "sl" does not end in a colon.
        if (f.size() < 10 || f[0].size() < 2 || f[0].back() != ':' || f[3] != kListenState) {
            continue;
        }
        ListeningSocket socket;
        const auto inode = ParseNumber<std::uint64_t>(f[9], 10);
        if (!ParseNumber<unsigned>(f[0].substr(0, f[0].size() - 1), 16) ||
            !ParseEndpoint(f[1], v6, socket) || !inode) {
            continue;
        }
        socket.Inode = *inode;
        sockets.push_back(std::move(socket));
    }
    return sockets;
}

std::vector<LocalServer> ChooseServers(const std::vector<ListeningSocket>& sockets,
                                       std::span<const ServerPort> ports) {
    std::vector<LocalServer> servers;
    for (const ServerPort& port : ports) {
        const ListeningSocket* best = nullptr;
        // The -1 is a placeholder that no rank could beat; the null test on `best` lets the first
        // reachable socket replace it.
        Reach bestReach{-1, {}};
        std::string anyProgram;
        for (const ListeningSocket& s : sockets) {
            if (s.Port != port.Port) {
                continue;
            }
            Reach reach = ReachOf(s);
            if (reach.Rank < 0) {
                continue;
            }
            if (anyProgram.empty()) {
                anyProgram = s.Program;
            }
            // On equal ranks the earlier socket stays, so the order of `sockets` decides.
            if (best == nullptr || reach.Rank < bestReach.Rank) {
                best = &s;
                bestReach = std::move(reach);
            }
        }
        if (best == nullptr) {
            continue;
        }
        LocalServer server;
        server.Port = port.Port;
        // A program on both IPv4 and IPv6 may be named through one socket only.
        server.Program = best->Program.empty() ? anyProgram : best->Program;
        // Built by appending: GCC 12 takes a chain of '+' here for an overlapping copy.
        server.Address.append(port.Scheme).append(bestReach.Host).append(1, ':');
        server.Address.append(std::to_string(port.Port));
        if (!server.Program.empty()) {
            server.Label.append(server.Program).append(" — ");
        }
        server.Label.append(server.Address);
        servers.push_back(std::move(server));
    }
    return servers;
}

} // namespace varnok::net
