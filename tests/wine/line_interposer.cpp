// Stands in, under LD_PRELOAD, for the modem lines and the break that a pseudo-terminal lacks:
// the modem-line and break requests on a pseudo-terminal's program side are answered here as a
// UART would answer them, and every one is written to the file $VARNOK_LINE_LOG, so that a test
// can read the words wine's serial driver clocked out. Every other call goes to the C library.
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Linux numbers the program sides of pseudo-terminals under these majors.
constexpr unsigned kFirstPtyMajor = 136;
constexpr unsigned kLastPtyMajor = 143;
constexpr std::size_t kTerminalsKept = 64;

struct Lines {
    dev_t device = 0;
    int modem = 0;
    bool brk = false;
};

std::mutex mutex;
std::array<Lines, kTerminalsKept> terminals;
std::size_t terminalCount = 0;
int logFile = -2; // -2: not opened yet; -1: no log wanted or it cannot be opened

using IoctlFunction = int (*)(int, unsigned long, ...);

IoctlFunction RealIoctl() {
    static const auto real = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
    return real;
}

// The pseudo-terminal number of a descriptor on a program side, or -1.
long PtyNumber(int fd, dev_t& device) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
        return -1;
    }
    const unsigned major = ::major(status.st_rdev);
    if (major < kFirstPtyMajor || major > kLastPtyMajor) {
        return -1;
    }
    device = status.st_rdev;
    return static_cast<long>((major - kFirstPtyMajor) * 256u + ::minor(status.st_rdev));
}

// A UART's lines as Linux leaves them after an opening: RTS and DTR asserted, no break.
Lines& LinesOf(dev_t device) {
    for (std::size_t i = 0; i < terminalCount; ++i) {
        if (terminals[i].device == device) {
            return terminals[i];
        }
    }
    Lines& added = terminals[terminalCount < kTerminalsKept ? terminalCount++ : kTerminalsKept - 1];
    added = Lines{device, TIOCM_RTS | TIOCM_DTR, false};
    return added;
}

void Log(long pty, const char* request, const Lines& lines) {
    if (logFile == -2) {
        const char* path = std::getenv("VARNOK_LINE_LOG");
        logFile =
            path != nullptr ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    if (logFile < 0) {
        return;
    }
    char line[96];
    const int length = std::snprintf(line, sizeof line, "pts/%ld %s rts=%d dtr=%d brk=%d\n", pty,
                                     request, (lines.modem & TIOCM_RTS) != 0 ? 1 : 0,
                                     (lines.modem & TIOCM_DTR) != 0 ? 1 : 0, lines.brk ? 1 : 0);
    // One write per line with O_APPEND: lines from several threads never interleave.
    [[maybe_unused]] const ssize_t written = write(logFile, line, static_cast<std::size_t>(length));
}

// The lines a request may change; the input lines (CTS, DSR, CD, RI) read as low.
constexpr int kOutputLines = TIOCM_RTS | TIOCM_DTR;

} // namespace

// The break requests take no argument, and reading one that was never passed is undefined; every
// other request wine makes takes one pointer.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    const bool takesArgument =
        request != TIOCSBRK && request != TIOCCBRK && request != TIOCEXCL && request != TIOCNXCL;
    void* argument = nullptr;
    if (takesArgument) {
        va_list arguments;
        va_start(arguments, request);
        argument = va_arg(arguments, void*);
        va_end(arguments);
    }
    const auto passOn = [&] {
        return takesArgument ? RealIoctl()(fd, request, argument) : RealIoctl()(fd, request);
    };
    switch (request) {
    case TIOCMGET:
    case TIOCMSET:
    case TIOCMBIS:
    case TIOCMBIC:
    case TIOCSBRK:
    case TIOCCBRK:
        break;
    default:
        return passOn();
    }
    dev_t device = 0;
    const long pty = PtyNumber(fd, device);
    if (pty < 0) {
        return passOn();
    }
    const std::lock_guard lock(mutex);
    Lines& lines = LinesOf(device);
    auto* bits = static_cast<int*>(argument);
    const char* name = "?";
    switch (request) {
    case TIOCMGET:
        *bits = lines.modem;
        name = "TIOCMGET";
        break;
    case TIOCMSET:
        lines.modem = *bits & kOutputLines;
        name = "TIOCMSET";
        break;
    case TIOCMBIS:
        lines.modem |= *bits & kOutputLines;
        name = "TIOCMBIS";
        break;
    case TIOCMBIC:
        lines.modem &= ~*bits;
        name = "TIOCMBIC";
        break;
    case TIOCSBRK:
        lines.brk = true;
        name = "TIOCSBRK";
        break;
    case TIOCCBRK:
        lines.brk = false;
        name = "TIOCCBRK";
        break;
    }
    Log(pty, name, lines);
    return 0;
}
