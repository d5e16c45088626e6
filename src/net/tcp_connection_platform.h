// The seam between the portable half of the TCP layer and the one platform file that makes
// socket calls: resolving a host, connecting, and single non-blocking sends, receives and waits,
// each one system call, from which the portable half builds its deadline-bounded operations.
#pragma once

#include "net/tcp_connection.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// A descriptor on POSIX, a SOCKET on Windows; both fit.
using SocketHandle = std::uintptr_t;

// A connection under way, started by StartConnect and waited for, with others, by
// WaitConnecting.
struct Connecting {
    std::optional<SocketHandle> Socket; // a non-blocking socket; empty when the start failed
    bool Connected = false;             // the connection was made at once
    int Error = 0;                      // the system's code when the start failed
    const char* Step = "";              // the call that failed
};
// Starts a non-blocking connection to `address`, without waiting for it.
Connecting StartConnect(const SocketAddress& address);

struct ConnectWait {
    // Moved: the connection of sockets[Index] has finished, made or failed (ConnectError says
    // which); WouldBlock: `deadline` came first; Failed: the wait itself failed, with Error.
    IoKind Kind = IoKind::WouldBlock;
    std::size_t Index = 0;
    int Error = 0;
};
// Waits no later than `deadline` for the first of `sockets`, each with a connection under way, to
// finish its connecting.
ConnectWait WaitConnecting(const std::vector<SocketHandle>& sockets, NetClock::time_point deadline);
// How a finished connection ended: 0 when it was made, else the system's code of its failure.
int ConnectError(SocketHandle socket);
void CloseSocket(SocketHandle socket);

IoStep SendSome(SocketHandle socket, std::string_view bytes);
IoStep ReceiveSome(SocketHandle socket, char* buffer, std::size_t capacity);
// Waits no later than `deadline` for a connected socket to take bytes (`toSend`) or to have
// something for ReceiveSome: data, the peer's close or a failure. Urgent (out-of-band) data is
// nothing to receive: the connection never reads it, and a wait that took it for something would
// turn the receive's loop into a spin until the deadline.
IoStep WaitReady(SocketHandle socket, bool toSend, NetClock::time_point deadline);

// Listening and accepting, for a server.
struct Listening {
    std::optional<SocketHandle> Socket; // a non-blocking listening socket; empty on failure
    int Error = 0;                      // the system's code when it failed
    const char* Step = "";              // the call that failed
};
// Binds `address` and listens, with `backlog` connections kept waiting.
Listening StartListening(const SocketAddress& address, int backlog);
// The address a socket is bound to (its port, when the system chose it); nullopt on failure.
std::optional<SocketAddress> BoundAddress(SocketHandle socket);

struct Accepted {
    IoKind Kind = IoKind::WouldBlock;   // Moved: Socket holds a non-blocking connection
    std::optional<SocketHandle> Socket; // WouldBlock: none was waiting; Failed: Error
    SocketAddress Peer;
    int Error = 0;
};
Accepted AcceptOne(SocketHandle listener);
// The numeric address and port, "127.0.0.1:4532" or "[::1]:4532".
std::string AddressText(const SocketAddress& address);

// Waits no later than `deadline` for any of `sockets` to be readable; `ready` gets a flag for
// each. Moved when one is, WouldBlock when the deadline came, Failed with Error.
IoStep WaitReadable(const std::vector<SocketHandle>& sockets, std::vector<bool>& ready,
                    NetClock::time_point deadline);

// A connected non-blocking socket as a TcpConnection, which closes it.
std::unique_ptr<TcpConnection> AdoptConnection(SocketHandle socket);

// The system's code for a wait that ran out (ETIMEDOUT, WSAETIMEDOUT).
int TimedOutError();
// The system's words for one of its codes, in UTF-8; safe to call from several threads at once.
std::string ErrorText(int error);

} // namespace varnok::net::platform
