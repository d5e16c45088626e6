// The self-pipe behind ShutdownSignals: the handler only writes the signal's number into a
// pipe; the event loop reads it there and emits the Qt signal.
#include "app/program/shutdown_signals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace varnok {

#ifdef Q_OS_UNIX
namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
// Read end, write end. The handler may run at any moment, so it sees only this.
int pipeEnds[2] = {-1, -1};
struct sigaction previous[kSignals.size()];
bool taken[kSignals.size()] = {};

extern "C" void OnShutdownSignal(int signalNumber) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeEnds[0] = pipeEnds[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ShutdownSignals::Drain);
    struct sigaction action {};
    action.sa_handler = OnShutdownSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        // A signal the program was started with ignored stays ignored: that is how nohup keeps a
        // program alive after its terminal closes, and how a shell keeps Ctrl+C from reaching a
        // background job.
        ::sigaction(kSignals[i], nullptr, &previous[i]);
        taken[i] = previous[i].sa_handler != SIG_IGN;
        if (taken[i]) {
            ::sigaction(kSignals[i], &action, nullptr);
        }
    }
}

ShutdownSignals::~ShutdownSignals() {
    if (pipeEnds[0] < 0) {
        return;
    }
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (taken[i]) {
            ::sigaction(kSignals[i], &previous[i], nullptr);
        }
    }
    delete notifier_;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void ShutdownSignals::Drain() {
    unsigned char byte = 0;
    while (::read(pipeEnds[0], &byte, 1) == 1) {
        emit Requested(byte);
    }
}

#else

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {}
ShutdownSignals::~ShutdownSignals() = default;
void ShutdownSignals::Drain() {}

#endif

} // namespace varnok
