// The seam between the portable serial code and the one platform file that makes system calls.
// A backend for another system implements this function in a file of its own; nothing else in
// the program needs to change.
#pragma once

#include "serial/serial_port.h"

#include <string>

namespace varnok::serial::platform {

// Opens an existing terminal device by its path, as OpenSerialPort describes.
OpenResult OpenDevice(const std::string& devicePath);

// The system's own device for port "COM<number>", number from 1 to kHighestComNumber. Only a
// spelling, no system call, so it sits here beside the seam rather than in each backend.
inline std::string DevicePathForComNumber(unsigned number) {
#ifdef _WIN32
    // The device-namespace form: a bare "COM10" and above names no device.
    return "\\\\.\\COM" + std::to_string(number);
#else
    return "/dev/ttyS" + std::to_string(number - 1);
#endif
}

} // namespace varnok::serial::platform
