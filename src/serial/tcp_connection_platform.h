// The seam between the portable half of the TCP layer and the one platform file that makes
// socket calls: resolving a host into addresses and connecting to one of them.
#pragma once

#include "serial/tcp_connection.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace varnok::serial::platform {

// One resolved address, kept as the system's own socket-address bytes.
struct SocketAddress {
    int Family = 0;
    std::array<unsigned char, 128> Bytes{};
    std::size_t Length = 0;
};

struct Resolution {
    std::vector<SocketAddress> Addresses; // empty on failure
    int Error = 0;                        // the system's code when one applies
    std::string Cause;                    // the resolver's own words on failure
};

// The numeric address `host` stands for, without any lookup; Addresses is empty when `host` is
// no numeric address.
Resolution ResolveNumeric(const std::string& host, std::uint16_t port);
// Any host, by the system's resolver; may block for as long as the resolver takes.
Resolution ResolveName(const std::string& host, std::uint16_t port);

// Connects to `address` no later than `deadline`: a ready connection, or null with the code of
// the failure (a refusal, an unreachable network, or the time-out's own code).
ConnectResult Connect(const SocketAddress& address, NetClock::time_point deadline);

// The system's code for a wait that ran out (ETIMEDOUT, WSAETIMEDOUT).
int TimedOutError();

} // namespace varnok::serial::platform
