// The CAT port as the window's opening leaves it (its profile), for tests and benchmarks that
// talk to a peer without the window.
#pragma once

#include "serial/serial_port.h"

#include <memory>
#include <string>

namespace varnok::testing {

// The CAT port's line settings and time-outs, applied to an open port.
bool ConfigureAsCatPort(serial::SerialPort& port);

// The device opened through OpenSerialPort and configured as the CAT port; null when either
// step failed.
std::unique_ptr<serial::SerialPort> OpenCatPort(const std::string& devicePath);

} // namespace varnok::testing
