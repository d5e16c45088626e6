// A TCP connection for the CAT link: connecting within a bounded wait, name resolution included,
// and sends and receives that never wait past a deadline and never raise SIGPIPE. The system
// calls sit in one platform file each (tcp_connection_posix.cpp, tcp_connection_windows.cpp);
// what is said over the connection is the CAT sources' business.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::net {

using NetClock = std::chrono::steady_clock;

enum class NetStatus {
    Done,     // the call did what it was asked
    TimedOut, // the deadline came first; Count says how much was done
    Closed,   // the peer has closed its side: nothing more will come
    Failed,   // a system call failed; Error holds its code and the connection is dead
};

struct NetResult {
    NetStatus Status = NetStatus::Done;
    int Error = 0;         // errno, or WSAGetLastError() on Windows, when Failed
    std::size_t Count = 0; // bytes sent, received or thrown away
};

class TcpConnection {
public:
    TcpConnection() = default;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;
    virtual ~TcpConnection(); // closes the connection

    // Sends all of `bytes`, waiting for room no later than `deadline`.
    virtual NetResult Send(std::string_view bytes, NetClock::time_point deadline) = 0;
    // Waits no later than `deadline` for at least one byte and stores what is there, up to
    // `capacity` bytes. TimedOut with Count 0 when nothing came.
    virtual NetResult Receive(char* buffer, std::size_t capacity,
                              NetClock::time_point deadline) = 0;
    // Throws away what has arrived and not been read, without waiting, up to `limit` bytes, so
    // that a peer sending without end cannot hold the caller. Closed when the peer has closed.
    virtual NetResult DiscardWaiting(std::size_t limit) = 0;
    // The system's socket, for a server's wait over many connections (WaitServer).
    virtual std::uintptr_t Handle() const = 0;
};

struct ConnectResult {
    std::unique_ptr<TcpConnection> Connection; // null on failure
    int Error = 0;                             // the system's code, when there is one
    std::string Cause;                         // what went wrong, for the log
};

// Resolves `host` and connects to one of its addresses, all within `budget`. Numeric addresses
// are never handed to a resolver. A name is resolved on a helper thread, so that a resolver
// waiting on a silent DNS server cannot hold the caller past the budget; a resolution given up on
// finishes there unseen. A name's addresses are tried as RFC 8305 ("Happy Eyeballs") tries them:
// the next one is started kAttemptDelay after the last while that still waits, or at once when it
// fails, so that an address that never answers cannot take the whole budget from the next; the
// first connection made wins and the others are closed.
ConnectResult ConnectTcp(const std::string& host, std::uint16_t port,
                         std::chrono::milliseconds budget);

// The numeric addresses a name stands for, in the order to try them: a stand-in for the system's
// resolver, for tests. Called on the resolving thread, as the system's resolver would be.
using HostLookup = std::function<std::vector<std::string>(const std::string& host)>;
// ConnectTcp with `lookup` in place of the system's resolver (the system's when it is empty).
ConnectResult ConnectTcp(const std::string& host, std::uint16_t port,
                         std::chrono::milliseconds budget, HostLookup lookup);

// How long an attempt to connect has to itself before the next address's attempt starts beside
// it: RFC 8305's recommended connection attempt delay.
inline constexpr std::chrono::milliseconds kAttemptDelay{250};

// Whole milliseconds left until `deadline`, rounded up, never below zero; for the system's waits.
int MillisecondsUntil(NetClock::time_point deadline);

} // namespace varnok::net
