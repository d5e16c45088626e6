// Opening and configuring a CAT port outside the window, by the window's own profile.
#include "cat_port.h"

#include "serial/port_profile.h"

namespace varnok::testing {

bool ConfigureAsCatPort(serial::SerialPort& port) {
    serial::LineSettings state;
    serial::PortTimeouts timeouts;
    return serial::ConfigurePort(port, serial::kCatPortProfile, state, timeouts).Succeeded;
}

std::unique_ptr<serial::SerialPort> OpenCatPort(const std::string& devicePath) {
    serial::OpenResult opened = serial::OpenSerialPort(devicePath, {});
    if (!opened.port || !ConfigureAsCatPort(*opened.port)) {
        return nullptr;
    }
    return std::move(opened.port);
}

} // namespace varnok::testing
