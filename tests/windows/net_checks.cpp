// The Winsock backend's checks. The radio here speaks just enough of each protocol: an IF record
// to "IF;", a frequency to "f", a transmit state to "t"; a test switches it silent or closes it.
#include "net_checks.h"

#include "cat/net_cat_source.h"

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
#include <string>
#include <thread>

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

} // namespace

bool RunNetChecks() {
    LoopbackRadio radio;
    Check(radio.Port() != 0, "the loopback radio listens");
    CheckRefusal();
    if (radio.Port() != 0) {
        CheckQuestions(radio);
    }
    return failures == 0;
}

} // namespace varnok::smoke
