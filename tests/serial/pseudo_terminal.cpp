// The master side of a test pseudo-terminal. Only the far end lives here; the program's side is
// the real serial layer.
#include "pseudo_terminal.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace varnok::serial::testing {

PseudoTerminal::PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        return;
    }
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        HangUp();
        return;
    }
    if (const char* name = ::ptsname(master_); name != nullptr) {
        slavePath_ = name;
    }
}

PseudoTerminal::~PseudoTerminal() {
    HangUp();
}

void PseudoTerminal::HangUp() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

bool PseudoTerminal::Send(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string PseudoTerminal::Receive(std::size_t count, std::chrono::milliseconds within) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + within;
    std::string bytes;
    while (bytes.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        pollfd watched{master_, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char chunk[256];
        const std::size_t wanted = std::min(sizeof chunk, count - bytes.size());
        const ssize_t n = ::read(master_, chunk, wanted);
        if (n <= 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

ScriptedPeer::ScriptedPeer(const PseudoTerminal& terminal, std::vector<PeerStep> script)
    : thread_([&terminal, script = std::move(script)] {
          for (const auto& step : script) {
              std::this_thread::sleep_for(step.after);
              terminal.Send(step.bytes);
          }
      }) {}

bool ConfigureAsCatPort(SerialPort& port) {
    LineSettings settings;
    if (!port.GetCommState(settings)) {
        return false;
    }
    settings.BaudRate = 57600;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = TWOSTOPBITS;
    PortTimeouts timeouts;
    timeouts.ReadIntervalTimeout = 4;
    timeouts.ReadTotalTimeoutConstant = 500;
    timeouts.WriteTotalTimeoutConstant = 5000;
    return port.SetCommState(settings) && port.SetCommTimeouts(timeouts);
}

std::unique_ptr<SerialPort> OpenCatPort(const PseudoTerminal& terminal) {
    OpenResult opened = OpenSerialPort(terminal.SlavePath(), {});
    if (!opened.port || !ConfigureAsCatPort(*opened.port)) {
        return nullptr;
    }
    return std::move(opened.port);
}

} // namespace varnok::serial::testing
