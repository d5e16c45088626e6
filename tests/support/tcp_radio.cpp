// The scripted radio's TCP transport and the rigctl side of its script; rigctld and rigctl as
// child processes. Loopback only.
#include "tcp_radio.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Plays the far end of a rig-control connection on loopback, by script or with Hamlib's own
// programs. TcpRadioServer's thread polls its sockets, passes what it receives to hear_ and sends
// back the returned steps after their pauses; RigctlScript::Hear can serve as that function. Tests
// change settings from their own thread under each object's mutex, and have connections closed by
// leaving a command, waking the thread through a pipe and waiting for its count of finished
// commands. Child processes are started through Spawn, and whoever calls it must reap them.
extern char** environ;

namespace varnok::testing {

void RigctlScript::SetFrequencyLine(std::string line) {
    const std::lock_guard lock(mutex_);
    frequencyLine_ = std::move(line);
}

void RigctlScript::SetTransmitLine(std::string line) {
    const std::lock_guard lock(mutex_);
    transmitLine_ = std::move(line);
}

void RigctlScript::SetModeLines(std::string lines) {
    const std::lock_guard lock(mutex_);
    modeLines_ = std::move(lines);
}

void RigctlScript::SetSetAnswer(std::string line) {
    const std::lock_guard lock(mutex_);
    setAnswer_ = std::move(line);
}

std::vector<std::string> RigctlScript::Sets() const {
    const std::lock_guard lock(mutex_);
    return sets_;
}

void RigctlScript::SetShape(AnswerShape shape) {
    const std::lock_guard lock(mutex_);
    shape_ = std::move(shape);
}

void RigctlScript::HoldNextFrequency(std::chrono::milliseconds delay) {
    const std::lock_guard lock(mutex_);
    hold_ = delay;
}

// Takes bytes as they come and answers the whole lines among them. The answers are gathered in one
// string and shaped together, so by default "f\nt\n" gives the single text "14200000\n0\n" to
// ShapeAnswer. Only a held "f" splits that text.
std::vector<PeerStep> RigctlScript::Hear(std::string_view bytes) {
    const std::lock_guard lock(mutex_);
    heard_.append(bytes);
    std::vector<PeerStep> steps;
    std::string answer;
    for (std::size_t end; (end = heard_.find('\n')) != std::string::npos;) {
        const std::string command = heard_.substr(0, end);
        heard_.erase(0, end + 1);
        if (command == "f" && hold_) {
            // What came before goes first; the held answer, then everything after it, waits.
            ++queries_;
            for (PeerStep& step : ShapeAnswer(std::move(answer), shape_)) {
                steps.push_back(std::move(step));
            }
            // The string was moved from above, so it is emptied before later commands add to it.
            answer.clear();
            // This step skips the shaping and carries the delay itself. With a hold of 300 ms,
            // "t\nf\nt\n" gives "0\n", then 300 ms later "14200000\n", then "0\n". With an empty
            // frequency line the step sends nothing, but its delay still passes.
            steps.push_back({*hold_, frequencyLine_.empty() ? "" : frequencyLine_ + "\n"});
            hold_.reset();
        } else if (command == "f") {
            ++queries_;
            answer += frequencyLine_.empty() ? "" : frequencyLine_ + "\n";
        } else if (command == "t") {
            answer += transmitLine_.empty() ? "" : transmitLine_ + "\n";
        } else if (command == "m") {
            ++modeQueries_;
            answer += modeLines_.empty() ? "" : modeLines_ + "\n";
        } else if (command.starts_with("F ") || command.starts_with("M ") ||
                   command.starts_with("T ")) {
            sets_.push_back(command);
            answer += setAnswer_.empty() ? "" : setAnswer_ + "\n";
        } else {
            answer += "RPRT -4\n"; // Hamlib's "not implemented"
        }
    }
    // A command still unfinished is worth keeping only while it could be one.
    if (heard_.size() > 16) {
        // Up to 16 characters wait for the next call, so "F 142000" can still be completed. A
        // longer rest is dropped, and what follows up to the next "\n" counts as a command of its
        // own.
        heard_.clear();
    }
    for (PeerStep& step : ShapeAnswer(std::move(answer), shape_)) {
        steps.push_back(std::move(step));
    }
    return steps;
}

long long RigctlScript::Queries() const {
    const std::lock_guard lock(mutex_);
    return queries_;
}

long long RigctlScript::ModeQueries() const {
    const std::lock_guard lock(mutex_);
    return modeQueries_;
}

namespace {

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Binding to port 0 leaves the choice to the system, so the number has to be read back from the
// socket. 0 means it could not be read.
std::uint16_t BoundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

// A listening socket on 127.0.0.1 at a port of the system's choosing; -1 on failure.
int Listen(int backlog) {
    // Close-on-exec keeps the socket out of the rigctld and rigctl children, which could otherwise
    // hold the port open after it is closed here.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const sockaddr_in address = Loopback(0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends everything unless the peer is gone or the server is stopping; never raises SIGPIPE.
void SendAll(int fd, std::string_view bytes, const std::stop_token& stop) {
    while (!bytes.empty() && !stop.stop_requested()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            // send may take only part of the bytes; the loop goes on with the rest.
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            // The accepted sockets are non-blocking, so a full send buffer ends up here. Waiting
            // at most 20 ms at a time lets a stop request through even when the peer never reads.
            pollfd watched{fd, POLLOUT, 0};
            (void)::poll(&watched, 1, 20);
            continue;
        }
        return;
    }
}

} // namespace

// The thread starts last, since Serve reads the listener and the pipe without a lock. A failed
// listener stays -1, which poll ignores, and gives port 0.
TcpRadioServer::TcpRadioServer(Hearer hear) : hear_(std::move(hear)) {
    listener_ = Listen(16);
    port_ = listener_ >= 0 ? BoundPort(listener_) : 0;
    // Non-blocking, so that the loop in Serve that drains the pipe ends when it is empty instead
    // of hanging there.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_[0] = wake_[1] = -1;
    }
    thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
}

