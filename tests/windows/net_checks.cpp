// The Winsock backend's checks. The radio here speaks just enough of each protocol: an IF record
// to "IF;", a frequency to "f", a transmit state to "t"; a test switches it silent or closes it.
#include "net_checks.h"

#include "cat/net_cat_source.h"
#include "net/listening_servers.h"
#include "net/tcp_connection_platform.h"
#include "net/tcp_listener.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace varnok::smoke {

namespace {

using namespace varnok::cat;
using namespace varnok::net;
using namespace varnok::serial;
using Clock = std::chrono::steady_clock;

// A 38-character IF record for 14.195 MHz, transmitting.
constexpr std::string_view kIfRecord = "IF00014195000     +000000000120000000;";

int failures = 0;

void Check(bool ok, const std::string& what) {
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    }
}

// One connection at a time on 127.0.0.1, served until the program ends.
class LoopbackRadio {
public:
    LoopbackRadio() {
        WSADATA data{};
        (void)::WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        std::thread([this] { Serve(); }).detach();
    }

    std::uint16_t Port() const { return port_; }
    void SetSilent(bool silent) { silent_ = silent; }
    // The connection being served is closed at its next question.
    void CloseAtNextQuestion() { close_ = true; }

private:
    void Serve() {
        for (;;) {
            const SOCKET client = ::accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) {
                return;
            }
            char buffer[256];
            int got;
            while ((got = ::recv(client, buffer, sizeof buffer, 0)) > 0) {
                if (close_.exchange(false)) {
                    break;
                }
                if (silent_) {
                    continue;
                }
                const std::string heard(buffer, static_cast<std::size_t>(got));
                std::string answer;
                if (heard.find("IF;") != std::string::npos) {
                    answer += kIfRecord;
                }
                if (heard.find("f\n") != std::string::npos) {
                    answer += "7050000\n";
                }
                if (heard.find("t\n") != std::string::npos) {
                    answer += "RPRT -11\n";
                }
                ::send(client, answer.data(), static_cast<int>(answer.size()), 0);
            }
            ::closesocket(client);
        }
    }

    SOCKET listener_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
    std::atomic<bool> silent_{false};
    std::atomic<bool> close_{false};
};

std::string Address(std::string_view scheme, std::uint16_t port) {
    return std::string(scheme) + "127.0.0.1:" + std::to_string(port);
}

void CheckRefusal() {
    // A port bound for a moment and freed: nothing listens there.
    const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::closesocket(probe);
    const auto start = Clock::now();
    const CatOpenResult refused =
        OpenNetworkCatSource(Address(kRigctlScheme, ntohs(address.sin_port)));
    Check(!refused.Source && refused.Error == WSAECONNREFUSED,
          "a refused connection fails with WSAECONNREFUSED: " + refused.Cause);
    Check(Clock::now() - start < std::chrono::seconds(3), "a refusal is told at once");
    const CatOpenResult malformed = OpenNetworkCatSource("tcp://127.0.0.1");
    Check(!malformed.Source && !malformed.Cause.empty(), "a malformed address fails");
}

