// Windows backend of the TCP layer: Winsock 2 (started once, on first use), getaddrinfo, and
// non-blocking sockets paced by select(). Windows raises no SIGPIPE, so sends need no flag.
#include "net/tcp_connection_platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include "net/tcp_address_list.h"

#include <algorithm>
#include <climits>
#include <mutex>

namespace varnok::net::platform {

namespace {

// Winsock must be started before the first socket call. It is never stopped: the process's end
// releases it, and a resolver thread given up on may still be using it then.
int StartWinsock() {
    static std::once_flag started;
    static int error = 0;
    std::call_once(started, [] {
        WSADATA data{};
        error = ::WSAStartup(MAKEWORD(2, 2), &data);
    });
    return error;
}

SOCKET Native(SocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

// Sends and receives are cut into pieces an int can count.
int Piece(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

IoStep StepOf(int moved) {
    if (moved > 0) {
        return IoStep{IoKind::Moved, static_cast<std::size_t>(moved), 0};
    }
    if (moved == 0) {
        return IoStep{IoKind::Closed, 0, 0};
    }
    const int error = ::WSAGetLastError();
    return error == WSAEWOULDBLOCK ? IoStep{IoKind::WouldBlock, 0, 0}
                                   : IoStep{IoKind::Failed, 0, error};
}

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
        resolution.Error = status;
        resolution.Cause = ::gai_strerrorA(status);
        return resolution;
    }
    TakeAddresses(found, resolution);
    return resolution;
}

Connected Refused(SOCKET socket, int error, const char* step) {
    if (socket != INVALID_SOCKET) {
        ::closesocket(socket);
    }
    return Connected{std::nullopt, error,
                     std::string(step) + ": Winsock error " + std::to_string(error)};
}

} // namespace

Resolution ResolveNumeric(const std::string& host, std::uint16_t port) {
    return Resolve(host, port, AI_NUMERICHOST);
}

Resolution ResolveName(const std::string& host, std::uint16_t port) {
    return Resolve(host, port, AI_ADDRCONFIG);
}

int TimedOutError() {
    return WSAETIMEDOUT;
}

Connected Connect(const SocketAddress& address, NetClock::time_point deadline) {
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
    if (::ioctlsocket(socket, kNonBlockingCommand, &nonBlocking) != 0) {
        return Refused(socket, ::WSAGetLastError(), "ioctlsocket");
    }
    const auto* target = reinterpret_cast<const sockaddr*>(address.Bytes.data());
    if (::connect(socket, target, static_cast<int>(address.Length)) != 0) {
        const int error = ::WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            return Refused(socket, error, "connect");
        }
        const IoStep ready = WaitReady(socket, true, deadline);
        if (ready.Kind == IoKind::Failed) {
            return Refused(socket, ready.Error, "select");
        }
        if (ready.Kind == IoKind::WouldBlock) {
            return Refused(socket, WSAETIMEDOUT, "connect");
        }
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
    return Connected{static_cast<SocketHandle>(socket), 0, {}};
}

void CloseSocket(SocketHandle socket) {
    ::closesocket(Native(socket));
}

IoStep SendSome(SocketHandle socket, std::string_view bytes) {
    const int sent = ::send(Native(socket), bytes.data(), Piece(bytes.size()), 0);
    // A send of some bytes that moves none is no close: it is nothing done yet.
    return sent == 0 ? IoStep{IoKind::WouldBlock, 0, 0} : StepOf(sent);
}

IoStep ReceiveSome(SocketHandle socket, char* buffer, std::size_t capacity) {
    return StepOf(::recv(Native(socket), buffer, Piece(capacity), 0));
}

// A failed connect shows as an exception, not as writability: both sets are watched.
IoStep WaitReady(SocketHandle socket, bool toSend, NetClock::time_point deadline) {
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(Native(socket), &ready);
    FD_SET(Native(socket), &failed);
    const int ms = MillisecondsUntil(deadline);
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    const int count =
        ::select(0, toSend ? nullptr : &ready, toSend ? &ready : nullptr, &failed, &wait);
    if (count == SOCKET_ERROR) {
        return IoStep{IoKind::Failed, 0, ::WSAGetLastError()};
    }
    return IoStep{count > 0 ? IoKind::Moved : IoKind::WouldBlock, 0, 0};
}

} // namespace varnok::net::platform
