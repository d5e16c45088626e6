// The test server's one thread: a wait over the listener and its clients, lines cut at "\n",
// each answered by the rigctl command set with the test's state.
#include "rigctl_test_server.h"

#include "rigctl/rigctl_answer.h"

#include <chrono>
#include <variant>

namespace varnok::testing {

using namespace std::chrono_literals;

// Listens on loopback and runs one thread that accepts clients, cuts what they send into lines and
// answers each line from the stored state. The thread's client list is local to Serve and needs no
// lock, while state_, lines_ and sets_ are shared with the test's thread and are touched under
// mutex_. The thread starts last because it uses listener_ without a lock. When listening fails,
// no thread starts and port_ stays 0.
RigctlTestServer::RigctlTestServer() {
    net::ListenResult listened = net::ListenTcp("127.0.0.1:0");
    if (!listened.Listener) {
        return;
    }
    listener_ = std::move(listened.Listener);
    port_ = listener_->Address().Port;
    thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
}

// thread_ is the last member, so it is destroyed first: its destructor requests a stop and joins
// while the listener, the mutex and the state still exist. Moving it up in the class would break
// that.
RigctlTestServer::~RigctlTestServer() = default;

void RigctlTestServer::SetState(rigctl::RigState state) {
    const std::lock_guard lock(mutex_);
    state_ = std::move(state);
}

rigctl::RigState RigctlTestServer::State() const {
    const std::lock_guard lock(mutex_);
    return state_;
}

std::vector<std::string> RigctlTestServer::Lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<rigctl::RadioSet> RigctlTestServer::Sets() const {
    const std::lock_guard lock(mutex_);
    return sets_;
}

void RigctlTestServer::Serve(std::stop_token stop) {
    struct Client {
        std::unique_ptr<net::TcpConnection> Connection;
        std::string Heard;
    };
    std::vector<Client> clients;
    while (!stop.stop_requested()) {
        std::vector<const net::TcpConnection*> watched;
        for (const Client& client : clients) {
            watched.push_back(client.Connection.get());
        }
        // Nothing wakes this wait on a stop request, so the 20 ms deadline is what lets the loop
        // look at the stop token again.
        const net::ServerReadiness ready =
            net::WaitServer(listener_.get(), watched, net::NetClock::now() + 20ms);
        if (ready.Listener) {
            net::AcceptResult accepted = listener_->Accept();
            if (accepted.Connection) {
                clients.push_back(Client{std::move(accepted.Connection), {}});
            }
        }
        std::vector<std::size_t> finished;
        // These indexes count into watched, which has the order of clients. A client accepted just
        // above went to the end, so they still fit.
        for (const std::size_t index : ready.Connections) {
            Client& client = clients[index];
            char buffer[512];
            const net::NetResult got =
                client.Connection->Receive(buffer, sizeof buffer, net::NetClock::now());
            if (got.Status == net::NetStatus::Closed || got.Status == net::NetStatus::Failed) {
                finished.push_back(index);
                continue;
            }
            client.Heard.append(buffer, got.Count);
            // Bytes after the last "\n" stay in Heard for the next pass: "f\nt" answers "f" now
            // and "t" once its line end arrives.
            for (std::size_t end; (end = client.Heard.find('\n')) != std::string::npos;) {
                const std::string line = client.Heard.substr(0, end);
                client.Heard.erase(0, end + 1);
                // Held while the line is answered, so the callback below changes state_ and sets_
                // without locking; taking this non-recursive mutex there again would deadlock.
                const std::lock_guard lock(mutex_);
                lines_.push_back(line);
                const rigctl::LineOutcome outcome = rigctl::AnswerRigctlLine(
                    rigctl::ParseRigctlLine(line), state_, [this](const rigctl::RadioSet& set) {
                        sets_.push_back(set);
                        if (const auto* frequency = std::get_if<rigctl::FrequencySet>(&set)) {
                            state_.FrequencyHz = frequency->FrequencyHz;
                        } else if (const auto* mode = std::get_if<rigctl::ModeSet>(&set)) {
                            state_.Mode = mode->Mode;
                            // A set with a passband of 0 or less changes the mode alone and keeps
                            // the earlier passband.
                            if (mode->PassbandHz > 0) {
                                state_.PassbandHz = mode->PassbandHz;
                            }
                        } else {
                            // std::get throws on any other alternative, so a new kind of set needs
                            // a branch of its own above.
                            state_.Transmitting = std::get<rigctl::PttSet>(set).On;
                        }
                        return rigctl::kReportOk;
                    });
                (void)client.Connection->Send(outcome.Answer, net::NetClock::now() + 1s);
                if (outcome.Quit) {
                    finished.push_back(index);
                    break;
                }
            }
        }
        // Goes from the back so that an erase does not shift the indexes still to come: with 1 and
        // 3 finished, erasing 1 first would move client 3 to 2. This counts on ascending indexes.
        for (auto at = finished.rbegin(); at != finished.rend(); ++at) {
            clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(*at));
        }
    }
}

} // namespace varnok::testing
