// The portable half of the TCP layer: bounding name resolution by a helper thread and trying the
// resolved addresses in turn. Sockets themselves are the platform file's.
#include "serial/tcp_connection.h"

#include "serial/tcp_connection_platform.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace varnok::serial {

// ConnectTcp turns its budget into one deadline that name lookup and every connection attempt
// share, so a slow lookup leaves less time for the addresses. Failures come back as a result with
// no connection, an error code and a cause naming the host. The first address that connects ends
// the search.
TcpConnection::~TcpConnection() = default;

int MillisecondsUntil(NetClock::time_point deadline) {
    const auto left = deadline - NetClock::now();
    if (left <= NetClock::duration::zero()) {
        return 0;
    }
    // Rounding up keeps 0 for an expired deadline: 0.3 ms left gives 1. The cap also keeps the
    // count within int, so a longer wait takes repeated calls.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 1'000'000 ? 1'000'000 : static_cast<int>(ms);
}

namespace {

// Shared by the caller and the resolving thread, so that whichever finishes last frees it.
struct PendingResolution {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    platform::Resolution Result;
};

platform::Resolution ResolveWithin(const std::string& host, std::uint16_t port,
                                   NetClock::time_point deadline) {
    platform::Resolution numeric = platform::ResolveNumeric(host, port);
    if (!numeric.Addresses.empty()) {
        return numeric;
    }
    auto pending = std::make_shared<PendingResolution>();
    // Host, port and the shared state are captured by value because the detached thread can
    // outlive this call after a time-out.
    std::thread([pending, host, port] {
        // Resolved before locking: wait_until must retake the mutex to return, so holding it here
        // would defeat the deadline.
        platform::Resolution result = platform::ResolveName(host, port);
        const std::lock_guard lock(pending->Mutex);
        pending->Result = std::move(result);
        pending->Finished = true;
        pending->Done.notify_all();
    }).detach();
    std::unique_lock lock(pending->Mutex);
    if (!pending->Done.wait_until(lock, deadline, [&] { return pending->Finished; })) {
        platform::Resolution late;
        late.Error = platform::TimedOutError();
        late.Cause = "no answer from the resolver in time";
        return late;
    }
    return std::move(pending->Result);
}

} // namespace

ConnectResult ConnectTcp(const std::string& host, std::uint16_t port,
                         std::chrono::milliseconds budget) {
    const NetClock::time_point deadline = NetClock::now() + budget;
    const platform::Resolution resolved = ResolveWithin(host, port, deadline);
    if (resolved.Addresses.empty()) {
        return ConnectResult{nullptr, resolved.Error,
                             "cannot resolve " + host + ": " + resolved.Cause};
    }
    ConnectResult last;
    for (const platform::SocketAddress& address : resolved.Addresses) {
        if (NetClock::now() >= deadline) {
            break;
        }
        last = platform::Connect(address, deadline);
        if (last.Connection) {
            return last;
        }
    }
    // Empty when the deadline passed before the first attempt; otherwise the last attempt's own
    // error is kept.
    if (last.Cause.empty()) {
        last.Error = platform::TimedOutError();
        last.Cause = "not connected in time";
    }
    last.Cause = host + " port " + std::to_string(port) + ": " + last.Cause;
    return last;
}

} // namespace varnok::serial
