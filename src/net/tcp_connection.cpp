// The portable half of the TCP layer: bounding name resolution by a helper thread, racing the
// resolved addresses' connections with staggered starts, and holding every send and receive to
// its deadline. The socket
// calls themselves are the platform file's.
#include "net/tcp_connection.h"

#include "net/tcp_connection_platform.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <functional>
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

    std::uintptr_t Handle() const override { return socket_; }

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

using Resolve = std::function<platform::Resolution()>;

// The system's resolver for `host`, or the test's lookup with each of its addresses read as a
// numeric one.
Resolve ResolverFor(const std::string& host, std::uint16_t port, HostLookup lookup) {
    if (!lookup) {
        return [host, port] { return platform::ResolveName(host, port); };
    }
    return [host, port, lookup = std::move(lookup)] {
        platform::Resolution resolution;
        for (const std::string& numeric : lookup(host)) {
            const platform::Resolution one = platform::ResolveNumeric(numeric, port);
            resolution.Addresses.insert(resolution.Addresses.end(), one.Addresses.begin(),
                                        one.Addresses.end());
        }
        if (resolution.Addresses.empty()) {
            resolution.Cause = "no usable address";
        }
        return resolution;
    };
}

platform::Resolution ResolveWithin(const std::string& host, std::uint16_t port, Resolve resolve,
                                   NetClock::time_point deadline) {
    platform::Resolution numeric = platform::ResolveNumeric(host, port);
    if (!numeric.Addresses.empty()) {
        return numeric;
    }
    auto pending = std::make_shared<PendingResolution>();
    std::thread([pending, resolve = std::move(resolve)] {
        platform::Resolution result = resolve();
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

// The addresses with their families taken in turn, each family in its own order, beginning with
// the first address's: a family whose addresses all go unanswered then delays the other's first
// attempt by one attempt delay at most.
std::vector<platform::SocketAddress>
Interleaved(const std::vector<platform::SocketAddress>& addresses) {
    std::vector<platform::SocketAddress> first;
    std::vector<platform::SocketAddress> other;
    for (const platform::SocketAddress& address : addresses) {
        (address.Family == addresses.front().Family ? first : other).push_back(address);
    }
    std::vector<platform::SocketAddress> order;
    order.reserve(addresses.size());
    for (std::size_t i = 0; i < std::max(first.size(), other.size()); ++i) {
        for (const auto* family : {&first, &other}) {
            if (i < family->size()) {
                order.push_back((*family)[i]);
            }
        }
    }
    return order;
}

// The sockets of the attempts still under way; those not taken are closed with it.
class Attempts {
public:
    Attempts() = default;
    Attempts(const Attempts&) = delete;
    Attempts& operator=(const Attempts&) = delete;
    ~Attempts() {
        for (const platform::SocketHandle socket : sockets_) {
            platform::CloseSocket(socket);
        }
    }

    const std::vector<platform::SocketHandle>& Sockets() const { return sockets_; }
    void Add(platform::SocketHandle socket) { sockets_.push_back(socket); }
    platform::SocketHandle Take(std::size_t index) {
        const platform::SocketHandle socket = sockets_[index];
        sockets_.erase(sockets_.begin() + static_cast<std::ptrdiff_t>(index));
        return socket;
    }
    void Drop(std::size_t index) { platform::CloseSocket(Take(index)); }

private:
    std::vector<platform::SocketHandle> sockets_;
};

ConnectResult Failure(int error, const char* step) {
    return ConnectResult{nullptr, error, std::string(step) + ": " + platform::ErrorText(error)};
}

// Races the connections to `addresses` until one is made or `deadline` comes. The next address's
// attempt starts kAttemptDelay after the last one's start, or at once when an attempt fails. A
// failure tells the last failure seen; the time-out only when no attempt failed outright.
ConnectResult ConnectToOne(const std::vector<platform::SocketAddress>& addresses,
                           NetClock::time_point deadline) {
    Attempts running;
    std::size_t next = 0;
    NetClock::time_point nextStart = NetClock::now();
    ConnectResult last = Failure(platform::TimedOutError(), "connect");
    for (NetClock::time_point now = NetClock::now(); now < deadline; now = NetClock::now()) {
        if (next < addresses.size() && now >= nextStart) {
            const platform::Connecting started = platform::StartConnect(addresses[next++]);
            if (!started.Socket) {
                last = Failure(started.Error, started.Step);
            } else if (started.Connected) {
                return ConnectResult{std::make_unique<SocketConnection>(*started.Socket), 0, {}};
            } else {
                running.Add(*started.Socket);
                nextStart = now + kAttemptDelay;
            }
            continue;
        }
        if (running.Sockets().empty()) {
            break; // every address has failed
        }
        const platform::ConnectWait settled = platform::WaitConnecting(
            running.Sockets(), next < addresses.size() ? std::min(nextStart, deadline) : deadline);
        if (settled.Kind == platform::IoKind::Failed) {
            return Failure(settled.Error, "wait");
        }
        if (settled.Kind != platform::IoKind::Moved) {
            continue;
        }
        const int error = platform::ConnectError(running.Sockets()[settled.Index]);
        if (error == 0) {
            return ConnectResult{
                std::make_unique<SocketConnection>(running.Take(settled.Index)), 0, {}};
        }
        running.Drop(settled.Index);
        last = Failure(error, "connect");
        nextStart = NetClock::now();
    }
    return last;
}

} // namespace

std::unique_ptr<TcpConnection> platform::AdoptConnection(SocketHandle socket) {
    return std::make_unique<SocketConnection>(socket);
}

ConnectResult ConnectTcp(const std::string& host, std::uint16_t port,
                         std::chrono::milliseconds budget) {
    return ConnectTcp(host, port, budget, {});
}

ConnectResult ConnectTcp(const std::string& host, std::uint16_t port,
                         std::chrono::milliseconds budget, HostLookup lookup) {
    const NetClock::time_point deadline = NetClock::now() + budget;
    const platform::Resolution resolved =
        ResolveWithin(host, port, ResolverFor(host, port, std::move(lookup)), deadline);
    if (resolved.Addresses.empty()) {
        return ConnectResult{nullptr, resolved.Error,
                             "cannot resolve " + host + ": " + resolved.Cause};
    }
    ConnectResult result = ConnectToOne(Interleaved(resolved.Addresses), deadline);
    if (!result.Connection) {
        result.Cause = host + " port " + std::to_string(port) + ": " + result.Cause;
    }
    return result;
}

} // namespace varnok::net
