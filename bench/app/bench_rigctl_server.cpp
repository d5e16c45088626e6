// The rigctl server in the real, shown window while it follows the scripted radio on a
// pseudo-terminal (one frequency, the same word every tick), first with no client and then with 8
// clients on loopback, each on a thread of the benchmark's with a connection of its own, asking
// `f` ten times a second as a polling logger does. Prints how long a client waits for its `f`
// (from the write to the answer's end), the polls and words a second with and without the
// clients, and the processor time of the server's thread and of the program's other threads in
// each phase. Judges nothing. VARNOK_BENCH_RIGCTL_SECONDS sets the seconds of each phase (5
// unless given).
#include "app/window/main_window.h"
#include "cat_answer.h"
#include "net/tcp_connection.h"
#include "net/tcp_listener.h"
#include "radio_peer.h"
#include "window_fixture.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace varnok;
using namespace varnok::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kClients = 8;
constexpr std::chrono::milliseconds kClientPeriod{100};
constexpr long kFrequency = 7'050'000;

const QString kServed = QStringLiteral("[setting]\r\nRigctlServer=127.0.0.1:0\r\n");

double Ms(std::chrono::nanoseconds spent) {
    return static_cast<double>(spent.count()) / 1e6;
}

// One thread's count from the scheduler: its time on a processor and how many times it was put
// on one (each a wake, or a turn after being preempted).
struct ThreadTime {
    std::chrono::nanoseconds onCpu{0};
    long long runs = 0;
    ThreadTime operator-(const ThreadTime& other) const {
        return {onCpu - other.onCpu, runs - other.runs};
    }
};

// The program's threads: the window's (the process's first), the two links' and the rigctl
// server's, found by the names they give themselves. The scripted radio's, the clients' and Qt's
// helpers are left out.
struct ProgramTimes {
    ThreadTime window;
    ThreadTime synthesizer;
    ThreadTime cat;
    ThreadTime server;
    bool serverSeen = false;
    ProgramTimes operator-(const ProgramTimes& other) const {
        return {window - other.window, synthesizer - other.synthesizer, cat - other.cat,
                server - other.server, serverSeen && other.serverSeen};
    }
};

ProgramTimes ProgramCpuTimes() {
    const std::string self = std::to_string(::getpid());
    ProgramTimes times;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string name;
        std::ifstream(task.path() / "comm") >> name;
        ThreadTime* slot = task.path().filename() == self ? &times.window
                           : name == "varnok-synth"       ? &times.synthesizer
                           : name == "varnok-cat"         ? &times.cat
                           : name == "varnok-rigctl"      ? &times.server
                                                          : nullptr;
        if (slot == nullptr) {
            continue;
        }
        times.serverSeen = times.serverSeen || slot == &times.server;
        long long onCpu = 0;
        long long waited = 0;
        long long runs = 0;
        std::ifstream(task.path() / "schedstat") >> onCpu >> waited >> runs;
        slot->onCpu += std::chrono::nanoseconds(onCpu);
        slot->runs += runs;
    }
    return times;
}

// A polling client: connects, then asks `f` every period, its start spread over the period by
// `offset`, and times each answer from the write to the end of its line while `measuring`.
class PollingClient {
public:
    PollingClient(std::uint16_t port, std::chrono::milliseconds offset,
                  const std::atomic<bool>& measuring)
        : port_(port), offset_(offset), measuring_(measuring) {}

    void Start() {
        thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    }
    void Stop() {
        thread_.request_stop();
        thread_.join();
    }
    bool Connected() const { return connected_.load(); }
    const std::vector<double>& LatenciesMs() const { return latenciesMs_; }
    // Answers that were not the radio's frequency, or did not come within a second, while
    // measuring; the first of them, for the print.
    int Wrong() const { return wrong_; }
    const std::string& FirstWrong() const { return firstWrong_; }

private:
    void Run(const std::stop_token& stop) {
        net::ConnectResult connected =
            net::ConnectTcp("127.0.0.1", port_, std::chrono::milliseconds(2000));
        if (!connected.Connection) {
            firstWrong_ = "no connection: " + connected.Cause;
            return;
        }
        connected_ = true;
        net::TcpConnection& connection = *connected.Connection;
        const std::string expected = std::to_string(kFrequency);
        auto next = Clock::now() + offset_;
        while (!stop.stop_requested()) {
            std::this_thread::sleep_until(next);
            if (stop.stop_requested()) {
                break;
            }
            const bool measured = measuring_.load();
            const auto asked = Clock::now();
            const auto deadline = asked + std::chrono::seconds(1);
            std::string answer;
            bool whole = connection.Send("f\n", deadline).Status == net::NetStatus::Done;
            while (whole && answer.find('\n') == std::string::npos) {
                char buffer[128];
                const net::NetResult got = connection.Receive(buffer, sizeof buffer, deadline);
                answer.append(buffer, got.Count);
                whole = got.Status == net::NetStatus::Done;
            }
            const auto answered = Clock::now();
            if (measured) {
                const std::string line = answer.substr(0, answer.find('\n'));
                if (whole && line == expected && answer.size() == line.size() + 1) {
                    latenciesMs_.push_back(
                        std::chrono::duration<double, std::milli>(answered - asked).count());
                } else {
                    if (wrong_++ == 0) {
                        firstWrong_ = whole ? "answered \"" + answer + "\"" : "no whole answer";
                    }
                }
            }
            if (!whole) {
                return;
            }
            next += kClientPeriod;
            // A wait longer than the period moves the next question on rather than asking
            // several at once.
            next = std::max(next, Clock::now());
        }
        connection.Send("q\n", Clock::now() + std::chrono::milliseconds(100));
    }

