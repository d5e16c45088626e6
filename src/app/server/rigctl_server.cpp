// The rigctl server's thread: one wait over the listener and its clients, lines cut at "\n" and
// answered command by command, a client parked while the window has its set carried out, and the
// limits that drop a client. What crosses to the window's thread goes under the shared lock, told
// by a bare event.
#include "app/server/rigctl_server.h"

#include "app/log.h"
#include "rigctl/rigctl_answer.h"
#include "rigctl/rigctl_command.h"

#include <QCoreApplication>

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace varnok {

const QEvent::Type RigctlServer::Receiver::kWaiting =
    static_cast<QEvent::Type>(QEvent::registerEventType());

namespace {

// Bytes read from a client at once; a line is at most rigctl::kCommandLineLimit of them.
constexpr std::size_t kReadChunk = 512;
// How long a wait lasts with nothing to wait for: no client, nothing out.
constexpr std::chrono::hours kLongWait{1};

// A loopback connection whose one end wakes a wait over the other: a byte sent is the news.
// Both ends, or neither when the system refuses one.
std::pair<std::unique_ptr<net::TcpConnection>, std::unique_ptr<net::TcpConnection>> WakePair() {
    net::ListenResult listened = net::ListenTcp("127.0.0.1:0");
    if (!listened.Listener) {
        return {};
    }
    net::ConnectResult connected =
        net::ConnectTcp("127.0.0.1", listened.Listener->Address().Port, std::chrono::seconds(1));
    if (!connected.Connection) {
        return {};
    }
    const net::ServerReadiness ready = net::WaitServer(
        listened.Listener.get(), {}, net::NetClock::now() + std::chrono::seconds(1));
    if (!ready.Listener) {
        return {};
    }
    net::AcceptResult accepted = listened.Listener->Accept();
    if (!accepted.Connection) {
        return {};
    }
    return {std::move(connected.Connection), std::move(accepted.Connection)};
}

bool IsPtt(const rigctl::RadioSet& set, bool on) {
    const auto* ptt = std::get_if<rigctl::PttSet>(&set);
    return ptt != nullptr && ptt->On == on;
}

} // namespace

struct RigctlServer::Client {
    std::unique_ptr<net::TcpConnection> Connection;
    QString Peer;
    std::string Heard;
    // The line being answered, and its next command.
    std::optional<rigctl::RigctlLine> Line;
    std::size_t Next = 0;
    // The set handed to the window, waiting for its report; 0 for none.
    std::uint64_t Waiting = 0;
    // This client keyed the transmitter, and nobody has released it since.
    bool Keyed = false;
    net::NetClock::time_point LastLine;
    // Why the client is dropped; empty while it stays.
    QString Gone;
};

RigctlServer::RigctlServer(SetAsked asked, ClientsChanged changed)
    : asked_(std::move(asked)), changed_(std::move(changed)),
      receiver_(std::make_unique<Receiver>(*this)) {}

RigctlServer::~RigctlServer() {
    Stop();
}

RigctlServer::Started RigctlServer::Start(const QString& address) {
    Stop();
    Started started;
    net::ListenResult listened = net::ListenTcp(address.toStdString());
    if (!listened.Listener) {
        started.Error = listened.Error;
        started.Cause = QString::fromStdString(listened.Cause);
        return started;
    }
    address_ = QString::fromStdString(net::ListenAddressText(listened.Listener->Address()));
    started.Listening = true;
    started.Address = address_;
    {
        const std::lock_guard lock(shared_->Lock);
        shared_->Stopping = false;
        shared_->KeyedLeft = false;
        shared_->Asked.clear();
        shared_->Reports.clear();
    }
    qCInfo(LogNet).noquote() << "rigctl server listening on" << address_;
    auto [wake, woken] = WakePair();
    if (!wake) {
        qCWarning(LogNet).noquote()
            << "rigctl server: no loopback connection to wake its thread; it looks every"
            << kQuietWake.count() << "ms instead";
    }
    {
        const std::lock_guard lock(shared_->Lock);
        wake_ = std::move(wake);
    }
    thread_ = std::thread([this, listener = std::move(listened.Listener), idle = idleLimit_,
                           woken = std::move(woken)]() mutable {
        Loop(std::move(listener), idle, std::move(woken));
    });
#if defined(__linux__)
    // Named, as the links' threads are, so that its processor time can be told apart.
    ::pthread_setname_np(thread_.native_handle(), "varnok-rigctl");
#endif
    return started;
}

bool RigctlServer::Stop() {
    if (!thread_.joinable()) {
        return false;
    }
    {
        const std::lock_guard lock(shared_->Lock);
        shared_->Stopping = true;
        Wake();
    }
    thread_.join();
    {
        const std::lock_guard lock(shared_->Lock);
        wake_.reset();
    }
    qCInfo(LogNet).noquote() << "rigctl server on" << address_ << "stopped";
    address_.clear();
    const bool changed = clients_.exchange(0) != 0;
    if (changed && changed_) {
        changed_(0);
    }
    const std::lock_guard lock(shared_->Lock);
    // Sets not yet handed over go unheard: their clients have gone with the server.
    shared_->Asked.clear();
    return std::exchange(shared_->KeyedLeft, false);
}

QString RigctlServer::Address() const {
    return address_;
}

void RigctlServer::SetState(const rigctl::RigState& state) {
    const std::lock_guard lock(shared_->Lock);
    shared_->State = state;
}

void RigctlServer::Done(std::uint64_t id, int report) {
    if (id == 0) {
        return;
    }
    const std::lock_guard lock(shared_->Lock);
    shared_->Reports.emplace_back(id, report);
    Wake();
}

void RigctlServer::Wake() {
    if (wake_) {
        // Without waiting: a byte the thread has not read yet wakes it as well.
        (void)wake_->Send(std::string_view("w", 1), net::NetClock::now());
    }
}

void RigctlServer::Post() {
    // One event for whatever waits: the window takes everything there is at once.
    if (!posted_.exchange(true)) {
        QCoreApplication::postEvent(receiver_.get(), new QEvent(Receiver::kWaiting));
    }
}

bool RigctlServer::Receiver::event(QEvent* event) {
    if (event->type() != kWaiting) {
        return QObject::event(event);
    }
    owner_.Deliver();
    return true;
}

void RigctlServer::Deliver() {
    posted_.store(false);
    std::deque<std::pair<std::uint64_t, rigctl::RadioSet>> asked;
    {
        const std::lock_guard lock(shared_->Lock);
        asked.swap(shared_->Asked);
    }
    if (changed_) {
        changed_(Clients());
    }
    for (const auto& [id, set] : asked) {
        if (asked_) {
            asked_(id, set);
        }
    }
}

void RigctlServer::Loop(std::unique_ptr<net::TcpListener> listener,
                        std::chrono::milliseconds idleLimit,
                        std::unique_ptr<net::TcpConnection> woken) {
    std::vector<std::unique_ptr<Client>> clients;
    std::uint64_t nextId = 1;
    const auto ask = [this](std::uint64_t id, rigctl::RadioSet set, bool first) {
        {
            const std::lock_guard lock(shared_->Lock);
            if (first) {
                shared_->Asked.emplace_front(id, std::move(set));
            } else {
                shared_->Asked.emplace_back(id, std::move(set));
            }
        }
        Post();
    };
    const auto send = [](Client& client, const std::string& answer) {
        // An answer that does not fit in what the system holds for the client at once is a
        // client that does not read: it is dropped rather than waited for.
        const net::NetResult sent = client.Connection->Send(answer, net::NetClock::now());
        if (sent.Status != net::NetStatus::Done && client.Gone.isEmpty()) {
            client.Gone = QStringLiteral("it does not read its answers");
        }
    };
    // Answers the client's lines until one waits for a set, or none is whole.
    const auto answer = [&](Client& client) {
        while (client.Waiting == 0 && client.Gone.isEmpty()) {
            if (!client.Line) {
                const std::size_t end = client.Heard.find('\n');
                if (end == std::string::npos) {
                    if (client.Heard.size() > rigctl::kCommandLineLimit) {
                        send(client, rigctl::LineFaultAnswer());
                        client.Gone = QStringLiteral("a line longer than %1 bytes")
                                          .arg(rigctl::kCommandLineLimit);
                    }
                    return;
                }
                client.Line =
                    rigctl::ParseRigctlLine(std::string_view(client.Heard).substr(0, end));
                client.Heard.erase(0, end + 1);
                client.Next = 0;
                client.LastLine = net::NetClock::now();
                if (client.Line->Fault != rigctl::LineFault::None) {
                    send(client, rigctl::LineFaultAnswer());
                    client.Gone = client.Line->Fault == rigctl::LineFault::TooLong
                                      ? QStringLiteral("a line longer than %1 bytes")
                                            .arg(rigctl::kCommandLineLimit)
                                      : QStringLiteral("a line that is not text");
                    return;
                }
            }
            if (client.Next >= client.Line->Commands.size()) {
                client.Line.reset();
                continue;
            }
            const rigctl::RigctlCommand& command = client.Line->Commands[client.Next];
            rigctl::RigState state;
            {
                const std::lock_guard lock(shared_->Lock);
                state = shared_->State;
            }
            rigctl::CommandStep step =
                rigctl::RespondToCommand(command, state, client.Line->SetsAllowed());
            if (step.Set) {
                client.Waiting = nextId++;
                ask(client.Waiting, std::move(*step.Set), false);
                return;
            }
            send(client, step.Answer);
            ++client.Next;
            if (step.Quit && client.Gone.isEmpty()) {
                client.Gone = QStringLiteral("it said goodbye");
            }
        }
    };
    const auto reportClients = [&] {
        if (clients_.exchange(clients.size()) != clients.size()) {
            Post();
        }
    };

    for (;;) {
        std::deque<std::pair<std::uint64_t, int>> reports;
        {
            const std::lock_guard lock(shared_->Lock);
            if (shared_->Stopping) {
                shared_->KeyedLeft = std::any_of(clients.begin(), clients.end(),
                                                 [](const auto& client) { return client->Keyed; });
                break;
            }
            reports.swap(shared_->Reports);
        }
        for (const auto& [id, report] : reports) {
            const auto waiting =
                std::find_if(clients.begin(), clients.end(),
                             [id](const auto& client) { return client->Waiting == id; });
            if (waiting == clients.end()) {
                continue; // its client has gone meanwhile
            }
            Client& client = **waiting;
            const rigctl::RigctlCommand& command = client.Line->Commands[client.Next];
            if (report == rigctl::kReportOk && command.Set) {
                if (IsPtt(*command.Set, true)) {
                    client.Keyed = true;
                } else if (IsPtt(*command.Set, false)) {
                    // Released, by whichever client: nobody's PTT is left on.
                    for (auto& other : clients) {
                        other->Keyed = false;
                    }
                }
            }
            send(client, rigctl::SetAnswer(command, report));
            client.Waiting = 0;
            ++client.Next;
        }
        for (auto& client : clients) {
            answer(*client);
        }

        const net::NetClock::time_point now = net::NetClock::now();
        for (auto& client : clients) {
            if (client->Gone.isEmpty() && client->Waiting == 0 &&
                now - client->LastLine > idleLimit) {
                client->Gone = QStringLiteral("silent for %1 ms").arg(idleLimit.count());
            }
        }
        // Clients leave; one that keyed the transmitter leaves PTT off asked before anything.
        for (auto at = clients.begin(); at != clients.end();) {
            Client& client = **at;
            if (client.Gone.isEmpty()) {
                ++at;
                continue;
            }
            qCInfo(LogNet).noquote() << "rigctl client" << client.Peer << "left -" << client.Gone;
            if (client.Keyed) {
                qCWarning(LogNet).noquote() << "rigctl client" << client.Peer
                                            << "left with the transmitter keyed; releasing PTT";
                ask(0, rigctl::PttSet{false}, true);
                for (auto& other : clients) {
                    other->Keyed = false;
                }
            }
            at = clients.erase(at);
        }
        reportClients();

        // Until a client's silence runs out, or at once when woken.
        std::vector<const net::TcpConnection*> watched;
        net::NetClock::time_point until = net::NetClock::now() + kLongWait;
        for (const auto& client : clients) {
            watched.push_back(client->Connection.get());
            if (client->Waiting == 0) {
                until = std::min(until, client->LastLine + idleLimit);
            }
        }
        if (woken) {
            watched.push_back(woken.get());
        } else {
            until = std::min(until, net::NetClock::now() + kQuietWake);
        }
        const net::ServerReadiness ready = net::WaitServer(listener.get(), watched, until);
        if (ready.Status == net::NetStatus::Failed) {
            qCWarning(LogNet).noquote()
                << "rigctl server's wait failed -" << SystemErrorText(ready.Error);
            std::this_thread::sleep_for(kQuietWake);
            continue;
        }
        for (const std::size_t index : ready.Connections) {
            if (index >= clients.size()) {
                // The wake: what it says is only that something waits.
                if (woken && woken->DiscardWaiting(kReadChunk).Status != net::NetStatus::Done) {
                    qCWarning(LogNet).noquote()
                        << "rigctl server: its wake connection closed; it looks every"
                        << kQuietWake.count() << "ms instead";
                    woken.reset();
                }
                continue;
            }
            Client& client = *clients[index];
            char buffer[kReadChunk];
            const net::NetResult got =
                client.Connection->Receive(buffer, sizeof buffer, net::NetClock::now());
            if (got.Status == net::NetStatus::Closed) {
                client.Gone = QStringLiteral("it closed the connection");
            } else if (got.Status == net::NetStatus::Failed) {
                client.Gone =
                    QStringLiteral("the connection failed: ") + SystemErrorText(got.Error);
            }
            client.Heard.append(buffer, got.Count);
        }
        if (ready.Listener) {
            net::AcceptResult accepted = listener->Accept();
            if (accepted.Connection) {
                const QString peer = QString::fromStdString(accepted.Peer);
                if (clients.size() >= kMaxClients) {
                    qCWarning(LogNet).noquote() << "rigctl client" << peer << "refused - already"
                                                << kMaxClients << "clients";
                } else {
                    qCInfo(LogNet).noquote() << "rigctl client" << peer << "connected";
                    auto client = std::make_unique<Client>();
                    client->Connection = std::move(accepted.Connection);
                    client->Peer = peer;
                    client->LastLine = net::NetClock::now();
                    clients.push_back(std::move(client));
                }
            } else if (accepted.Status == net::NetStatus::Failed) {
                // Out of descriptors, say: the connection still waits, and would wake the wait at
                // once, over and over.
                qCWarning(LogNet).noquote()
                    << "rigctl server cannot accept -" << SystemErrorText(accepted.Error);
                std::this_thread::sleep_for(kQuietWake);
            }
        }
        reportClients();
    }
    for (const auto& client : clients) {
        qCInfo(LogNet).noquote() << "rigctl client" << client->Peer << "left - the server stopped";
    }
}

} // namespace varnok
