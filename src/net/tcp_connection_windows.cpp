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
#include <array>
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
        // Not gai_strerrorA: it writes one static buffer, and resolutions may overlap.
        resolution.Error = status;
        resolution.Cause = ErrorText(status);
        return resolution;
    }
    TakeAddresses(found, resolution);
    return resolution;
}

Connecting StartFailure(SOCKET socket, int error, const char* step) {
    if (socket != INVALID_SOCKET) {
        ::closesocket(socket);
    }
    return Connecting{std::nullopt, false, error, step};
}

Listening ListenFailure(SOCKET socket, int error, const char* step) {
    if (socket != INVALID_SOCKET) {
        ::closesocket(socket);
    }
    return Listening{std::nullopt, error, step};
}

int MakeNonBlocking(SOCKET socket) {
    u_long nonBlocking = 1;
    // FIONBIO is built from an unsigned expression that overflows the long the call takes.
    constexpr long kNonBlockingCommand = static_cast<long>(FIONBIO);
    return ::ioctlsocket(socket, kNonBlockingCommand, &nonBlocking) != 0 ? ::WSAGetLastError() : 0;
}

// The sockets of `sockets` in a set for select(), as many as a set holds.
fd_set SetOf(const std::vector<SocketHandle>& sockets) {
    fd_set set;
    FD_ZERO(&set);
    for (std::size_t i = 0; i < sockets.size() && i < FD_SETSIZE; ++i) {
        FD_SET(Native(sockets[i]), &set);
    }
    return set;
}

timeval WaitUntil(NetClock::time_point deadline) {
    const int ms = MillisecondsUntil(deadline);
    return timeval{ms / 1000, (ms % 1000) * 1000};
}

} // namespace

Resolution ResolveNumeric(const std::string& host, std::uint16_t port) {
    return Resolve(host, port, AI_NUMERICHOST);
}

// Without AI_ADDRCONFIG: Windows counts loopback for nothing there, so on a PC with no network
// "localhost" would resolve to no address at all.
Resolution ResolveName(const std::string& host, std::uint16_t port) {
    return Resolve(host, port, 0);
}

int TimedOutError() {
    return WSAETIMEDOUT;
}

std::string ErrorText(int error) {
    // FormatMessageW writes to the caller's buffer only; its words are turned into UTF-8.
    std::array<wchar_t, 512> words{};
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                        FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                    nullptr, static_cast<DWORD>(error), 0, words.data(),
                                    static_cast<DWORD>(words.size()), nullptr);
    while (length > 0 && (words[length - 1] == L' ' || words[length - 1] == L'.' ||
                          words[length - 1] == L'\r' || words[length - 1] == L'\n')) {
        --length;
    }
    const std::string code = "Winsock error " + std::to_string(error);
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, words.data(), static_cast<int>(length),
                                           nullptr, 0, nullptr, nullptr);
    if (length == 0 || size <= 0) {
        return code;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, words.data(), static_cast<int>(length), text.data(), size,
                          nullptr, nullptr);
    return text + " (" + code + ")";
}

Connecting StartConnect(const SocketAddress& address) {
    if (const int error = StartWinsock(); error != 0) {
        return StartFailure(INVALID_SOCKET, error, "WSAStartup");
    }
    const SOCKET socket = ::socket(address.Family, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        return StartFailure(socket, ::WSAGetLastError(), "socket");
    }
    if (const int error = MakeNonBlocking(socket); error != 0) {
        return StartFailure(socket, error, "ioctlsocket");
    }
    // Queries are a few bytes each and wait for their answer: no coalescing delay.
    BOOL noDelay = TRUE;
    (void)::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                       sizeof noDelay);
    const auto* target = reinterpret_cast<const sockaddr*>(address.Bytes.data());
    if (::connect(socket, target, static_cast<int>(address.Length)) == 0) {
        return Connecting{static_cast<SocketHandle>(socket), true, 0, ""};
    }
    if (const int error = ::WSAGetLastError(); error != WSAEWOULDBLOCK) {
        return StartFailure(socket, error, "connect");
    }
    return Connecting{static_cast<SocketHandle>(socket), false, 0, ""};
}

// A connection made shows as writability, a failed one as an exception: both sets are watched.
ConnectWait WaitConnecting(const std::vector<SocketHandle>& sockets,
                           NetClock::time_point deadline) {
    fd_set made = SetOf(sockets);
    fd_set failed = SetOf(sockets);
    timeval wait = WaitUntil(deadline);
    const int count = ::select(0, nullptr, &made, &failed, &wait);
    if (count == SOCKET_ERROR) {
        return ConnectWait{IoKind::Failed, 0, ::WSAGetLastError()};
    }
    for (std::size_t i = 0; count > 0 && i < sockets.size() && i < FD_SETSIZE; ++i) {
        if (FD_ISSET(Native(sockets[i]), &made) || FD_ISSET(Native(sockets[i]), &failed)) {
            return ConnectWait{IoKind::Moved, i, 0};
        }
    }
    return ConnectWait{IoKind::WouldBlock, 0, 0};
}

int ConnectError(SocketHandle socket) {
    int failure = 0;
    int length = sizeof failure;
    if (::getsockopt(Native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure),
                     &length) != 0) {
        return ::WSAGetLastError();
    }
    return failure;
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

