// Listening for TCP connections and taking them in without waiting: the address given as the
// operator types it ("127.0.0.1:4532", "[::1]:4532"), a bind failure told with the system's code
// and the address, and connections handed out as TcpConnection, whose sends and receives wait no
// longer than the caller's deadline. What is said over them is the server's business.
#pragma once

#include "net/tcp_connection.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::net {

// Connections the system completes and keeps for a listener before the server takes them.
inline constexpr int kListenBacklog = 16;

struct ListenAddress {
    std::string Host;       // a numeric IPv4 or IPv6 address, IPv6 without its brackets
    std::uint16_t Port = 0; // 0: a free port of the system's choice
};

// Reads "A.B.C.D:PORT" or "[IPv6]:PORT" (PORT 0 to 65535, decimal digits only). Whether the host
// is a numeric address is for the system to judge when listening; names are not resolved.
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

// The address as ParseListenAddress reads it, brackets around IPv6.
std::string ListenAddressText(const ListenAddress& address);

struct AcceptResult {
    // Done: Connection is set; TimedOut: none was waiting; Failed: the accept failed with Error
    // (out of descriptors, for one), and a connection may still be waiting: a server pauses
    // before it tries again, or its wait would find the listener ready at once, over and over.
    NetStatus Status = NetStatus::Done;
    int Error = 0;
    std::unique_ptr<TcpConnection> Connection;
    std::string Peer; // the client's address and port, "127.0.0.1:40312", "[::1]:40312"
};

class TcpListener {
public:
    TcpListener() = default;
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;
    virtual ~TcpListener(); // stops listening

    // The address listened on, the port as bound (the system's choice when 0 was asked for).
    virtual const ListenAddress& Address() const = 0;
    // Takes one connection that is waiting, never waiting for one.
    virtual AcceptResult Accept() = 0;
    // The system's socket, for WaitServer.
    virtual std::uintptr_t Handle() const = 0;
};

struct ListenResult {
    std::unique_ptr<TcpListener> Listener; // null on failure
    int Error = 0;                         // the system's code (errno, WSAGetLastError())
    std::string Cause; // the address, the call that failed and the system's words, for the log
};

// Listens on the address given as text. Only that address is served: an IPv6 one takes no IPv4
// connections. On POSIX the port can be had again at once after a server is stopped; on Windows no
// other program may bind it beside the listener.
ListenResult ListenTcp(std::string_view addressText);

// What a server's sockets have for it after a wait.
struct ServerReadiness {
    NetStatus Status = NetStatus::Done; // TimedOut: nothing before the deadline; Failed: the
                                        // wait itself failed, with Error
    int Error = 0;
    bool Listener = false;                // a connection is waiting to be accepted
    std::vector<std::size_t> Connections; // indices of those with bytes, a close or a failure
};

// The most sockets one wait watches: what a Winsock select() set holds (64), with room to spare.
inline constexpr std::size_t kServerWaitLimit = 60;

// Waits no later than `deadline` for the listener (may be null) to have a connection waiting or
// any of `connections` to have something to receive. At most kServerWaitLimit sockets are
// watched in all, the listener first; a server keeps its clients below that.
ServerReadiness WaitServer(const TcpListener* listener,
                           const std::vector<const TcpConnection*>& connections,
                           NetClock::time_point deadline);

} // namespace varnok::net
