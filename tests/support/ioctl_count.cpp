// The --wrap=ioctl counter: every ioctl() of the wrapped objects passes through here on its way
// to the real one. Calls made inside the C library itself (tcgetattr, isatty) are not seen.
#include "ioctl_count.h"

#include <atomic>
#include <cstdarg>

#include <sys/ioctl.h>

extern "C" int __real_ioctl(int fd, unsigned long request, ...);

namespace {
std::atomic<std::size_t> ioctlCalls{0};
}

// The requests below take no argument, and reading one that was never passed is undefined;
// every other request the serial layer makes takes one pointer.
extern "C" int __wrap_ioctl(int fd, unsigned long request, ...) {
    ioctlCalls.fetch_add(1, std::memory_order_relaxed);
    switch (request) {
    case TIOCSBRK:
    case TIOCCBRK:
    case TIOCEXCL:
    case TIOCNXCL:
        return __real_ioctl(fd, request);
    default:
        break;
    }
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return __real_ioctl(fd, request, argument);
}

namespace varnok::testing {

std::size_t IoctlCalls() {
    return ioctlCalls.load(std::memory_order_relaxed);
}

} // namespace varnok::testing
