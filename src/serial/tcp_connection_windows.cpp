// Windows backend of the TCP layer: Winsock 2 (started once, on first use), getaddrinfo, and
// non-blocking sockets paced by select(). Windows raises no SIGPIPE, so sends need no flag.
#include "serial/tcp_connection_platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include "serial/tcp_address_list.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

namespace varnok::serial::platform {

namespace {

// Winsock must be started before the first socket call. It is never stopped: the process's end
// releases it, and a resolver thread given up on may still be using it then.
int StartWinsock() {
    static std::once_flag started;
    static int error = 0;
    // Threads that arrive together wait for the one running the start, then all read the same
    // result. A failed start is remembered as well: later calls return its code and do not try
    // again.
    std::call_once(started, [] {
        WSADATA data{};
        error = ::WSAStartup(MAKEWORD(2, 2), &data);
    });
    return error;
}

// One select() on one socket until the deadline: 1 ready, 0 timed out, -1 failed. `writable`
// waits for room to send or a finished connect, whose failure Windows reports as an exception.
int SelectUntil(SOCKET socket, bool writable, NetClock::time_point deadline) {
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    const int ms = MillisecondsUntil(deadline);
    // select() takes seconds and microseconds apart: 1500 ms becomes 1 s and 500000 us. The first
    // argument below is ignored by Windows, so 0 will do.
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    const int count =
        ::select(0, writable ? nullptr : &ready, writable ? &ready : nullptr, &failed, &wait);
    if (count == SOCKET_ERROR) {
        return -1;
    }
    // A socket found only in the failed set counts as ready too. The caller learns of the failure
    // from its next send or recv, or from SO_ERROR after a connect.
    return count > 0 ? 1 : 0;
}

// Sends and receives are cut into pieces an int can count.
int Piece(std::size_t size) {
    // A size of 3,000,000,000 is cut to 2,147,483,647; without the cap the cast could turn
    // negative. Send loops over the rest, while Receive simply returns fewer bytes than its buffer
    // could hold.
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

// Owns the socket and closes it on destruction. Connect must have made the socket non-blocking,
// since the deadlines hold only if send and recv return WSAEWOULDBLOCK instead of waiting.
class WinsockConnection final : public TcpConnection {
public:
    explicit WinsockConnection(SOCKET socket) : socket_(socket) {}
    ~WinsockConnection() override { ::closesocket(socket_); }

    // Offers the unsent remainder again after each partial send and waits in SelectUntil only when
    // Windows has no room. Count keeps the bytes already accepted, even when the result is a
    // time-out or a failure.
    NetResult Send(std::string_view bytes, NetClock::time_point deadline) override {
        NetResult result;
        while (result.Count < bytes.size()) {
            const int sent =
                ::send(socket_, bytes.data() + result.Count, Piece(bytes.size() - result.Count), 0);
            if (sent != SOCKET_ERROR) {
                result.Count += static_cast<std::size_t>(sent);
                continue;
            }
            // Read at once, because a later Winsock call may replace the thread's last error.
            const int error = ::WSAGetLastError();
            if (error != WSAEWOULDBLOCK) {
                return Failure(result, error);
            }
            const int ready = SelectUntil(socket_, true, deadline);
            if (ready < 0) {
                return Failure(result, ::WSAGetLastError());
            }
            if (ready == 0) {
                result.Status = NetStatus::TimedOut;
                return result;
            }
        }
        return result;
    }

    // One successful recv ends the call, however little it brought. A result of 0 means the peer
    // closed in good order, so the capacity must not be 0, which would give the same answer.
    NetResult Receive(char* buffer, std::size_t capacity, NetClock::time_point deadline) override {
        NetResult result;
        for (;;) {
            const int got = ::recv(socket_, buffer, Piece(capacity), 0);
            if (got > 0) {
                result.Count = static_cast<std::size_t>(got);
                return result;
            }
            if (got == 0) {
                result.Status = NetStatus::Closed;
                return result;
            }
            const int error = ::WSAGetLastError();
            if (error != WSAEWOULDBLOCK) {
                return Failure(result, error);
            }
            const int ready = SelectUntil(socket_, false, deadline);
            if (ready < 0) {
                return Failure(result, ::WSAGetLastError());
            }
            if (ready == 0) {
                result.Status = NetStatus::TimedOut;
                return result;
            }
        }
    }

    // Never waits: WSAEWOULDBLOCK means that nothing more has arrived and ends the call as a
    // success. The limit keeps a peer that sends without pause from holding the caller here.
    NetResult DiscardWaiting(std::size_t limit) override {
        NetResult result;
        char scratch[4096];
        while (result.Count < limit) {
            const int got =
                ::recv(socket_, scratch, Piece(std::min(sizeof scratch, limit - result.Count)), 0);
            if (got > 0) {
                result.Count += static_cast<std::size_t>(got);
                continue;
            }
            if (got == 0) {
                result.Status = NetStatus::Closed;
                return result;
            }
            const int error = ::WSAGetLastError();
            if (error == WSAEWOULDBLOCK) {
                return result;
            }
            return Failure(result, error);
        }
        return result;
    }

private:
    // The result is taken by value, so the Count gathered before the error stays in what is
    // returned.
    static NetResult Failure(NetResult result, int error) {
        result.Status = NetStatus::Failed;
        result.Error = error;
        return result;
    }

    SOCKET socket_;
};

Resolution Resolve(const std::string& host, std::uint16_t port, int flags) {
    Resolution resolution;
    if (const int error = StartWinsock(); error != 0) {
        resolution.Error = error;
        resolution.Cause = "Winsock did not start";
        return resolution;
    }
    const addrinfo hints = StreamHints(flags);
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0) {
        // On Windows getaddrinfo returns Winsock error codes, so the status itself serves as the
        // system's code, with no separate case as for EAI_SYSTEM on POSIX.
        resolution.Error = status;
        resolution.Cause = ::gai_strerrorA(status);
        return resolution;
    }
    TakeAddresses(found, resolution);
    return resolution;
}

// Closes the socket, if there is one, and names the step that failed. Callers pass the error as a
// value, so it is read before closesocket can replace it.
ConnectResult Refused(SOCKET socket, int error, const char* step) {
    if (socket != INVALID_SOCKET) {
        ::closesocket(socket);
    }
    return ConnectResult{nullptr, error,
                         std::string(step) + ": Winsock error " + std::to_string(error)};
}

} // namespace

// With this flag getaddrinfo fails on a host name instead of looking it up, which leaves Addresses
// empty.
Resolution ResolveNumeric(const std::string& host, std::uint16_t port) {
    return Resolve(host, port, AI_NUMERICHOST);
}

// AI_ADDRCONFIG leaves out address families for which the machine has no address configured, so an
// IPv4-only machine is not offered IPv6 targets it cannot reach.
Resolution ResolveName(const std::string& host, std::uint16_t port) {
    return Resolve(host, port, AI_ADDRCONFIG);
}

int TimedOutError() {
    return WSAETIMEDOUT;
}

ConnectResult Connect(const SocketAddress& address, NetClock::time_point deadline) {
    if (const int error = StartWinsock(); error != 0) {
        return Refused(INVALID_SOCKET, error, "WSAStartup");
    }
    const SOCKET socket = ::socket(address.Family, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        return Refused(socket, ::WSAGetLastError(), "socket");
    }
    u_long nonBlocking = 1;
    // FIONBIO is built from an unsigned expression that overflows the long the call takes.
    constexpr long kNonBlockingCommand = static_cast<long>(FIONBIO);
    // This must come before connect(), which would otherwise block for the system's own time-out
    // whatever the deadline says.
    if (::ioctlsocket(socket, kNonBlockingCommand, &nonBlocking) != 0) {
        return Refused(socket, ::WSAGetLastError(), "ioctlsocket");
    }
    const auto* target = reinterpret_cast<const sockaddr*>(address.Bytes.data());
    if (::connect(socket, target, static_cast<int>(address.Length)) != 0) {
        const int error = ::WSAGetLastError();
        // A non-blocking connect that has only begun reports WSAEWOULDBLOCK, where POSIX says
        // EINPROGRESS.
        if (error != WSAEWOULDBLOCK) {
            return Refused(socket, error, "connect");
        }
        const int ready = SelectUntil(socket, true, deadline);
        if (ready < 0) {
            return Refused(socket, ::WSAGetLastError(), "select");
        }
        if (ready == 0) {
            return Refused(socket, WSAETIMEDOUT, "connect");
        }
        // SelectUntil returns 1 for a finished connect and for a failed one alike, so SO_ERROR has
        // to decide; 0 means connected.
        int failure = 0;
        int length = sizeof failure;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure),
                         &length) != 0) {
            return Refused(socket, ::WSAGetLastError(), "getsockopt");
        }
        if (failure != 0) {
            return Refused(socket, failure, "connect");
        }
    }
    // Queries are a few bytes each and wait for their answer: no coalescing delay.
    BOOL noDelay = TRUE;
    (void)::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                       sizeof noDelay);
    // From here the connection object owns the socket; until this point each failing return had to
    // close it through Refused.
    return ConnectResult{std::make_unique<WinsockConnection>(socket), 0, {}};
}

} // namespace varnok::serial::platform