Listening StartListening(const SocketAddress& address, int backlog) {
    if (const int error = StartWinsock(); error != 0) {
        return ListenFailure(INVALID_SOCKET, error, "WSAStartup");
    }
    const SOCKET socket = ::socket(address.Family, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        return ListenFailure(socket, ::WSAGetLastError(), "socket");
    }
    // Winsock's SO_REUSEADDR would let another program bind the same port and take connections;
    // SO_EXCLUSIVEADDRUSE refuses it that.
    BOOL exclusive = TRUE;
    if (::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                     reinterpret_cast<const char*>(&exclusive), sizeof exclusive) != 0) {
        return ListenFailure(socket, ::WSAGetLastError(), "SO_EXCLUSIVEADDRUSE");
    }
    if (address.Family == AF_INET6) {
        DWORD only = 1;
        if (::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&only),
                         sizeof only) != 0) {
            return ListenFailure(socket, ::WSAGetLastError(), "IPV6_V6ONLY");
        }
    }
    if (const int error = MakeNonBlocking(socket); error != 0) {
        return ListenFailure(socket, error, "ioctlsocket");
    }
    const auto* local = reinterpret_cast<const sockaddr*>(address.Bytes.data());
    if (::bind(socket, local, static_cast<int>(address.Length)) != 0) {
        return ListenFailure(socket, ::WSAGetLastError(), "bind");
    }
    if (::listen(socket, backlog) != 0) {
        return ListenFailure(socket, ::WSAGetLastError(), "listen");
    }
    return Listening{static_cast<SocketHandle>(socket), 0, ""};
}

std::optional<SocketAddress> BoundAddress(SocketHandle socket) {
    SocketAddress address;
    int length = static_cast<int>(address.Bytes.size());
    auto* bound = reinterpret_cast<sockaddr*>(address.Bytes.data());
    if (::getsockname(Native(socket), bound, &length) != 0) {
        return std::nullopt;
    }
    address.Family = bound->sa_family;
    address.Length = static_cast<std::size_t>(length);
    return address;
}

Accepted AcceptOne(SocketHandle listener) {
    Accepted accepted;
    int length = static_cast<int>(accepted.Peer.Bytes.size());
    auto* peer = reinterpret_cast<sockaddr*>(accepted.Peer.Bytes.data());
    const SOCKET socket = ::accept(Native(listener), peer, &length);
    if (socket == INVALID_SOCKET) {
        const int error = ::WSAGetLastError();
        // A connection that was reset while it waited is gone: nothing is waiting then.
        if (error != WSAEWOULDBLOCK && error != WSAECONNRESET) {
            accepted.Kind = IoKind::Failed;
            accepted.Error = error;
        }
        return accepted;
    }
    // An accepted socket takes the listener's non-blocking mode; it is set again all the same,
    // as the connection's waits rely on it.
    if (const int error = MakeNonBlocking(socket); error != 0) {
        ::closesocket(socket);
        accepted.Kind = IoKind::Failed;
        accepted.Error = error;
        return accepted;
    }
    BOOL noDelay = TRUE;
    (void)::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                       sizeof noDelay);
    accepted.Kind = IoKind::Moved;
    accepted.Socket = static_cast<SocketHandle>(socket);
    accepted.Peer.Family = peer->sa_family;
    accepted.Peer.Length = static_cast<std::size_t>(length);
    return accepted;
}

std::string AddressText(const SocketAddress& address) {
    return NumericAddressText(address);
}

// A closed or reset connection shows as readability, as does a connection waiting at a listener.
IoStep WaitReadable(const std::vector<SocketHandle>& sockets, std::vector<bool>& ready,
                    NetClock::time_point deadline) {
    ready.assign(sockets.size(), false);
    fd_set readable = SetOf(sockets);
    timeval wait = WaitUntil(deadline);
    const int count = ::select(0, &readable, nullptr, nullptr, &wait);
    if (count == SOCKET_ERROR) {
        return IoStep{IoKind::Failed, 0, ::WSAGetLastError()};
    }
    for (std::size_t i = 0; count > 0 && i < sockets.size() && i < FD_SETSIZE; ++i) {
        ready[i] = FD_ISSET(Native(sockets[i]), &readable) != 0;
    }
    return IoStep{count > 0 ? IoKind::Moved : IoKind::WouldBlock, 0, 0};
}

// Only the set the wait is for is watched. The exception set also reports urgent data, which
// nobody reads here: it would stay reported, and a receive would spin on it until its deadline.
// A closed or reset connection shows as readability, and a send wait lasts only while the
// connection's buffer is full.
IoStep WaitReady(SocketHandle socket, bool toSend, NetClock::time_point deadline) {
    fd_set ready = SetOf({socket});
    timeval wait = WaitUntil(deadline);
    const int count =
        ::select(0, toSend ? nullptr : &ready, toSend ? &ready : nullptr, nullptr, &wait);
    if (count == SOCKET_ERROR) {
        return IoStep{IoKind::Failed, 0, ::WSAGetLastError()};
    }
    return IoStep{count > 0 ? IoKind::Moved : IoKind::WouldBlock, 0, 0};
}

} // namespace varnok::net::platform