    std::uint16_t port_;
    std::chrono::milliseconds offset_;
    const std::atomic<bool>& measuring_;
    std::atomic<bool> connected_{false};
    std::vector<double> latenciesMs_;
    int wrong_ = 0;
    std::string firstWrong_;
    // Last, so that it is joined before what it writes goes.
    std::jthread thread_;
};

// The floor for an answer: a bare server on a thread of the benchmark's that answers every line
// with the frequency, through the same listener, wait and sends as the program's server, with
// nothing else to do. Its clients ask over the same seconds as the program's, half way between
// them, so that both meet the machine in the same state.
class FloorServer {
public:
    bool Start() {
        net::ListenResult listened = net::ListenTcp("127.0.0.1:0");
        if (!listened.Listener) {
            return false;
        }
        port_ = listened.Listener->Address().Port;
        thread_ = std::jthread([this, listener = std::move(listened.Listener)](
                                   std::stop_token stop) { Run(stop, *listener); });
        return true;
    }
    std::uint16_t Port() const { return port_; }

private:
    static void Run(const std::stop_token& stop, net::TcpListener& listener) {
        const std::string answer = std::to_string(kFrequency) + "\n";
        std::vector<std::unique_ptr<net::TcpConnection>> connections;
        while (!stop.stop_requested()) {
            std::vector<const net::TcpConnection*> watched;
            for (const auto& connection : connections) {
                watched.push_back(connection.get());
            }
            const net::ServerReadiness ready = net::WaitServer(
                &listener, watched, net::NetClock::now() + std::chrono::milliseconds(50));
            for (const std::size_t index : ready.Connections) {
                char buffer[128];
                const net::NetResult got =
                    connections[index]->Receive(buffer, sizeof buffer, net::NetClock::now());
                for (std::size_t i = 0; i < got.Count; ++i) {
                    if (buffer[i] == '\n') {
                        connections[index]->Send(answer, net::NetClock::now() +
                                                             std::chrono::milliseconds(100));
                    }
                }
                if (got.Status == net::NetStatus::Closed || got.Status == net::NetStatus::Failed) {
                    // Would wake every wait from now on.
                    connections[index].reset();
                }
            }
            std::erase(connections, nullptr);
            if (ready.Listener) {
                net::AcceptResult accepted = listener.Accept();
                if (accepted.Connection) {
                    connections.push_back(std::move(accepted.Connection));
                }
            }
        }
    }

    std::uint16_t port_ = 0;
    std::jthread thread_;
};

std::vector<double> Sorted(const std::vector<std::unique_ptr<PollingClient>>& clients) {
    std::vector<double> latencies;
    for (const auto& client : clients) {
        latencies.insert(latencies.end(), client->LatenciesMs().begin(),
                         client->LatenciesMs().end());
    }
    std::sort(latencies.begin(), latencies.end());
    return latencies;
}

void PrintLatencies(const char* name, const std::vector<double>& latencies) {
    if (latencies.empty()) {
        std::printf("%s: no answer\n", name);
        return;
    }
    std::printf("%s: median %.3f ms, p99 %.3f ms, max %.3f ms (%zu answers)\n", name,
                latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100],
                latencies.back(), latencies.size());
}

