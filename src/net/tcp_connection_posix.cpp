// POSIX backend of the TCP layer: getaddrinfo, non-blocking sockets and poll(), and sends that
// never raise SIGPIPE (MSG_NOSIGNAL, or SO_NOSIGPIPE where the system has that instead).
#include "net/tcp_connection_platform.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include "net/tcp_address_list.h"

namespace varnok::net::platform {

namespace {

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

int Descriptor(SocketHandle socket) {
    return static_cast<int>(socket);
}

// What a send() or recv() returned, as a step; a signal's interruption is retried by the caller.
IoStep StepOf(ssize_t moved) {
    if (moved > 0) {
        return IoStep{IoKind::Moved, static_cast<std::size_t>(moved), 0};
    }
    if (moved == 0) {
        return IoStep{IoKind::Closed, 0, 0};
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return IoStep{IoKind::WouldBlock, 0, 0};
    }
    return IoStep{IoKind::Failed, 0, errno};
}

// The whole wait of one poll(), restarted after a signal with what is left of it.
int PollUntil(pollfd* watched, std::size_t count, NetClock::time_point deadline) {
    for (;;) {
        const int ready = ::poll(watched, count, MillisecondsUntil(deadline));
        if (ready >= 0 || errno != EINTR) {
            return ready;
        }
    }
}

Resolution Resolve(const std::string& host, std::uint16_t port, int flags) {
    const addrinfo hints = StreamHints(flags);
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    Resolution resolution;
    const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0) {
        resolution.Error = status == EAI_SYSTEM ? errno : 0;
        resolution.Cause = ::gai_strerror(status);
        return resolution;
    }
    TakeAddresses(found, resolution);
    return resolution;
}

// No SIGPIPE where the system marks that on the socket, and no coalescing delay: queries and
// answers are a few bytes each and wait for each other.
int PrepareConnected(int fd) {
#ifdef SO_NOSIGPIPE
    const int noSigPipe = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &noSigPipe, sizeof noSigPipe) != 0) {
        return errno;
    }
#endif
    const int noDelay = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return 0;
}

Listening ListenFailure(int fd, int error, const char* step) {
    if (fd >= 0) {
        ::close(fd);
    }
    return Listening{std::nullopt, error, step};
}

Connecting StartFailure(int fd, int error, const char* step) {
    if (fd >= 0) {
        ::close(fd);
    }
    return Connecting{std::nullopt, false, error, step};
}

} // namespace

Resolution ResolveNumeric(const std::string& host, std::uint16_t port) {
    return Resolve(host, port, AI_NUMERICHOST);
}

Resolution ResolveName(const std::string& host, std::uint16_t port) {
    return Resolve(host, port, AI_ADDRCONFIG);
}

int TimedOutError() {
    return ETIMEDOUT;
}

std::string ErrorText(int error) {
    // The GNU strerror_r may return a text of its own instead of filling the buffer.
    std::array<char, 256> buffer{};
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    return ::strerror_r(error, buffer.data(), buffer.size());
#else
    if (::strerror_r(error, buffer.data(), buffer.size()) != 0) {
        return "error " + std::to_string(error);
    }
    return buffer.data();
#endif
}

Connecting StartConnect(const SocketAddress& address) {
    const int fd = ::socket(address.Family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return StartFailure(-1, errno, "socket");
    }
    if (const int error = PrepareConnected(fd); error != 0) {
        return StartFailure(fd, error, "SO_NOSIGPIPE");
    }
    const auto* target = reinterpret_cast<const sockaddr*>(address.Bytes.data());
    if (::connect(fd, target, static_cast<socklen_t>(address.Length)) == 0) {
        return Connecting{static_cast<SocketHandle>(fd), true, 0, ""};
    }
    // A non-blocking connect interrupted by a signal goes on as one in progress.
    if (errno != EINPROGRESS && errno != EINTR) {
        return StartFailure(fd, errno, "connect");
    }
    return Connecting{static_cast<SocketHandle>(fd), false, 0, ""};
}

ConnectWait WaitConnecting(const std::vector<SocketHandle>& sockets,
                           NetClock::time_point deadline) {
    std::vector<pollfd> watched;
    watched.reserve(sockets.size());
    for (const SocketHandle socket : sockets) {
        watched.push_back(pollfd{Descriptor(socket), POLLOUT, 0});
    }
    const int ready = PollUntil(watched.data(), watched.size(), deadline);
    if (ready < 0) {
        return ConnectWait{IoKind::Failed, 0, errno};
    }
    // A failed connection shows as POLLERR or POLLHUP beside, or instead of, POLLOUT.
    for (std::size_t i = 0; i < watched.size(); ++i) {
        if (watched[i].revents != 0) {
            return ConnectWait{IoKind::Moved, i, 0};
        }
    }
    return ConnectWait{IoKind::WouldBlock, 0, 0};
}

