// What both TCP backends do alike with getaddrinfo and getnameinfo, which have the same form on
// POSIX and in Winsock: the hints for a stream connection, the copying of its answer, and an
// address's numeric text. Included by each backend after its own socket headers (netdb.h, or
// ws2tcpip.h).
#pragma once

#include "net/tcp_connection_platform.h"

#include <cstring>
#include <string>

namespace varnok::net::platform {

inline addrinfo StreamHints(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags | AI_NUMERICSERV;
    return hints;
}

// Copies the addresses out of getaddrinfo's answer and frees it.
inline void TakeAddresses(addrinfo* found, Resolution& resolution) {
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
        SocketAddress address;
        if (at->ai_addrlen > address.Bytes.size()) {
            continue;
        }
        address.Family = at->ai_family;
        address.Length = at->ai_addrlen;
        std::memcpy(address.Bytes.data(), at->ai_addr, at->ai_addrlen);
        resolution.Addresses.push_back(address);
    }
    freeaddrinfo(found);
    if (resolution.Addresses.empty()) {
        resolution.Cause = "no usable address";
    }
}

// The numeric address and port of a socket address, "127.0.0.1:4532" or "[::1]:4532".
inline std::string NumericAddressText(const SocketAddress& address) {
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(address.Bytes.data()),
                      static_cast<socklen_t>(address.Length), host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "?";
    }
    // Built by appending: GCC 12 warns of a false overlap in "[" + std::string(...).
    std::string text;
    if (address.Family == AF_INET6) {
        text.append("[").append(host).append("]");
    } else {
        text.append(host);
    }
    return text.append(":").append(service);
}

} // namespace varnok::net::platform
