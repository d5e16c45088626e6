// The master side of a test pseudo-terminal. Only the far end lives here; the program's side is
// the real serial layer.
#include "pseudo_terminal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace varnok::testing {

PseudoTerminal::PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        return;
    }
    // The slave cannot be opened until the master has been granted and unlocked, so a failure here
    // gives up the whole terminal.
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        ::close(master_);
        master_ = -1;
        return;
    }
    // Without a name the master stays open for the destructor to close, but the empty path makes
    // IsOpen false.
    if (const char* name = ::ptsname(master_); name != nullptr) {
        slavePath_ = name;
    }
}

PseudoTerminal::~PseudoTerminal() {
    if (!link_.empty()) {
        ::unlink(link_.c_str());
    }
    if (keeper_ >= 0) {
        ::close(keeper_);
    }
    if (master_ >= 0) {
        ::close(master_);
    }
}

bool PseudoTerminal::KeepSlaveOpen() {
    // A second call keeps the descriptor already held and reports success again.
    if (keeper_ < 0 && IsOpen()) {
        keeper_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    }
    return keeper_ >= 0;
}

bool PseudoTerminal::LinkAs(const std::string& path) {
    // One link per terminal, as link_ remembers a single path. symlink fails on a path that
    // exists, so the destructor's unlink is armed only for a link made here.
    if (!IsOpen() || !link_.empty() || ::symlink(slavePath_.c_str(), path.c_str()) != 0) {
        return false;
    }
    link_ = path;
    return true;
}

void PseudoTerminal::HangUp() {
    // The exchange lets only the first call replace the master. It also sets the flag before the
    // descriptor changes.
    if (master_ < 0 || hungUp_.exchange(true)) {
        return;
    }
    // The master's number is pointed at /dev/null rather than closed, so that a peer thread still
    // polling it never meets a number the system has meanwhile given to another file. Replacing
    // the master closes it all the same, and the slave hangs up.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup3(null, master_, O_CLOEXEC);
        ::close(null);
    }
}

bool PseudoTerminal::Send(std::string_view bytes) const {
    // After a hang-up the master's number leads to /dev/null, which would accept the bytes; the
    // flag is what makes the write fail.
    if (hungUp_) {
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        // A write may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string PseudoTerminal::Receive(std::size_t count, std::chrono::milliseconds within) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + within;
    std::string bytes;
    while (bytes.size() < count) {
        // The cast drops fractions, so less than one millisecond left counts as none and ends the
        // wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        pollfd watched{master_, POLLIN, 0};
        // A time-out or an interrupted poll goes back to the top, where the clock decides whether
        // to go on.
        if (::poll(&watched, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char chunk[256];
        // Never asks for more than is still missing, so surplus bytes stay in the terminal for the
        // next Receive or Drain.
        const std::size_t wanted = std::min(sizeof chunk, count - bytes.size());
        const ssize_t n = ::read(master_, chunk, wanted);
        if (n <= 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string PseudoTerminal::Drain() const {
    std::string bytes;
    for (;;) {
        pollfd watched{master_, POLLIN, 0};
        // A hang-up alone also wakes poll, so POLLIN is checked before reading.
        if (::poll(&watched, 1, 0) <= 0 || (watched.revents & POLLIN) == 0) {
            break;
        }
        char chunk[256];
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

bool PseudoTerminal::WaitUnread(std::size_t count, std::chrono::milliseconds within) const {
    const int slave = ::open(slavePath_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + within;
    bool arrived = false;
    for (;;) {
        int unread = 0;
        arrived =
            ::ioctl(slave, FIONREAD, &unread) == 0 && static_cast<std::size_t>(unread) >= count;
        // The count is taken before the clock is looked at, so even a zero time-out gets one look.
        if (arrived || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(slave);
    return arrived;
}

// The thread owns the script but only refers to the terminal, which must outlive this object. It
// takes no stop token, so destruction waits until the remaining steps have been played.
ScriptedPeer::ScriptedPeer(const PseudoTerminal& terminal, std::vector<PeerStep> script)
    : thread_([&terminal, script = std::move(script)] {
          for (const auto& step : script) {
              std::this_thread::sleep_for(step.after);
              terminal.Send(step.bytes);
          }
      }) {}

} // namespace varnok::testing
