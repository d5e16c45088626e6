// The scripted radio over TCP on a loopback port, in both network protocols: RigctlScript plays
// a rigctl server (the "f", "t" and "m" commands, and the sets answered as told), RadioScript
// (radio_peer.h) a Kenwood one, and TcpRadioServer carries either from its own thread, with a
// greeting, closes, resets and refusals on demand. Also the real rigctld and rigctl of Hamlib, run
// as child processes.
#pragma once

#include "radio_peer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace varnok::testing {

// A rigctl server's side of the conversation. Thread-safe, like RadioScript. As rigctld, it takes
// one command at a time: the server carrying it hears nothing more while an answer waits.
class RigctlScript {
public:
    // The answer lines to "f" and to "t", without their line ends ("14200000", "0", "RPRT -11",
    // "RPRT -5" for a rig that timed out); an empty line leaves the command unanswered.
    void SetFrequencyLine(std::string line);
    void SetTransmitLine(std::string line);
    // The answer to "m", its lines joined by "\n" without the last line end ("USB\n2400"); by
    // default the "RPRT -4" of a server that does not implement it.
    void SetModeLines(std::string lines);
    // The answer line to the sets "F", "M" and "T", which change nothing the script answers; by
    // default "RPRT -4".
    void SetSetAnswer(std::string line);
    // The set commands heard, without their line ends.
    std::vector<std::string> Sets() const;
    // Shapes the answers to what one write of the program's asks, all lines together.
    void SetShape(AnswerShape shape);
    // The next "f" is answered `delay` late, as by rigctld waiting on a slow rig; the commands
    // after it wait their turn.
    void HoldNextFrequency(std::chrono::milliseconds delay);

    std::vector<PeerStep> Hear(std::string_view bytes);
    long long Queries() const;     // "f" commands heard
    long long ModeQueries() const; // "m" commands heard

private:
    mutable std::mutex mutex_;
    std::string frequencyLine_ = "14200000";
    std::string transmitLine_ = "0";
    std::string modeLines_ = "RPRT -4";
    std::string setAnswer_ = "RPRT -4";
    std::vector<std::string> sets_;
    AnswerShape shape_;
    std::optional<std::chrono::milliseconds> hold_;
    std::string heard_;
    long long queries_ = 0;
    long long modeQueries_ = 0;
};

// Listens on 127.0.0.1 on a port of the system's choosing and serves every connection with the
// script, one at a time in its own thread. An answer's pauses are real time.
class TcpRadioServer {
public:
    using Hearer = std::function<std::vector<PeerStep>(std::string_view)>;

    explicit TcpRadioServer(Hearer hear);
    ~TcpRadioServer();
    TcpRadioServer(const TcpRadioServer&) = delete;
    TcpRadioServer& operator=(const TcpRadioServer&) = delete;

    std::uint16_t Port() const { return port_; }
    // "<scheme>127.0.0.1:<port>", for example "rigctl://127.0.0.1:40123".
    std::string Address(std::string_view scheme) const;

    // Sent to each new connection on accepting it, before anything is heard.
    void SetGreeting(std::string greeting);
    // Sent to each new connection when it first hears something, ahead of the answer: a server
    // slower to greet than the program is to ask.
    void SetLateGreeting(std::string greeting);
    // A connection that has heard nothing for `limit` is closed, as Thetis closes one idle for
    // 30 s. None by default.
    void SetIdleLimit(std::chrono::milliseconds limit);
    int Accepted() const { return accepted_.load(); }
    // Connections open now.
    int Open() const;
    // Waits up to `within` for the number of accepted connections to reach `count`.
    bool WaitAccepted(int count, std::chrono::milliseconds within) const;

    // Closes every open connection (an orderly close, as a server that quits).
    void CloseConnections();
    // Resets every open connection (RST), as a crashed server's system does.
    void ResetConnections();

private:
    enum class Command { None, Close, Reset };
    void Serve(std::stop_token stop);
    void RunCommand(Command command);
    // Closes the connections idle past the limit; with the mutex held.
    void CloseIdle();

    Hearer hear_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<int> accepted_{0};
    mutable std::mutex mutex_;
    std::string greeting_;
    std::string lateGreeting_;
    // Open connections that have not heard anything yet.
    std::set<int> ungreeted_;
    std::optional<std::chrono::milliseconds> idleLimit_;
    std::vector<int> clients_;
    // When each open connection last heard something, or was accepted.
    std::map<int, std::chrono::steady_clock::time_point> heardAt_;
    Command command_ = Command::None;
    int commandsDone_ = 0;
    std::condition_variable commandDone_;
    std::jthread thread_;
};

// A loopback port nothing listens on (bound for a moment by the system's choice, then freed):
// connecting to it is refused.
std::uint16_t UnusedLoopbackPort();

// A listener on 127.0.0.1 whose accept queue is full and never served: a new connection to it
// is never made, as to a host that drops the connection requests.
class StalledListener {
public:
    StalledListener();
    ~StalledListener();
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;
    std::uint16_t Port() const { return port_; }

private:
    int listener_ = -1;
    std::vector<int> fillers_;
    std::uint16_t port_ = 0;
};

// Hamlib's rigctld with the dummy rig on a free loopback port, for the life of the object.
class RigctldProcess {
public:
    // `extra` goes on the command line after "-m 1" (for example {"-P", "RIG"}).
    explicit RigctldProcess(std::vector<std::string> extra = {});
    ~RigctldProcess();
    RigctldProcess(const RigctldProcess&) = delete;
    RigctldProcess& operator=(const RigctldProcess&) = delete;

    // Whether it is up and takes connections; Failure() says why not.
    bool Ready() const { return ready_; }
    const std::string& Failure() const { return failure_; }
    std::uint16_t Port() const { return port_; }
    std::string Address() const;

    // Runs Hamlib's rigctl against it (the NET rigctl model) with these arguments, as an
    // operator tuning the rig would; true when rigctl succeeded.
    bool Rigctl(const std::vector<std::string>& arguments) const;

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    bool ready_ = false;
    std::string failure_;
};

// One run of Hamlib's rigctl (the NET rigctl model) against a server on 127.0.0.1:`port`, killed
// when it has not finished within `limit`. rigctl prints its values and its error reports alike
// on standard output.
struct RigctlRun {
    bool Started = false;
    bool Finished = false; // exited by itself within the limit
    int ExitCode = -1;
    std::string Output;
};
// `whileWaiting`, when given, runs every 10 ms until rigctl ends (a window test's event loop, so
// that what rigctl asks can reach the window).
RigctlRun RunRigctl(std::uint16_t port, const std::vector<std::string>& arguments,
                    std::chrono::milliseconds limit,
                    const std::function<void()>& whileWaiting = {});

} // namespace varnok::testing