// The byte in the pipe ends the thread's poll early. The join has to come before the closes,
// because the thread uses these descriptors; after it, clients_ can be read without the lock.
TcpRadioServer::~TcpRadioServer() {
    thread_.request_stop();
    if (wake_[1] >= 0) {
        (void)::write(wake_[1], "x", 1);
    }
    thread_.join();
    for (const int fd : clients_) {
        ::close(fd);
    }
    for (const int fd : {listener_, wake_[0], wake_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

std::string TcpRadioServer::Address(std::string_view scheme) const {
    return std::string(scheme) + "127.0.0.1:" + std::to_string(port_);
}

void TcpRadioServer::SetGreeting(std::string greeting) {
    const std::lock_guard lock(mutex_);
    greeting_ = std::move(greeting);
}

void TcpRadioServer::SetLateGreeting(std::string greeting) {
    const std::lock_guard lock(mutex_);
    lateGreeting_ = std::move(greeting);
}

void TcpRadioServer::SetIdleLimit(std::chrono::milliseconds limit) {
    const std::lock_guard lock(mutex_);
    idleLimit_ = limit;
}

// Measures from the last bytes heard, or from the accept. With a limit of 200 ms, a connection
// quiet for 199 ms stays and one quiet for 200 ms goes. The descriptor leaves all three
// containers, because the system may give its number to the next connection.
void TcpRadioServer::CloseIdle() {
    if (!idleLimit_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (now - heardAt_[*it] < *idleLimit_) {
            ++it;
            continue;
        }
        heardAt_.erase(*it);
        ungreeted_.erase(*it);
        ::close(*it);
        it = clients_.erase(it);
    }
}

int TcpRadioServer::Open() const {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(clients_.size());
}

// Looks at the counter every 2 ms. The counter is a total since the start and does not fall when
// connections close, so a test waiting for a reconnection asks for one more than before.
bool TcpRadioServer::WaitAccepted(int count, std::chrono::milliseconds within) const {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (accepted_.load() < count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void TcpRadioServer::CloseConnections() {
    RunCommand(Command::Close);
}

void TcpRadioServer::ResetConnections() {
    RunCommand(Command::Reset);
}

// Leaves the closing to the serving thread, which may be using the sockets, and returns once it is
// done. The old count is noted under the lock, and the thread needs that lock to carry out the
// command, so the change cannot be missed; comparing counts also sees through spurious wakeups.
void TcpRadioServer::RunCommand(Command command) {
    std::unique_lock lock(mutex_);
    command_ = command;
    const int done = commandsDone_;
    (void)::write(wake_[1], "x", 1);
    commandDone_.wait(lock, [&] { return commandsDone_ != done; });
}

// Each pass polls, closes idle connections, and then either carries out a command or accepts and
// reads. The mutex is released around the poll, the sends, the pauses and hear_, so tests can
// change settings meanwhile. An answer's pauses run on this thread and hold up the other
// connections and commands.
void TcpRadioServer::Serve(std::stop_token stop) {
    // Sleeps in steps of 1 ms so that a stop request cuts a long pause short; the destructor's
    // join would otherwise wait it out.
    const auto pause = [&](std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    while (!stop.stop_requested()) {
        // Entry 0 is the wake pipe and entry 1 the listener, with clients from 2 on; the checks
        // below rely on these places.
        std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        {
            const std::lock_guard lock(mutex_);
            for (const int fd : clients_) {
                watched.push_back({fd, POLLIN, 0});
            }
        }
        // The timeout also makes the idle check run when there is no traffic.
        const int ready = ::poll(watched.data(), watched.size(), 20);
        {
            const std::lock_guard lock(mutex_);
            CloseIdle();
        }
        if (ready <= 0) {
            continue;
        }
        if (watched[0].revents != 0) {
            char drained[16];
            while (::read(wake_[0], drained, sizeof drained) > 0) {
            }
            const std::lock_guard lock(mutex_);
            if (command_ != Command::None) {
                for (const int fd : clients_) {
                    if (command_ == Command::Reset) {
                        // Lingering with a time of zero makes close drop unsent data and send RST
                        // in place of the orderly FIN.
                        const linger abort{1, 0};
                        (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                    }
                    ::close(fd);
                }
                clients_.clear();
                heardAt_.clear();
                ungreeted_.clear();
                // Marked done under the lock after the closes, so RunCommand returns with the
                // connections already gone.
                command_ = Command::None;
                ++commandsDone_;
                commandDone_.notify_all();
            }
            // watched still lists the descriptors just closed, so the pass ends here. A waiting
            // connection is reported again by the next poll.
            continue;
        }
        if (watched[1].revents != 0) {
            // accept4 does not pass on the listener's flags, so non-blocking is asked for here;
            // SendAll and the recv below depend on it.
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                std::string greeting;
                {
                    const std::lock_guard lock(mutex_);
                    clients_.push_back(fd);
                    heardAt_[fd] = std::chrono::steady_clock::now();
                    ungreeted_.insert(fd);
                    // Copied under the lock and sent without it, so a slow client does not block
                    // the test's calls.
                    greeting = greeting_;
                }
                SendAll(fd, greeting, stop);
                // Counted after the greeting has been sent, so a test that waited for the count
                // knows that step is over.
                ++accepted_;
            }
        }
        // watched was filled before the accept above, so a new connection is first read in the
        // next pass.
        for (std::size_t i = 2; i < watched.size(); ++i) {
            if (watched[i].revents == 0) {
                continue;
            }
            const int fd = watched[i].fd;
            {
                // Closed meanwhile (idle, or by a command): the number may belong to another.
                const std::lock_guard lock(mutex_);
                if (std::find(clients_.begin(), clients_.end(), fd) == clients_.end()) {
                    continue;
                }
            }
            char chunk[4096];
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            // 0 is the peer's orderly close and a negative result a failure such as a reset; both
            // forget the connection.
            if (got <= 0) {
                const std::lock_guard lock(mutex_);
                clients_.erase(std::remove(clients_.begin(), clients_.end(), fd), clients_.end());
                heardAt_.erase(fd);
                ungreeted_.erase(fd);
                ::close(fd);
                continue;
            }
            std::string lateGreeting;
            {
                const std::lock_guard lock(mutex_);
                heardAt_[fd] = std::chrono::steady_clock::now();
                // erase gives 1 only the first time a connection hears something, so the late
                // greeting goes out once. Later the string is empty and SendAll returns at once.
                if (ungreeted_.erase(fd) != 0) {
                    lateGreeting = lateGreeting_;
                }
            }
            SendAll(fd, lateGreeting, stop);
            // A chunk is whatever TCP delivered, perhaps half a line or several lines, so the
            // hearer has to keep unfinished input itself, as RigctlScript does in heard_.
            for (const PeerStep& step :
                 hear_(std::string_view(chunk, static_cast<std::size_t>(got)))) {
                // Only this thread closes clients while it runs, so fd stays the same connection
                // through the pauses.
                pause(step.after);
                SendAll(fd, step.bytes, stop);
            }
        }
    }
}

// Gives 0 when no socket could be made or bound. The port is free again on return, so the number
// is no reservation.
std::uint16_t UnusedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(0);
    std::uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        port = BoundPort(fd);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

StalledListener::StalledListener() {
    // A backlog of 0 asks for the shortest queue, so a few connections fill it.
    listener_ = Listen(0);
    if (listener_ < 0) {
        return;
    }
    port_ = BoundPort(listener_);
    const sockaddr_in address = Loopback(port_);
    // Connections are queued until one is not taken in at once: the queue is then full, and the
    // system drops further requests instead of answering them.
    for (int i = 0; i < 8; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            return;
        }
        // Stored before the connect, so the destructor closes it however the attempt ends.
        fillers_.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            continue;
        }
        pollfd watched{fd, POLLOUT, 0};
        // No event within 200 ms means the connection was not taken in, so the queue is full. Any
        // other result means this attempt is over, and the next filler is tried.
        if (::poll(&watched, 1, 200) == 0) {
            return;
        }
    }
}

StalledListener::~StalledListener() {
    for (const int fd : fillers_) {
        ::close(fd);
    }
    if (listener_ >= 0) {
        ::close(listener_);
    }
}

namespace {

// Runs a program found on PATH with its standard output written to `output` and its errors
// thrown away; -1 when it could not be started. posix_spawn, not fork: a test's threads may run
// meanwhile, and ThreadSanitizer does not follow a fork of a threaded process.
pid_t Spawn(const std::vector<std::string>& argv, const char* output = "/dev/null") {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // posix_spawnp wants char* but does not change the strings. The pointers lead into argv,
        // which outlives the call.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without O_CREAT the output file must already exist, as /dev/null and the file made by
    // mkstemp do.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int status = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number, with 0 for success. The caller has to wait for the
    // child, or it stays a zombie.
    return status == 0 ? pid : -1;
}

bool Accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return connected;
}

} // namespace

RigctldProcess::RigctldProcess(std::vector<std::string> extra) {
    // A port freed a moment ago may be taken by someone else before rigctld binds it: a few tries.
    for (int attempt = 0; attempt < 5 && !ready_; ++attempt) {
        port_ = UnusedLoopbackPort();
        std::vector<std::string> argv{
            "rigctld", "-m", "1", "-T", "127.0.0.1", "-t", std::to_string(port_)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        pid_ = Spawn(argv);
        if (pid_ < 0) {
            failure_ = "rigctld could not be started (is libhamlib-utils installed? "
                       "scripts/install-deps installs it)";
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // Checked before the connection attempt, because another program that took the port
            // would accept it too. The child is reaped here, and -1 keeps the destructor from
            // signalling a process number that may have been reused.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                failure_ = "rigctld exited at once";
                break;
            }
            if (Accepts(port_)) {
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (!ready_ && failure_.empty()) {
        failure_ = "rigctld took no connection within 20 s";
    }
}

// The check matters because kill with -1 would signal every process it may reach. The wait reaps
// rigctld before the object is gone.
RigctldProcess::~RigctldProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        (void)::waitpid(pid_, &status, 0);
    }
}

std::string RigctldProcess::Address() const {
    return "rigctl://127.0.0.1:" + std::to_string(port_);
}

// Waits without a time limit. A rigctl ended by a signal counts as failed, like one with a
// non-zero exit code.
bool RigctldProcess::Rigctl(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"rigctl", "-m", "2", "-r", "127.0.0.1:" + std::to_string(port_)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = Spawn(argv);
    if (pid < 0) {
        return false;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) {
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The output goes to a temporary file, so rigctl cannot stall on a full pipe while nobody reads;
// it is read once the child has ended. When the file or the process cannot be made, Started stays
// false.
RigctlRun RunRigctl(std::uint16_t port, const std::vector<std::string>& arguments,
                    std::chrono::milliseconds limit, const std::function<void()>& whileWaiting) {
    RigctlRun run;
    // mkstemp writes the chosen name over the X's, so this must be a writable array.
    char output[] = "/tmp/varnok-rigctl-XXXXXX";
    const int fd = ::mkstemp(output);
    if (fd < 0) {
        return run;
    }
    std::vector<std::string> argv{"rigctl", "-m", "2", "-r", "127.0.0.1:" + std::to_string(port)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = Spawn(argv, output);
    if (pid >= 0) {
        run.Started = true;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        // 0 means rigctl is still running; once it has ended, this call reaps it and fills in
        // status.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            if (whileWaiting) {
                whileWaiting();
            }
            ::usleep(10'000);
        }
        // A rigctl killed at the limit has a signal status, which gives Finished false and
        // ExitCode -1; what it printed before is still read below.
        run.Finished = WIFEXITED(status);
        run.ExitCode = run.Finished ? WEXITSTATUS(status) : -1;
        char buffer[4096];
        // Spawn opened the file by name with an offset of its own, so fd still stands at the start
        // and reads the whole output.
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
            run.Output.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    ::unlink(output);
    return run;
}

} // namespace varnok::testing
