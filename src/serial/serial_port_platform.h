// The seam between the portable serial code and the one platform file that makes system calls.
// A backend for another system implements this function in a file of its own; nothing else in
// the program needs to change.
#pragma once

#include "serial/serial_port.h"

#include <string>

namespace varnok::serial::platform {

// Opens an existing terminal device by its path, as OpenSerialPort describes.
OpenResult OpenDevice(const std::string& devicePath);

} // namespace varnok::serial::platform