int SecondsOfEachPhase() {
    const char* text = std::getenv("VARNOK_BENCH_RIGCTL_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 5;
}

struct Phase {
    double wallSeconds = 0;
    long long ticks = 0;
    std::size_t words = 0;
    ProgramTimes program;
};

// Runs the program's own event loop for `seconds`, as exec() runs it, and counts the questions
// the radio heard and the words clocked out meanwhile.
Phase RunPhase(ShownWindow& rig, const RadioPeer& radio, int seconds) {
    const std::size_t wordsBefore = rig.Words().size();
    const long long asked = radio.Queries();
    const ProgramTimes before = ProgramCpuTimes();
    const auto wallBefore = Clock::now();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    Phase phase;
    phase.wallSeconds = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    phase.program = ProgramCpuTimes() - before;
    phase.ticks = radio.Queries() - asked;
    phase.words = rig.Words().size() - wordsBefore;
    return phase;
}

void PrintPhase(const char* name, const Phase& phase) {
    const double ticks = static_cast<double>(std::max<long long>(phase.ticks, 1));
    const auto perTick = [&](const ThreadTime& time) { return Ms(time.onCpu) / ticks; };
    std::printf("%-10s %.1f s: %.2f polls/s, %.2f words/s; processor time per tick: window "
                "%.3f ms, synthesizer link %.3f ms, CAT link %.3f ms, rigctl server %.4f ms\n",
                name, phase.wallSeconds, static_cast<double>(phase.ticks) / phase.wallSeconds,
                static_cast<double>(phase.words) / phase.wallSeconds, perTick(phase.program.window),
                perTick(phase.program.synthesizer), perTick(phase.program.cat),
                perTick(phase.program.server));
    std::printf("%-10s rigctl server's thread: %.3f ms of processor time a second (%.4f %% of one "
                "core), %.1f runs a second\n",
                "", Ms(phase.program.server.onCpu) / phase.wallSeconds,
                100.0 * Ms(phase.program.server.onCpu) / (1000.0 * phase.wallSeconds),
                static_cast<double>(phase.program.server.runs) / phase.wallSeconds);
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int seconds = SecondsOfEachPhase();

    // SDR-1000 mode, the CAT port on COM2 and the synthesizer on COM1, both pseudo-terminals; the
    // server on loopback at a port the system picks.
    ShownWindow rig(kServed);
    if (!rig.exposed) {
        std::fprintf(stderr, "the window did not start up\n");
        return 1;
    }
    const QString address = rig.form->RigctlServerAddress();
    const int colon = static_cast<int>(address.lastIndexOf(QLatin1Char(':')));
    const int port = colon > 0 ? address.mid(colon + 1).toInt() : 0;
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "the rigctl server is not listening (address \"%s\")\n",
                     qPrintable(address));
        return 1;
    }
    RadioPeer radio(rig.ports.cat);
    radio.SetRecord(IfAnswer(kFrequency, '0'));
    QTest::mouseClick(rig.form->Start, Qt::LeftButton);
    // Past the first words and the first layout of the displays.
    QTest::qWait(2000);
    // No box is expected; the watcher's looks are the fixture's, not the program's.
    rig.watcher.Stop();
    if (rig.Words().empty()) {
        std::fprintf(stderr, "no word reached the synthesizer port\n");
        return 1;
    }

    const Phase alone = RunPhase(rig, radio, seconds);
    if (!alone.program.serverSeen) {
        std::fprintf(stderr, "no thread named varnok-rigctl: the server's thread is not found\n");
        rig.Close();
        return 1;
    }

    FloorServer floor;
    if (!floor.Start()) {
        std::fprintf(stderr, "the floor's server did not listen\n");
        rig.Close();
        return 1;
    }
    std::atomic<bool> measuring{false};
    std::vector<std::unique_ptr<PollingClient>> clients;
    std::vector<std::unique_ptr<PollingClient>> floorClients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<PollingClient>(static_cast<std::uint16_t>(port),
                                                          kClientPeriod * i / kClients, measuring));
        clients.back()->Start();
        floorClients.push_back(std::make_unique<PollingClient>(
            floor.Port(), kClientPeriod * (2 * i + 1) / (2 * kClients), measuring));
        floorClients.back()->Start();
    }
    // Connected and past their first questions before the count starts.
    QTest::qWait(1000);
    measuring = true;
    const Phase polled = RunPhase(rig, radio, seconds);
    measuring = false;
    for (auto& client : clients) {
        client->Stop();
    }
    for (auto& client : floorClients) {
        client->Stop();
    }

    const std::vector<double> latencies = Sorted(clients);
    int wrong = 0;
    int connected = 0;
    std::string firstWrong;
    for (const auto& client : clients) {
        wrong += client->Wrong();
        connected += client->Connected() ? 1 : 0;
        if (firstWrong.empty()) {
            firstWrong = client->FirstWrong();
        }
    }

    std::printf("rigctl server at %s, the window following one frequency, %d s a phase\n",
                qPrintable(address), seconds);
    PrintPhase("no client", alone);
    PrintPhase("8 clients", polled);
    std::printf("clients: %d of %d connected, %zu answers timed (%.1f a second each), %d wrong "
                "or missing%s%s\n",
                connected, kClients, latencies.size(),
                static_cast<double>(latencies.size()) / polled.wallSeconds / kClients, wrong,
                firstWrong.empty() ? "" : ", the first: ", firstWrong.c_str());
    if (latencies.empty()) {
        std::fprintf(stderr, "no `f` was answered\n");
        rig.Close();
        return 1;
    }
    PrintLatencies("`f` answered, write to the answer's end", latencies);
    PrintLatencies("the floor: a bare server's answer, same seconds", Sorted(floorClients));
    rig.Close();
    return 0;
}
