// The seam between the portable half of the TCP layer and the one platform file that makes
// socket calls: resolving a host, connecting, and single non-blocking sends, receives and waits,
// each one system call, from which the portable half builds its deadline-bounded operations.
#pragma once

#include "net/tcp_connection.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::net::platform {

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

// A descriptor on POSIX, a SOCKET on Windows; both fit.
using SocketHandle = std::uintptr_t;

struct Connected {
    std::optional<SocketHandle> Socket; // a connected, non-blocking socket; empty on failure
    int Error = 0;
    std::string Cause;
};
// Connects to `address` no later than `deadline`: a ready connection, or the code of the failure
// (a refusal, an unreachable network, or the time-out's own code).
Connected Connect(const SocketAddress& address, NetClock::time_point deadline);
void CloseSocket(SocketHandle socket);

enum class IoKind {
    Moved,      // Count bytes went out or came in (for a wait: the socket is ready)
    WouldBlock, // nothing could be done now (for a wait: the deadline came)
    Closed,     // the peer has closed its side
    Failed,     // Error holds the system's code
};
struct IoStep {
    IoKind Kind = IoKind::Moved;
    std::size_t Count = 0;
    int Error = 0;
};
IoStep SendSome(SocketHandle socket, std::string_view bytes);
IoStep ReceiveSome(SocketHandle socket, char* buffer, std::size_t capacity);
IoStep WaitReady(SocketHandle socket, bool toSend, NetClock::time_point deadline);

// The system's code for a wait that ran out (ETIMEDOUT, WSAETIMEDOUT).
int TimedOutError();

} // namespace varnok::net::platform
