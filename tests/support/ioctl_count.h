// Counts the ioctl() calls made by code linked with -Wl,--wrap=ioctl, so that tests and the
// benchmark can see how many system calls a line operation really costs.
#pragma once

#include <cstddef>

namespace varnok::testing {

std::size_t IoctlCalls();

} // namespace varnok::testing
