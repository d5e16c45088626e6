// A small rigctl server for tests, built from the program's own rigctl command set and listener:
// it answers real NET rigctl clients (Hamlib's rigctl -m 2) from a state the test sets, and plays
// a radio that confirms every set. Not the program's server: one thread, no limits, no link.
#pragma once

#include "net/tcp_listener.h"
#include "rigctl/rig_state.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnok::testing {

class RigctlTestServer {
public:
    // Listens on 127.0.0.1 on a port of the system's choosing; Port() is 0 when that failed.
    RigctlTestServer();
    ~RigctlTestServer();
    RigctlTestServer(const RigctlTestServer&) = delete;
    RigctlTestServer& operator=(const RigctlTestServer&) = delete;

    std::uint16_t Port() const { return port_; }

    void SetState(rigctl::RigState state);
    rigctl::RigState State() const;
    // Every line heard, without its line end, and every set carried out, in order.
    std::vector<std::string> Lines() const;
    std::vector<rigctl::RadioSet> Sets() const;

private:
    void Serve(std::stop_token stop);

    std::unique_ptr<net::TcpListener> listener_;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    rigctl::RigState state_;
    std::vector<std::string> lines_;
    std::vector<rigctl::RadioSet> sets_;
    std::jthread thread_;
};

} // namespace varnok::testing