int ConnectError(SocketHandle socket) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(Descriptor(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return errno;
    }
    return error;
}

void CloseSocket(SocketHandle socket) {
    ::close(Descriptor(socket));
}

IoStep SendSome(SocketHandle socket, std::string_view bytes) {
    for (;;) {
        const ssize_t sent = ::send(Descriptor(socket), bytes.data(), bytes.size(), kSendFlags);
        if (sent >= 0) {
            // A send of some bytes that moves none is no close: it is nothing done yet.
            return sent == 0 ? IoStep{IoKind::WouldBlock, 0, 0} : StepOf(sent);
        }
        if (errno != EINTR) {
            return StepOf(sent);
        }
    }
}

IoStep ReceiveSome(SocketHandle socket, char* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t got = ::recv(Descriptor(socket), buffer, capacity, 0);
        if (got >= 0 || errno != EINTR) {
            return StepOf(got);
        }
    }
}

Listening StartListening(const SocketAddress& address, int backlog) {
    const int fd = ::socket(address.Family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return ListenFailure(-1, errno, "socket");
    }
    // A server stopped and started again gets its port back at once, its old connections'
    // TIME_WAIT notwithstanding; this lets no second listener share the port.
    const int reuse = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) {
        return ListenFailure(fd, errno, "SO_REUSEADDR");
    }
    if (address.Family == AF_INET6) {
        const int only = 1;
        if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) != 0) {
            return ListenFailure(fd, errno, "IPV6_V6ONLY");
        }
    }
    const auto* local = reinterpret_cast<const sockaddr*>(address.Bytes.data());
    if (::bind(fd, local, static_cast<socklen_t>(address.Length)) != 0) {
        return ListenFailure(fd, errno, "bind");
    }
    if (::listen(fd, backlog) != 0) {
        return ListenFailure(fd, errno, "listen");
    }
    return Listening{static_cast<SocketHandle>(fd), 0, ""};
}

std::optional<SocketAddress> BoundAddress(SocketHandle socket) {
    SocketAddress address;
    socklen_t length = static_cast<socklen_t>(address.Bytes.size());
    auto* bound = reinterpret_cast<sockaddr*>(address.Bytes.data());
    if (::getsockname(Descriptor(socket), bound, &length) != 0) {
        return std::nullopt;
    }
    address.Family = bound->sa_family;
    address.Length = length;
    return address;
}

Accepted AcceptOne(SocketHandle listener) {
    Accepted accepted;
    socklen_t length = static_cast<socklen_t>(accepted.Peer.Bytes.size());
    auto* peer = reinterpret_cast<sockaddr*>(accepted.Peer.Bytes.data());
    int fd = -1;
    do {
        fd = ::accept4(Descriptor(listener), peer, &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A connection that was reset while it waited is gone: nothing is waiting then.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) {
            return accepted;
        }
        accepted.Kind = IoKind::Failed;
        accepted.Error = errno;
        return accepted;
    }
    if (const int error = PrepareConnected(fd); error != 0) {
        ::close(fd);
        accepted.Kind = IoKind::Failed;
        accepted.Error = error;
        return accepted;
    }
    accepted.Kind = IoKind::Moved;
    accepted.Socket = static_cast<SocketHandle>(fd);
    accepted.Peer.Family = peer->sa_family;
    accepted.Peer.Length = length;
    return accepted;
}

std::string AddressText(const SocketAddress& address) {
    return NumericAddressText(address);
}

IoStep WaitReadable(const std::vector<SocketHandle>& sockets, std::vector<bool>& ready,
                    NetClock::time_point deadline) {
    std::vector<pollfd> watched;
    watched.reserve(sockets.size());
    for (const SocketHandle socket : sockets) {
        watched.push_back(pollfd{Descriptor(socket), POLLIN, 0});
    }
    ready.assign(sockets.size(), false);
    const int count = PollUntil(watched.data(), watched.size(), deadline);
    if (count < 0) {
        return IoStep{IoKind::Failed, 0, errno};
    }
    // A close or a failure shows as POLLHUP or POLLERR beside, or instead of, POLLIN.
    for (std::size_t i = 0; i < watched.size(); ++i) {
        ready[i] = watched[i].revents != 0;
    }
    return IoStep{count > 0 ? IoKind::Moved : IoKind::WouldBlock, 0, 0};
}

IoStep WaitReady(SocketHandle socket, bool toSend, NetClock::time_point deadline) {
    // POLLPRI, urgent data, is not asked for: poll() reports it only to those who ask.
    pollfd watched{Descriptor(socket), static_cast<short>(toSend ? POLLOUT : POLLIN), 0};
    const int ready = PollUntil(&watched, 1, deadline);
    if (ready < 0) {
        return IoStep{IoKind::Failed, 0, errno};
    }
    return IoStep{ready == 0 ? IoKind::WouldBlock : IoKind::Moved, 0, 0};
}

} // namespace varnok::net::platform
