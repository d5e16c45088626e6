// POSIX backend of the TCP layer: getaddrinfo, non-blocking sockets paced by poll(), and sends
// that never raise SIGPIPE (MSG_NOSIGNAL, or SO_NOSIGPIPE where the system has that instead).
#include "serial/tcp_connection_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "serial/tcp_address_list.h"

namespace varnok::serial::platform {

namespace {

#ifdef MSG_NOSIGNAL
// Either the flag or, where it is missing, the option set in Connect keeps a send to a departed
// peer an ordinary EPIPE failure instead of a signal that ends the process.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

// The whole wait of one poll(), restarted after a signal with what is left of it.
int PollUntil(int fd, short events, NetClock::time_point deadline) {
    for (;;) {
        pollfd watched{fd, events, 0};
        // The time left is worked out afresh on each pass, so repeated signals cannot stretch the
        // wait past the deadline. An error or hang-up also counts as ready; the caller's next
        // send, recv or SO_ERROR read tells which it was.
        const int ready = ::poll(&watched, 1, MillisecondsUntil(deadline));
        if (ready >= 0 || errno != EINTR) {
            return ready;
        }
    }
}

// Owns its descriptor and closes it on destruction. The descriptor has to be non-blocking, as
// Connect makes it: on a blocking one send and recv would wait by themselves and ignore the
// deadline.
class PosixConnection final : public TcpConnection {
public:
    explicit PosixConnection(int fd) : fd_(fd) {}
    ~PosixConnection() override { ::close(fd_); }

    // Tries to send first and polls only when the system has no room. A partial send moves the
    // start on: if 60 of 100 bytes go, the next call offers the last 40. After a time-out or
    // failure Count still tells how many bytes were accepted.
    NetResult Send(std::string_view bytes, NetClock::time_point deadline) override {
        NetResult result;
        while (result.Count < bytes.size()) {
            const ssize_t sent =
                ::send(fd_, bytes.data() + result.Count, bytes.size() - result.Count, kSendFlags);
            if (sent >= 0) {
                result.Count += static_cast<std::size_t>(sent);
                continue;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return Failure(result, errno);
            }
            const int ready = PollUntil(fd_, POLLOUT, deadline);
            if (ready < 0) {
                return Failure(result, errno);
            }
            if (ready == 0) {
                result.Status = NetStatus::TimedOut;
                return result;
            }
        }
        return result;
    }

    // Returns with the first bytes that arrive, not with a full buffer, so a caller that needs a
    // longer answer has to call again. The capacity must be above zero, because a recv of no bytes
    // gives 0, which here means the peer closed.
    NetResult Receive(char* buffer, std::size_t capacity, NetClock::time_point deadline) override {
        NetResult result;
        for (;;) {
            const ssize_t got = ::recv(fd_, buffer, capacity, 0);
            if (got > 0) {
                result.Count = static_cast<std::size_t>(got);
                return result;
            }
            if (got == 0) {
                result.Status = NetStatus::Closed;
                return result;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return Failure(result, errno);
            }
            const int ready = PollUntil(fd_, POLLIN, deadline);
            if (ready < 0) {
                return Failure(result, errno);
            }
            if (ready == 0) {
                result.Status = NetStatus::TimedOut;
                return result;
            }
        }
    }

    // Takes only what has already arrived and never polls, hence no deadline; finding nothing more
    // is the normal end. With a limit of 5000 it asks for 4096 bytes and, if they all came, for
    // 904 next.
    NetResult DiscardWaiting(std::size_t limit) override {
        NetResult result;
        char scratch[4096];
        while (result.Count < limit) {
            const std::size_t want = std::min(sizeof scratch, limit - result.Count);
            const ssize_t got = ::recv(fd_, scratch, want, 0);
            if (got > 0) {
                result.Count += static_cast<std::size_t>(got);
                continue;
            }
            if (got == 0) {
                result.Status = NetStatus::Closed;
                return result;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return result;
            }
            return Failure(result, errno);
        }
        return result;
    }

private:
    static NetResult Failure(NetResult result, int error) {
        result.Status = NetStatus::Failed;
        result.Error = error;
        return result;
    }

    int fd_;
};

Resolution Resolve(const std::string& host, std::uint16_t port, int flags) {
    const addrinfo hints = StreamHints(flags);
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    Resolution resolution;
    const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0) {
        // errno has a meaning only with EAI_SYSTEM. Other resolver statuses are not errno values,
        // so Error stays 0 and Cause alone explains them.
        resolution.Error = status == EAI_SYSTEM ? errno : 0;
        resolution.Cause = ::gai_strerror(status);
        return resolution;
    }
    TakeAddresses(found, resolution);
    return resolution;
}

// Ends each failing path of Connect and closes its socket, -1 meaning none was made. The code
// comes by value, so close() may change errno without spoiling the message, such as "connect:
// Connection refused".
ConnectResult Refused(int fd, int error, std::string cause) {
    if (fd >= 0) {
        ::close(fd);
    }
    return ConnectResult{nullptr, error, std::move(cause) + ": " + std::strerror(error)};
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

ConnectResult Connect(const SocketAddress& address, NetClock::time_point deadline) {
    const int fd = ::socket(address.Family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return Refused(-1, errno, "socket");
    }
#ifdef SO_NOSIGPIPE
    const int noSigPipe = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &noSigPipe, sizeof noSigPipe) != 0) {
        return Refused(fd, errno, "SO_NOSIGPIPE");
    }
#endif
    const auto* target = reinterpret_cast<const sockaddr*>(address.Bytes.data());
    if (::connect(fd, target, static_cast<socklen_t>(address.Length)) != 0) {
        // An interrupted connect carries on in the background just like one in progress, so both
        // are waited for rather than started again.
        if (errno != EINPROGRESS && errno != EINTR) {
            return Refused(fd, errno, "connect");
        }
        const int ready = PollUntil(fd, POLLOUT, deadline);
        if (ready < 0) {
            return Refused(fd, errno, "poll");
        }
        if (ready == 0) {
            // No system call has failed here, so the code is supplied by hand, the same one
            // TimedOutError gives callers to compare with.
            return Refused(fd, ETIMEDOUT, "connect");
        }
        // A failed connect makes the socket writable too; only SO_ERROR tells success, 0, from a
        // refusal.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            return Refused(fd, errno, "getsockopt");
        }
        if (error != 0) {
            return Refused(fd, error, "connect");
        }
    }
    // Queries are a few bytes each and wait for their answer: no coalescing delay.
    const int noDelay = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return ConnectResult{std::make_unique<PosixConnection>(fd), 0, {}};
}

} // namespace varnok::serial::platform
