// The server room's chief header. The rigctl server through which other programs (WSJT-X,
// fldigi, loggers) follow and tune the radio: it listens on the address the operator chose, takes
// clients on a thread of its own, answers their reads from the snapshot of what the radio stated
// last, and hands each set to the window's thread, which has the CAT link carry it out; the
// client's answer waits for the link's report, no other client does. What a line means is the
// rigctl room's; talking to the radio is the CAT link's alone.
//
// Limits, so that no client can hurt the others, a poll or a word: a line of at most
// rigctl::kCommandLineLimit bytes, kMaxClients at once (a connection beyond them is closed at
// once), kIdleLimit without a line, and answers that must fit in what the system holds for the
// connection at once (a client that does not read); a client past any of them is dropped. A client
// that keyed the transmitter and went (dropped, closed, silent, or the server stopped) leaves PTT
// off asked before anything else.
#pragma once

#include "net/tcp_listener.h"
#include "rigctl/rig_state.h"

#include <QEvent>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnok {

class RigctlServer {
public:
    static constexpr std::size_t kMaxClients = 16;
    static constexpr std::chrono::seconds kIdleLimit{60};
    // The server's thread sleeps in its wait until a socket has something, a client's silence
    // runs out, or the window wakes it (a set's report, the order to stop) through a loopback
    // connection of its own. Should that connection not be had, it looks every kQuietWake
    // instead; after a failed wait or accept it pauses as long before trying again.
    static constexpr std::chrono::milliseconds kQuietWake{50};

    // A set asked of the radio by a client; `id` is handed back with its report (Done). Called on
    // the window's thread.
    using SetAsked = std::function<void(std::uint64_t id, const rigctl::RadioSet& set)>;
    // The number of clients changed; called on the window's thread.
    using ClientsChanged = std::function<void(std::size_t clients)>;

    RigctlServer(SetAsked asked, ClientsChanged changed);
    RigctlServer(const RigctlServer&) = delete;
    RigctlServer& operator=(const RigctlServer&) = delete;
    ~RigctlServer(); // stops

    struct Started {
        bool Listening = false;
        int Error = 0;
        QString Cause; // the address and the system's words, for the log and a box
        QString Address;
    };
    // Listens on `address` ("127.0.0.1:4532", "[::1]:4532") and starts the server's thread; a
    // server already running is stopped first.
    Started Start(const QString& address);
    // Stops listening and closes every client. True when a client that keyed the transmitter was
    // still connected: PTT off is then the caller's to send, as no client is left to ask it.
    bool Stop();
    bool Running() const { return thread_.joinable(); }
    // The address listened on, the port as bound.
    QString Address() const;
    std::size_t Clients() const { return clients_.load(std::memory_order_relaxed); }
    // Tests shorten the silence a client is allowed; from the next Start on.
    void SetIdleLimit(std::chrono::milliseconds limit) { idleLimit_ = limit; }

    // What the radio stated last; reads answer from it until the next one.
    void SetState(const rigctl::RigState& state);
    // The report of the set handed out under `id`: 0 when the radio confirmed it.
    void Done(std::uint64_t id, int report);

private:
    struct Client;
    struct Shared {
        std::mutex Lock;
        rigctl::RigState State;
        std::deque<std::pair<std::uint64_t, rigctl::RadioSet>> Asked; // to the window
        std::deque<std::pair<std::uint64_t, int>> Reports;            // from the window
        bool Stopping = false;
        // A client that keyed is still connected (read after the thread has ended).
        bool KeyedLeft = false;
    };
    // Lives on the window's thread; one bare event whenever something is waiting for it.
    class Receiver final : public QObject {
    public:
        explicit Receiver(RigctlServer& owner) : owner_(owner) {}
        static const QEvent::Type kWaiting;

    protected:
        bool event(QEvent* event) override;

    private:
        RigctlServer& owner_;
    };

    void Loop(std::unique_ptr<net::TcpListener> listener, std::chrono::milliseconds idleLimit,
              std::unique_ptr<net::TcpConnection> woken);
    void Deliver();
    void Post();
    // Wakes the server's thread from its wait; with the shared lock held.
    void Wake();

    SetAsked asked_;
    ClientsChanged changed_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::unique_ptr<Receiver> receiver_;
    std::atomic<std::size_t> clients_{0};
    std::atomic<bool> posted_{false};
    QString address_;
    std::chrono::milliseconds idleLimit_ = kIdleLimit;
    // The window's end of the loopback connection that wakes the server's thread; null without.
    std::unique_ptr<net::TcpConnection> wake_;
    std::thread thread_;
};

} // namespace varnok
