// A plain listening socket on a loopback address of the caller's choosing, for the tests and
// benchmarks of the TCP connection: the system completes connections to it, and Accept takes
// them in. Loopback only (127.0.0.0/8).
#pragma once

#include <cstdint>

namespace varnok::testing {

class LoopbackListener {
public:
    // Listens on `host` (a numeric 127.x.y.z) and `port` (0: the system's choice).
    LoopbackListener(const char* host, std::uint16_t port, int backlog = 16);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool Listening() const { return fd_ >= 0; }
    std::uint16_t Port() const { return port_; }
    // A connection made to it within a second, or -1; the caller closes it.
    int Accept() const;

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace varnok::testing
