// POSIX backend of the serial port: exclusive opening of terminal devices, looked at before they
// are opened and given back with their settings as found; termios line settings, reads and writes
// timed with poll() on a monotonic clock, modem lines and break through ioctl.
// What each operation means is fixed in serial_port.h; name resolution is left to serial_port.cpp.
#include "serial/serial_port_platform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace varnok::serial::platform {

namespace {

using Clock = std::chrono::steady_clock;

static_assert(sizeof(termios) <= kPlatformStateBytes, "termios must fit in LineSettings");

struct BaudRateSpeed {
    std::uint32_t rate;
    speed_t speed;
};

constexpr BaudRateSpeed kBaudRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},
#ifdef B4000000
    {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},
    {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
    {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
#endif
};

std::optional<speed_t> SpeedOfRate(std::uint32_t rate) {
    for (const auto& entry : kBaudRates) {
        if (entry.rate == rate) {
            return entry.speed;
        }
    }
    return std::nullopt;
}

// 0 for a speed this table does not know (B0, or a custom divisor).
std::uint32_t RateOfSpeed(speed_t speed) {
    for (const auto& entry : kBaudRates) {
        if (entry.speed == speed) {
            return entry.rate;
        }
    }
    return 0;
}

constexpr tcflag_t Flags(long flags) {
    return static_cast<tcflag_t>(flags);
}

std::optional<tcflag_t> CharacterSizeOf(std::uint8_t byteSize) {
    switch (byteSize) {
    case 5:
        return Flags(CS5);
    case 6:
        return Flags(CS6);
    case 7:
        return Flags(CS7);
    case 8:
        return Flags(CS8);
    default:
        return std::nullopt;
    }
}

std::uint8_t ByteSizeOf(tcflag_t cflag) {
    switch (cflag & Flags(CSIZE)) {
    case Flags(CS5):
        return 5;
    case Flags(CS6):
        return 6;
    case Flags(CS7):
        return 7;
    default:
        return 8;
    }
}

#ifdef CMSPAR
constexpr tcflag_t kParityFlags = Flags(PARENB | PARODD | CMSPAR);
#else
constexpr tcflag_t kParityFlags = Flags(PARENB | PARODD);
#endif

std::optional<tcflag_t> ParityFlagsOf(std::uint8_t parity) {
    switch (parity) {
    case NOPARITY:
        return tcflag_t{0};
    case ODDPARITY:
        return Flags(PARENB | PARODD);
    case EVENPARITY:
        return Flags(PARENB);
#ifdef CMSPAR
    case MARKPARITY:
        return Flags(PARENB | CMSPAR | PARODD);
    case SPACEPARITY:
        return Flags(PARENB | CMSPAR);
#endif
    default:
        return std::nullopt;
    }
}

std::uint8_t ParityOf(tcflag_t cflag) {
    if ((cflag & Flags(PARENB)) == 0) {
        return NOPARITY;
    }
    const bool odd = (cflag & Flags(PARODD)) != 0;
#ifdef CMSPAR
    if ((cflag & Flags(CMSPAR)) != 0) {
        return odd ? MARKPARITY : SPACEPARITY;
    }
#endif
    return odd ? ODDPARITY : EVENPARITY;
}

// CSTOPB means one and a half stop bits with five data bits and two otherwise, as the Windows
// codes do; the other pairings are refused as Windows refuses them.
std::optional<bool> TwoStopBitsFlagOf(std::uint8_t stopBits, std::uint8_t byteSize) {
    switch (stopBits) {
    case ONESTOPBIT:
        return false;
    case ONE5STOPBITS:
        return byteSize == 5 ? std::optional<bool>(true) : std::nullopt;
    case TWOSTOPBITS:
        return byteSize == 5 ? std::nullopt : std::optional<bool>(true);
    default:
        return std::nullopt;
    }
}

std::uint8_t StopBitsOf(tcflag_t cflag) {
    if ((cflag & Flags(CSTOPB)) == 0) {
        return ONESTOPBIT;
    }
    return ByteSizeOf(cflag) == 5 ? ONE5STOPBITS : TWOSTOPBITS;
}

// The binary mode of a Windows port: every byte passes both ways as it is, nothing is echoed or
// edited, no byte or modem line stops the flow, and a missing carrier neither blocks nor hangs up.
void MakeRaw(termios& t) {
    t.c_iflag &=
        ~Flags(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~Flags(OPOST);
    t.c_lflag &= ~Flags(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
#ifdef CRTSCTS
    t.c_cflag &= ~Flags(CRTSCTS);
#endif
    t.c_cflag |= Flags(CREAD | CLOCAL);
    // Reads are paced by poll(); VMIN 1 makes an empty non-blocking read say EAGAIN, not 0.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

// Limits are worked out in 64 bits and capped here, so no multiplier and count can overflow the
// clock; the cap is some 35 years.
constexpr std::uint64_t kLongestWaitMs = std::uint64_t{1} << 40;

Clock::time_point After(Clock::time_point start, std::uint64_t ms) {
    return start +
           std::chrono::milliseconds(static_cast<std::int64_t>(std::min(ms, kLongestWaitMs)));
}

// Multiplier × count + constant; nullopt when both are zero, which leaves the total out.
std::optional<Clock::time_point> TotalDeadline(Clock::time_point start, std::uint32_t multiplier,
                                               std::size_t count, std::uint32_t constant) {
    if (multiplier == 0 && constant == 0) {
        return std::nullopt;
    }
    std::uint64_t ms = kLongestWaitMs;
    const std::uint64_t wide = count;
    if (multiplier == 0 || wide <= kLongestWaitMs / multiplier) {
        ms = wide * multiplier + constant;
    }
    return After(start, ms);
}

struct ReadLimits {
    std::optional<Clock::time_point> total;
    std::optional<Clock::duration> interval; // counted from the last byte received
};

ReadLimits ReadLimitsOf(const PortTimeouts& t, Clock::time_point start, std::size_t count) {
    if (t.ReadIntervalTimeout == kMaxTimeout && t.ReadTotalTimeoutMultiplier == 0 &&
        t.ReadTotalTimeoutConstant == 0) {
        // Whatever is already there, at once.
        return {start, std::nullopt};
    }
    if (t.ReadIntervalTimeout == kMaxTimeout && t.ReadTotalTimeoutMultiplier == kMaxTimeout &&
        t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != kMaxTimeout) {
        // Wait up to the constant for a first byte, then take what is there and return.
        return {After(start, t.ReadTotalTimeoutConstant), Clock::duration::zero()};
    }
    ReadLimits limits{
        TotalDeadline(start, t.ReadTotalTimeoutMultiplier, count, t.ReadTotalTimeoutConstant),
        std::nullopt};
    if (t.ReadIntervalTimeout != 0) {
        limits.interval = std::chrono::milliseconds(t.ReadIntervalTimeout);
    }
    return limits;
}

std::optional<Clock::time_point> Earliest(std::optional<Clock::time_point> a,
                                          std::optional<Clock::time_point> b) {
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return std::min(*a, *b);
}

enum class Wait { Ready, HungUp, TimedOut, Failed };

// Waits until the descriptor is ready for `events` or the deadline (none: no limit) has come.
Wait WaitFor(int fd, short events, std::optional<Clock::time_point> deadline, int& error) {
    for (;;) {
        int timeoutMs = -1;
        if (deadline) {
            const auto now = Clock::now();
            if (now >= *deadline) {
                return Wait::TimedOut;
            }
            // Rounded up, so that the wait never ends just short of the deadline and spins.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
            timeoutMs = static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
        }
        pollfd watched{fd, events, 0};
        const int ready = ::poll(&watched, 1, timeoutMs);
        if (ready > 0) {
            const bool hungUp = (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            return hungUp ? Wait::HungUp : Wait::Ready;
        }
        if (ready < 0 && errno != EINTR) {
            error = errno;
            return Wait::Failed;
        }
    }
}

bool NothingWaiting(ssize_t n) {
    return n == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
}

struct Refusal {
    int error;
    std::string cause;
};

// What a node that is neither a character device nor a folder is, for the log.
const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISREG(mode)) {
        return "a regular file";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "no device";
}

// Terminals that are never a serial port: /dev/tty is the terminal of whoever opens it,
// /dev/console the system's, and /dev/ptmx makes a new pseudo-terminal pair.
struct RefusedDevice {
    const char* path;
    const char* cause;
};
constexpr RefusedDevice kRefusedDevices[] = {
    {"/dev/tty", "the terminal of whoever opens it (/dev/tty), not a serial port"},
    {"/dev/console", "the system console (/dev/console), not a serial port"},
    {"/dev/ptmx", "the pseudo-terminal multiplexer (/dev/ptmx), not a serial port"},
};

// Why a node may not be opened as a port, from what stat tells of it; nullopt when it may. The
// refused devices are told by their numbers, which a link or a node of another name shares.
std::optional<Refusal> RefusalOf(const struct stat& node) {
    if (S_ISDIR(node.st_mode)) {
        return Refusal{EISDIR, "a folder, not a serial port"};
    }
    if (!S_ISCHR(node.st_mode)) {
        return Refusal{ENOTTY, std::string("not a serial port but ") + KindOf(node.st_mode)};
    }
    for (const RefusedDevice& refused : kRefusedDevices) {
        struct stat device {};
        if (::stat(refused.path, &device) == 0 && S_ISCHR(device.st_mode) &&
            device.st_rdev == node.st_rdev) {
            return Refusal{ENOTTY, refused.cause};
        }
    }
    return std::nullopt;
}

class PosixSerialPort final : public SerialPort {
public:
    PosixSerialPort(int fd, const termios& before) : fd_(fd), before_(before) {}

    ~PosixSerialPort() override {
        // The port is left as it was found, as other programs and the next user expect to find
        // it; at once, since a drain could wait for ever on a line held by flow control.
        ::tcsetattr(fd_, TCSANOW, &before_);
        // Lifts the exclusive mark, which would otherwise outlive us on a device that stays open
        // elsewhere (a pseudo-terminal's master) and lock out the next opening.
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }

    bool GetCommState(LineSettings& s) override {
        termios t{};
        if (::tcgetattr(fd_, &t) != 0) {
            return Fail(errno);
        }
        s.BaudRate = RateOfSpeed(::cfgetospeed(&t));
        s.ByteSize = ByteSizeOf(t.c_cflag);
        s.Parity = ParityOf(t.c_cflag);
        s.StopBits = StopBitsOf(t.c_cflag);
        s.HasPlatformState = true;
        std::memcpy(s.PlatformState.data(), &t, sizeof t);
        return true;
    }

    bool SetCommState(const LineSettings& s) override {
        const auto speed = SpeedOfRate(s.BaudRate);
        const auto size = CharacterSizeOf(s.ByteSize);
        const auto parity = ParityFlagsOf(s.Parity);
        const auto twoStopBits = TwoStopBitsFlagOf(s.StopBits, s.ByteSize);
        if (!speed || !size || !parity || !twoStopBits) {
            return Fail(EINVAL);
        }
        termios before{};
        if (::tcgetattr(fd_, &before) != 0) {
            return Fail(errno);
        }
        termios t = before;
        if (s.HasPlatformState) {
            std::memcpy(&t, s.PlatformState.data(), sizeof t);
        }
        MakeRaw(t);
        t.c_cflag &= ~(Flags(CSIZE | CSTOPB) | kParityFlags);
        t.c_cflag |= *size | *parity | (*twoStopBits ? Flags(CSTOPB) : tcflag_t{0});
        if (::cfsetispeed(&t, *speed) != 0 || ::cfsetospeed(&t, *speed) != 0) {
            return Fail(errno);
        }
        if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
            return Fail(errno);
        }
        // tcsetattr reports success when any part of the change took, so look at what did; a
        // device that cannot take the framing asked for is put back as it was.
        termios applied{};
        if (::tcgetattr(fd_, &applied) != 0) {
            return Fail(errno);
        }
        const tcflag_t framing = Flags(CSIZE | CSTOPB) | kParityFlags;
        if (::cfgetospeed(&applied) != *speed ||
            (applied.c_cflag & framing) != (t.c_cflag & framing)) {
            ::tcsetattr(fd_, TCSANOW, &before);
            return Fail(EINVAL);
        }
        return true;
    }

    bool GetCommTimeouts(PortTimeouts& t) override {
        t = timeouts_;
        return true;
    }

    bool SetCommTimeouts(const PortTimeouts& t) override {
        timeouts_ = t;
        return true;
    }

    bool WriteFile(const void* data, std::size_t count, std::size_t& written) override {
        written = 0;
        if (count == 0) {
            return true;
        }
        if (data == nullptr) {
            return Fail(EFAULT);
        }
        const auto* bytes = static_cast<const unsigned char*>(data);
        const auto total = TotalDeadline(Clock::now(), timeouts_.WriteTotalTimeoutMultiplier, count,
                                         timeouts_.WriteTotalTimeoutConstant);
        while (written < count) {
            const ssize_t n = ::write(fd_, bytes + written, count - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (!NothingWaiting(n)) {
                return Fail(errno);
            }
            int error = 0;
            switch (WaitFor(fd_, POLLOUT, total, error)) {
            case Wait::Ready:
                break;
            case Wait::HungUp:
                return Fail(EIO);
            case Wait::TimedOut:
                return Fail(ETIMEDOUT);
            case Wait::Failed:
                return Fail(error);
            }
        }
        return true;
    }

    bool ReadFile(void* buffer, std::size_t count, std::size_t& received) override {
        received = 0;
        if (count == 0) {
            return true;
        }
        if (buffer == nullptr) {
            return Fail(EFAULT);
        }
        auto* bytes = static_cast<unsigned char*>(buffer);
        const ReadLimits limits = ReadLimitsOf(timeouts_, Clock::now(), count);
        std::optional<Clock::time_point> intervalDeadline;
        bool hungUp = false;
        while (received < count) {
            const ssize_t n = ::read(fd_, bytes + received, count - received);
            if (n > 0) {
                received += static_cast<std::size_t>(n);
                if (limits.interval) {
                    intervalDeadline = Clock::now() + *limits.interval;
                }
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (!NothingWaiting(n)) {
                return Fail(errno);
            }
            // A hung-up line reads as empty for ever; waiting on would spin until the total.
            if (hungUp) {
                return Fail(EIO);
            }
            int error = 0;
            switch (WaitFor(fd_, POLLIN, Earliest(limits.total, intervalDeadline), error)) {
            case Wait::Ready:
                break;
            case Wait::HungUp:
                hungUp = true;
                break;
            case Wait::TimedOut:
                return true;
            case Wait::Failed:
                return Fail(error);
            }
        }
        return true;
    }

    bool PurgeComm() override { return Succeeded(::tcflush(fd_, TCIFLUSH)); }

    bool EscapeCommFunction(LineFunction f) override {
        switch (f) {
        case LineFunction::SETRTS:
            return ChangeModemLine(true, TIOCM_RTS);
        case LineFunction::CLRRTS:
            return ChangeModemLine(false, TIOCM_RTS);
        case LineFunction::SETDTR:
            return ChangeModemLine(true, TIOCM_DTR);
        case LineFunction::CLRDTR:
            return ChangeModemLine(false, TIOCM_DTR);
        }
        return Fail(EINVAL);
    }

    bool SetCommBreak() override { return Succeeded(::ioctl(fd_, TIOCSBRK)); }

    bool ClearCommBreak() override { return Succeeded(::ioctl(fd_, TIOCCBRK)); }

    int GetLastError() const override { return lastError_; }

private:
    bool Fail(int error) {
        lastError_ = error;
        return false;
    }

    bool Succeeded(int result) { return result == 0 || Fail(errno); }

    bool ChangeModemLine(bool raise, int line) {
        int bits = line;
        return Succeeded(raise ? ::ioctl(fd_, TIOCMBIS, &bits) : ::ioctl(fd_, TIOCMBIC, &bits));
    }

    int fd_;
    termios before_;
    PortTimeouts timeouts_{};
    int lastError_ = 0;
};

} // namespace

} // namespace varnok::serial::platform

namespace varnok::serial {

// EIO: the line was hung up (a pseudo-terminal's far end closed, a USB adapter being removed);
// ENXIO and ENODEV: the device behind the descriptor no longer exists. ENOTTY and EINVAL only
// say the device has no such function (a pseudo-terminal has no modem lines).
bool IsDeviceGone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

// ENOENT: no such node (an adapter unplugged, its udev link gone); the others: a node whose
// device is gone or going.
bool IsDeviceAbsent(int error) {
    return error == ENOENT || IsDeviceGone(error);
}

} // namespace varnok::serial

namespace varnok::serial::platform {

OpenResult OpenDevice(const std::string& devicePath) {
    // Looked at before it is opened: opening a FIFO or a file read-write is already a change to
    // it, and /dev/ptmx makes a new pseudo-terminal at the opening itself.
    struct stat looked {};
    if (::stat(devicePath.c_str(), &looked) != 0) {
        return OpenResult{nullptr, errno};
    }
    if (auto refusal = RefusalOf(looked)) {
        return OpenResult{nullptr, refusal->error, std::move(refusal->cause)};
    }
    // O_NONBLOCK so that no modem line can hold the opening waiting for carrier; reads and writes
    // are paced by poll() anyway. Never O_CREAT or O_TRUNC: the path must already exist, and a
    // path that turns out not to be a port is closed untouched.
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return OpenResult{nullptr, errno};
    }
    const auto refuse = [fd](int error, std::string cause = {}) {
        ::close(fd);
        return OpenResult{nullptr, error, std::move(cause)};
    };
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return refuse(errno);
    }
    // The name can be pointed elsewhere between the look and the opening; the same node has the
    // same type, so what was looked at holds for what is open.
    if (status.st_dev != looked.st_dev || status.st_ino != looked.st_ino ||
        status.st_rdev != looked.st_rdev) {
        return refuse(EAGAIN, "the name led to another node at the opening than when looked at");
    }
    if (::isatty(fd) == 0) {
        return refuse(ENOTTY, "not a serial port but a character device that is no terminal");
    }
    // O_NOCTTY keeps a terminal from becoming ours, but the one we have may be named by its own
    // path (/dev/pts/3): its settings are its shell's, and changing them from the background
    // stops the program with SIGTTOU.
    const pid_t session = ::tcgetsid(fd);
    if (session != -1 && session == ::getsid(0)) {
        return refuse(EBUSY, "the program's own terminal, which its shell uses");
    }
    // TIOCEXCL keeps other programs out but not root; the advisory lock also stops a second
    // opening by root, or by a program that checks the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return refuse(errno);
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        return refuse(errno);
    }
    termios before{};
    if (::tcgetattr(fd, &before) != 0) {
        return refuse(errno);
    }
    return OpenResult{std::make_unique<PosixSerialPort>(fd, before), 0};
}

} // namespace varnok::serial::platform