void CheckQuestions(LoopbackRadio& radio) {
    CatOpenResult kenwood = OpenNetworkCatSource(Address(kKenwoodTcpScheme, radio.Port()));
    Check(kenwood.Source != nullptr, "tcp:// connects: " + kenwood.Cause);
    if (kenwood.Source) {
        const CatStatus status = kenwood.Source->QueryStatus();
        Check(status.Outcome == CatOutcome::Answered && status.Fields.CatFreqText == "14195000" &&
                  status.Fields.TxFlagText == "1",
              "tcp:// answer: " + status.Received);
    }
    // The radio serves one connection at a time.
    kenwood.Source.reset();
    CatOpenResult rigctl = OpenNetworkCatSource(Address(kRigctlScheme, radio.Port()));
    Check(rigctl.Source != nullptr, "rigctl:// connects: " + rigctl.Cause);
    if (!rigctl.Source) {
        return;
    }
    const CatStatus answered = rigctl.Source->QueryStatus();
    Check(answered.Outcome == CatOutcome::Answered && answered.Fields.CatFreqText == "07050000" &&
              answered.Fields.TxFlagText == "0",
          "rigctl:// answer: " + answered.Received);

    radio.SetSilent(true);
    const auto start = Clock::now();
    const CatStatus silent = rigctl.Source->QueryStatus();
    const auto took = Clock::now() - start;
    Check(silent.Outcome == CatOutcome::Silent && !silent.LinkGone, "a silent server is silent");
    Check(took >= kNetCatBudget - std::chrono::milliseconds(20) && took < std::chrono::seconds(2),
          "a silent server is waited for the budget");
    // The conversation left unfinished, the connection is closed; a new one is asked afresh.
    Check(silent.Disconnected && !rigctl.Source->StillConnected(),
          "an unfinished conversation closes the connection");
    radio.SetSilent(false);
    rigctl = OpenNetworkCatSource(Address(kRigctlScheme, radio.Port()));
    Check(rigctl.Source != nullptr, "rigctl:// connects again: " + rigctl.Cause);
    if (!rigctl.Source) {
        return;
    }

    radio.CloseAtNextQuestion();
    CatStatus closed = rigctl.Source->QueryStatus();
    if (!closed.LinkGone) {
        // The close may come after the question was sent: the next one finds it.
        closed = rigctl.Source->QueryStatus();
    }
    Check(closed.LinkGone && closed.Fields.CatFreqText.empty(), "a closed connection is gone");
}

// A listening socket on `host`:`port` (0: the system's choice) with `backlog`; its port in `port`.
SOCKET Listen(const char* host, std::uint16_t& port, int backlog) {
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host, &address.sin_addr);
    int length = sizeof address;
    if (listener == INVALID_SOCKET ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::closesocket(listener);
        return INVALID_SOCKET;
    }
    port = ntohs(address.sin_port);
    return listener;
}

// Whether `socket` becomes readable (for a listener: has a connection to accept) within `ms`.
bool Readable(SOCKET socket, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    return ::select(0, &set, nullptr, nullptr, &wait) == 1;
}

