/*
 * Opens an IPv4 TCP socket that listens on a loopback address and hands out the connections made
 * to it. The constructor does the whole set-up; when a step fails it leaves the descriptor at -1,
 * which Accept and the destructor check. A caller therefore asks Listening before it relies on the
 * port number.
 */
#include "loopback_listener.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varnok::testing {

LoopbackListener::LoopbackListener(const char* host, std::uint16_t port, int backlog) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host, &address.sin_addr) != 1 ||
        (ntohl(address.sin_addr.s_addr) >> 24) != 127) {
        std::fprintf(stderr, "%s is no loopback address\n", host);
        return;
    }
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(fd_, backlog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "cannot listen on %s:%u: %s\n", host, unsigned(port),
                     std::strerror(errno));
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
        return;
    }
    // getsockname has overwritten the address, so a request for port 0 yields the number the
    // system chose.
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int LoopbackListener::Accept() const {
    pollfd watched{fd_, POLLIN, 0};
    if (fd_ < 0 || ::poll(&watched, 1, 1000) != 1) {
        return -1;
    }
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

} // namespace varnok::testing
