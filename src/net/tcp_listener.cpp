// The portable half of listening: reading the address text, binding through the platform file,
// and the wait over a server's sockets. The socket calls themselves are the platform file's.
#include "net/tcp_listener.h"

#include "net/tcp_connection_platform.h"

#include <thread>

namespace varnok::net {

TcpListener::~TcpListener() = default;

namespace {

// Compares against the ASCII range directly, so the result does not depend on the locale and a
// negative char is simply no digit, where std::isdigit would need a cast first.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

class SocketListener final : public TcpListener {
public:
    // Takes ownership of the socket: the destructor closes it, so whoever passes it in must not
    // close it as well.
    SocketListener(platform::SocketHandle socket, ListenAddress address)
        : socket_(socket), address_(std::move(address)) {}
    ~SocketListener() override { platform::CloseSocket(socket_); }

    const ListenAddress& Address() const override { return address_; }
    std::uintptr_t Handle() const override { return socket_; }

    AcceptResult Accept() override {
        AcceptResult result;
        platform::Accepted accepted = platform::AcceptOne(socket_);
        if (accepted.Kind == platform::IoKind::Failed) {
            result.Status = NetStatus::Failed;
            result.Error = accepted.Error;
        } else if (accepted.Kind != platform::IoKind::Moved || !accepted.Socket) {
            result.Status = NetStatus::TimedOut;
        } else {
            result.Connection = platform::AdoptConnection(*accepted.Socket);
            result.Peer = platform::AddressText(accepted.Peer);
        }
        return result;
    }

private:
    platform::SocketHandle socket_;
    ListenAddress address_;
};

} // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
    std::string_view host;
    std::string_view rest;
    if (text.starts_with('[')) {
        // "[::1]:4532" has its bracket at index 4, which gives the host "::1" and the rest
        // ":4532".
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        if (host.find(':') == std::string_view::npos) {
            return std::nullopt; // brackets are for IPv6 only
        }
    } else {
        // Splitting at the last colon lets the check below catch a bare IPv6 address: "::1:4532"
        // gives the host "::1", which still holds a colon and is refused.
        const std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        host = text.substr(0, colon);
        rest = text.substr(colon);
        if (host.find_first_of(":[]") != std::string_view::npos) {
            return std::nullopt; // an IPv6 address needs its brackets
        }
    }
    // The rest keeps its leading colon in both branches, so this one test refuses "[::1]4532" and
    // "[::1]" as well as an empty host such as ":4532".
    if (host.empty() || !rest.starts_with(':')) {
        return std::nullopt;
    }
    const std::string_view digits = rest.substr(1);
    // Five digits reach 99999 at most, so the sum below cannot overflow. Leading zeros count
    // towards the limit: "00080" reads as 80, "000080" is refused.
    if (digits.empty() || digits.size() > 5) {
        return std::nullopt;
    }
    std::uint32_t port = 0;
    for (const char c : digits) {
        if (!IsDigit(c)) {
            return std::nullopt;
        }
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (port > 65535) {
        return std::nullopt;
    }
    return ListenAddress{std::string(host), static_cast<std::uint16_t>(port)};
}

std::string ListenAddressText(const ListenAddress& address) {
    std::string text;
    if (address.Host.find(':') != std::string::npos) {
        text.append("[").append(address.Host).append("]");
    } else {
        text.append(address.Host);
    }
    return text.append(":").append(std::to_string(address.Port));
}

ListenResult ListenTcp(std::string_view addressText) {
    ListenResult result;
    const std::optional<ListenAddress> address = ParseListenAddress(addressText);
    if (!address) {
        result.Cause = std::string(addressText) + ": not an address and port (A.B.C.D:PORT or " +
                       "[IPv6]:PORT)";
        return result;
    }
    const std::string named = ListenAddressText(*address);
    const platform::Resolution numeric = platform::ResolveNumeric(address->Host, address->Port);
    // Exactly one address is required, since only the front one is bound.
    if (numeric.Addresses.size() != 1) {
        result.Error = numeric.Error;
        result.Cause = named + ": not a numeric address" +
                       (numeric.Cause.empty() ? "" : " (" + numeric.Cause + ")");
        return result;
    }
    const platform::Listening listening =
        platform::StartListening(numeric.Addresses.front(), kListenBacklog);
    if (!listening.Socket) {
        result.Error = listening.Error;
        result.Cause = named + ": " + listening.Step + ": " + platform::ErrorText(listening.Error);
        return result;
    }
    // Only the port is replaced by the bound one; the host stays as it was given. If the bound
    // address cannot be read back or parsed, the requested port remains, even when it is 0.
    ListenAddress bound = *address;
    if (const auto local = platform::BoundAddress(*listening.Socket)) {
        const std::string text = platform::AddressText(*local);
        if (const auto parsed = ParseListenAddress(text)) {
            bound.Port = parsed->Port;
        }
    }
    result.Listener = std::make_unique<SocketListener>(*listening.Socket, std::move(bound));
    return result;
}

ServerReadiness WaitServer(const TcpListener* listener,
                           const std::vector<const TcpConnection*>& connections,
                           NetClock::time_point deadline) {
    ServerReadiness readiness;
    std::vector<platform::SocketHandle> sockets;
    if (listener != nullptr) {
        sockets.push_back(listener->Handle());
    }
    for (const TcpConnection* connection : connections) {
        // The listener already counts here, so with one at most 59 connections are watched,
        // without one 60. Connections beyond that are left out of the wait and never reported as
        // ready.
        if (sockets.size() == kServerWaitLimit) {
            break;
        }
        sockets.push_back(connection->Handle());
    }
    if (sockets.empty()) {
        // Winsock's select() refuses an empty set: nothing to watch is a plain wait.
        std::this_thread::sleep_until(deadline);
        readiness.Status = NetStatus::TimedOut;
        return readiness;
    }
    std::vector<bool> ready;
    // The flags in `ready` run parallel to `sockets` and are read only once the step is Moved.
    const platform::IoStep step = platform::WaitReadable(sockets, ready, deadline);
    if (step.Kind == platform::IoKind::Failed) {
        readiness.Status = NetStatus::Failed;
        readiness.Error = step.Error;
        return readiness;
    }
    if (step.Kind != platform::IoKind::Moved) {
        readiness.Status = NetStatus::TimedOut;
        return readiness;
    }
    // The listener, when given, holds slot 0 and shifts the connections by one. Subtracting
    // `first` turns a slot back into an index of the caller's vector: with a listener, slot 3 is
    // connections[2].
    const std::size_t first = listener != nullptr ? 1 : 0;
    // The null test must come first: without a listener, ready[0] belongs to the first connection.
    readiness.Listener = listener != nullptr && ready[0];
    for (std::size_t i = first; i < sockets.size(); ++i) {
        if (ready[i]) {
            readiness.Connections.push_back(i - first);
        }
    }
    return readiness;
}

} // namespace varnok::net
