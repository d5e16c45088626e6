// The portable half of the TCP layer: bounding name resolution by a helper thread, trying the
// resolved addresses in turn, and holding every send and receive to its deadline. The socket
// calls themselves are the platform file's.
#include "net/tcp_connection.h"

#include "net/tcp_connection_platform.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace varnok::net {

TcpConnection::~TcpConnection() = default;

int MillisecondsUntil(NetClock::time_point deadline) {
    const auto left = deadline - NetClock::now();
    if (left <= NetClock::duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 1'000'000 ? 1'000'000 : static_cast<int>(ms);
}

namespace {

// The deadline-bounded operations, built from the platform's single non-blocking calls.
class SocketConnection final : public TcpConnection {
public:
    explicit SocketConnection(platform::SocketHandle socket) : socket_(socket) {}
    ~SocketConnection() override { platform::CloseSocket(socket_); }

    NetResult Send(std::string_view bytes, NetClock::time_point deadline) override {
        NetResult result;
        while (result.Count < bytes.size()) {
            const platform::IoStep step = platform::SendSome(socket_, bytes.substr(result.Count));
            if (step.Kind == platform::IoKind::Moved) {
                result.Count += step.Count;
            } else if (step.Kind != platform::IoKind::WouldBlock) {
                return Failure(result, step);
            } else if (!Wait(true, deadline, result)) {
                return result;
            }
        }
        return result;
    }

    NetResult Receive(char* buffer, std::size_t capacity, NetClock::time_point deadline) override {
        NetResult result;
        for (;;) {
            const platform::IoStep step = platform::ReceiveSome(socket_, buffer, capacity);
            if (step.Kind == platform::IoKind::Moved) {
                result.Count = step.Count;
                return result;
            }
            if (step.Kind != platform::IoKind::WouldBlock) {
                return Failure(result, step);
            }
            if (!Wait(false, deadline, result)) {
                return result;
            }
        }
    }

    NetResult DiscardWaiting(std::size_t limit) override {
        NetResult result;
        std::array<char, 4096> scratch;
        while (result.Count < limit) {
            const platform::IoStep step = platform::ReceiveSome(
                socket_, scratch.data(), std::min(scratch.size(), limit - result.Count));
            if (step.Kind == platform::IoKind::WouldBlock) {
                break;
            }
            if (step.Kind != platform::IoKind::Moved) {
                return Failure(result, step);
            }
            result.Count += step.Count;
        }
        return result;
    }

private:
    // Closed or Failed, as the step says.
    static NetResult Failure(NetResult result, const platform::IoStep& step) {
        result.Status =
            step.Kind == platform::IoKind::Closed ? NetStatus::Closed : NetStatus::Failed;
        result.Error = step.Error;
        return result;
    }

    // Whether the socket became ready before the deadline; if not, `result` says why.
    bool Wait(bool toSend, NetClock::time_point deadline, NetResult& result) {
        const platform::IoStep ready = platform::WaitReady(socket_, toSend, deadline);
        if (ready.Kind == platform::IoKind::Moved) {
            return true;
        }
        if (ready.Kind == platform::IoKind::WouldBlock) {
            result.Status = NetStatus::TimedOut;
        } else {
            result = Failure(result, ready);
        }
        return false;
    }

    platform::SocketHandle socket_;
};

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
    std::thread([pending, host, port] {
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
        platform::Connected connected = platform::Connect(address, deadline);
        if (connected.Socket) {
            return ConnectResult{std::make_unique<SocketConnection>(*connected.Socket), 0, {}};
        }
        last = ConnectResult{nullptr, connected.Error, std::move(connected.Cause)};
    }
    if (last.Cause.empty()) {
        last.Error = platform::TimedOutError();
        last.Cause = "not connected in time";
    }
    last.Cause = host + " port " + std::to_string(port) + ": " + last.Cause;
    return last;
}

} // namespace varnok::net