// A listener on 127.0.0.1 whose queue is full: the system drops further requests unanswered.
// Connections are queued, never accepted, until one is not taken in within 200 ms.
struct StalledListener {
    StalledListener() {
        listener = Listen("127.0.0.1", port, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; listener != INVALID_SOCKET && i < 8; ++i) {
            const SOCKET filler = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            u_long nonBlocking = 1;
            ::ioctlsocket(filler, static_cast<long>(FIONBIO), &nonBlocking);
            fillers.push_back(filler);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fd_set made;
            FD_ZERO(&made);
            FD_SET(filler, &made);
            timeval wait{0, 200'000};
            if (::select(0, nullptr, &made, nullptr, &wait) == 0) {
                stalled = true;
                return;
            }
        }
    }
    ~StalledListener() {
        for (const SOCKET filler : fillers) {
            ::closesocket(filler);
        }
        ::closesocket(listener);
    }
    SOCKET listener = INVALID_SOCKET;
    std::uint16_t port = 0;
    std::vector<SOCKET> fillers;
    bool stalled = false;
};

// A name whose first address never answers connects through its second, and one whose every
// address is silent fails with the time-out, each within the second.
void CheckAddressRace() {
    StalledListener silent;
    Check(silent.stalled, "a listener with a full queue leaves a connection unanswered");
    std::uint16_t port = silent.port;
    const SOCKET serving = Listen("127.0.0.2", port, 4);
    Check(serving != INVALID_SOCKET, "a listener on 127.0.0.2 beside the stalled one");
    if (!silent.stalled || serving == INVALID_SOCKET) {
        ::closesocket(serving);
        return;
    }
    const auto lookup = [](std::vector<std::string> addresses) {
        return [addresses](const std::string&) { return addresses; };
    };
    const ConnectResult second = ConnectTcp("radio.test", port, std::chrono::milliseconds(1000),
                                            lookup({"127.0.0.1", "127.0.0.2"}));
    Check(second.Connection != nullptr,
          "a name whose first address never answers connects through the second: " + second.Cause);
    Check(Readable(serving, 1000), "the connection made is the second address's");
    const ConnectResult none = ConnectTcp("radio.test", port, std::chrono::milliseconds(1000),
                                          lookup({"127.0.0.1", "127.0.0.1"}));
    Check(!none.Connection && none.Error == WSAETIMEDOUT,
          "a name whose addresses never answer times out: " + none.Cause);
    ::closesocket(serving);
}

// "localhost" goes through the resolver on its helper thread, without AI_ADDRCONFIG; whichever
// of its addresses the radio listens on wins.
void CheckLocalhost(const LoopbackRadio& radio) {
    const ConnectResult connected =
        ConnectTcp("localhost", radio.Port(), std::chrono::milliseconds(1000));
    Check(connected.Connection != nullptr, "localhost connects: " + connected.Cause);
}

// A listener of this program's own, at a port the system picks, is found in the system's table
// of listening sockets with this program's name; closed, it is gone.
void CheckListeningServers() {
    std::uint16_t port = 0;
    const SOCKET listener = Listen("127.0.0.1", port, 1);
    Check(listener != INVALID_SOCKET, "a listener for the server listing");
    if (listener == INVALID_SOCKET) {
        return;
    }
    const ServerPort ports[] = {{port, "rigctl://"}};
    const auto servers = ListLocalServers(ports);
    ::closesocket(listener);
    const std::string address = "rigctl://127.0.0.1:" + std::to_string(port);
    Check(servers.size() == 1, "the own listener is listed once");
    if (servers.size() == 1) {
        Check(servers[0].Address == address, "listed at " + address + ": " + servers[0].Address);
        // Wine (8.0) gives every socket's owner as process 0, so there the name cannot be found.
        const bool underWine =
            ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
        if (underWine && servers[0].Program.empty()) {
            std::fprintf(stderr, "note: the listener's program is not named: wine gives no "
                                 "owner's process id\n");
        } else {
            Check(servers[0].Program == "windows_serial_smoke",
                  "listed with its program's name: \"" + servers[0].Program + "\"");
        }
    }
    Check(ListLocalServers(ports).empty(), "a closed listener is no longer listed");
}

double ThreadSeconds() {
    FILETIME created;
    FILETIME exited;
    FILETIME kernel;
    FILETIME user;
    ::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& time) {
        return double((std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

// Urgent data is nothing to receive: the wait for something to receive goes on to its deadline
// instead of reporting it (as a wait on the exception set did, making the receive spin), and a
// receive with nothing else to read times out without using the processor.
void CheckUrgentData() {
    std::uint16_t port = 0;
    const SOCKET listener = Listen("127.0.0.1", port, 4);
    Check(listener != INVALID_SOCKET, "a listener for the urgent-data checks");
    if (listener == INVALID_SOCKET) {
        return;
    }
    // A bare socket for the wait itself, and a connection for the receive.
    const SOCKET bare = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(bare, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const SOCKET bareServer = ::accept(listener, nullptr, nullptr);
    const ConnectResult connected = ConnectTcp("127.0.0.1", port, std::chrono::milliseconds(1000));
    Check(connected.Connection != nullptr,
          "connects for the urgent-data checks: " + connected.Cause);
    const SOCKET server =
        connected.Connection ? ::accept(listener, nullptr, nullptr) : INVALID_SOCKET;
    ::send(bareServer, "!", 1, MSG_OOB);
    ::send(server, "!", 1, MSG_OOB);
    // Over loopback the byte is there when send() returns; the pause only makes sure of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const platform::IoStep waited =
        platform::WaitReady(static_cast<platform::SocketHandle>(bare), false,
                            Clock::now() + std::chrono::milliseconds(200));
    Check(waited.Kind == platform::IoKind::WouldBlock,
          "a receive wait with only urgent data there runs to its deadline");
    if (connected.Connection) {
        char buffer[16];
        const double before = ThreadSeconds();
        const NetResult nothing = connected.Connection->Receive(
            buffer, sizeof buffer, Clock::now() + std::chrono::milliseconds(300));
        const double cpu = ThreadSeconds() - before;
        Check(nothing.Status == NetStatus::TimedOut && nothing.Count == 0,
              "a receive with only urgent data there times out");
        // A spin would have used the whole 0.3 s of processor time.
        Check(cpu < 0.1,
              "it waits without spinning: " + std::to_string(cpu) + " s of processor time");
        ::send(server, "x", 1, 0);
        const NetResult received = connected.Connection->Receive(
            buffer, sizeof buffer, Clock::now() + std::chrono::milliseconds(1000));
        Check(received.Status == NetStatus::Done && received.Count == 1 && buffer[0] == 'x',
              "the byte after the urgent one is received");
    }
    ::closesocket(server);
    ::closesocket(bareServer);
    ::closesocket(bare);
    ::closesocket(listener);
}

} // namespace

// The program's own listener: accept and talk both ways without waiting, every client watched by
// one wait, and a port already taken named with Winsock's code.
void CheckListener() {
    ListenResult listened = ListenTcp("127.0.0.1:0");
    Check(listened.Listener != nullptr, "listen on 127.0.0.1: " + listened.Cause);
    if (!listened.Listener) {
        return;
    }
    TcpListener& listener = *listened.Listener;
    const std::uint16_t port = listener.Address().Port;
    Check(listener.Accept().Status == NetStatus::TimedOut, "accept with nothing waiting");

    ConnectResult client = ConnectTcp("127.0.0.1", port, std::chrono::seconds(1));
    Check(client.Connection != nullptr, "connect to the listener: " + client.Cause);
    const ServerReadiness knock = WaitServer(&listener, {}, Clock::now() + std::chrono::seconds(1));
    Check(knock.Listener, "the wait sees the connection waiting");
    AcceptResult accepted = listener.Accept();
    Check(accepted.Connection != nullptr && accepted.Peer.rfind("127.0.0.1:", 0) == 0,
          "accept, peer " + accepted.Peer);
    if (!client.Connection || !accepted.Connection) {
        return;
    }
    (void)client.Connection->Send("f\n", Clock::now() + std::chrono::seconds(1));
    const ServerReadiness line =
        WaitServer(&listener, {accepted.Connection.get()}, Clock::now() + std::chrono::seconds(1));
    Check(line.Connections == std::vector<std::size_t>{0}, "the wait sees the client's line");
    char got[8] = {};
    const NetResult received = accepted.Connection->Receive(got, sizeof got, Clock::now());
    Check(received.Status == NetStatus::Done && std::string(got, received.Count) == "f\n",
          "the server reads the client's line");
    Check(accepted.Connection->Send("7074000\n", Clock::now()).Status == NetStatus::Done,
          "the server answers without waiting");
    const NetResult none = accepted.Connection->Receive(got, sizeof got, Clock::now());
    Check(none.Status == NetStatus::TimedOut && none.Count == 0, "an empty receive returns");

    const std::string taken = "127.0.0.1:" + std::to_string(port);
    const ListenResult second = ListenTcp(taken);
    Check(second.Listener == nullptr && second.Error == WSAEADDRINUSE &&
              second.Cause.rfind(taken + ": bind: ", 0) == 0,
          "a taken port is named: " + second.Cause + " (" + std::to_string(second.Error) + ")");
}

bool RunNetChecks() {
    LoopbackRadio radio;
    Check(radio.Port() != 0, "the loopback radio listens");
    CheckRefusal();
    if (radio.Port() != 0) {
        CheckQuestions(radio);
        CheckLocalhost(radio);
    }
    CheckAddressRace();
    CheckUrgentData();
    CheckListeningServers();
    CheckListener();
    return failures == 0;
}

} // namespace varnok::smoke
