// Opening and configuring a CAT port outside the window.
#include "cat_port.h"

namespace varnok::testing {

bool ConfigureAsCatPort(serial::SerialPort& port) {
    serial::LineSettings settings;
    if (!port.GetCommState(settings)) {
        return false;
    }
    settings.BaudRate = 57600;
    settings.ByteSize = 8;
    settings.Parity = serial::NOPARITY;
    settings.StopBits = serial::TWOSTOPBITS;
    serial::PortTimeouts timeouts;
    timeouts.ReadIntervalTimeout = 4;
    timeouts.ReadTotalTimeoutConstant = 500;
    timeouts.WriteTotalTimeoutConstant = 5000;
    return port.SetCommState(settings) && port.SetCommTimeouts(timeouts);
}

std::unique_ptr<serial::SerialPort> OpenCatPort(const std::string& devicePath) {
    serial::OpenResult opened = serial::OpenSerialPort(devicePath, {});
    if (!opened.port || !ConfigureAsCatPort(*opened.port)) {
        return nullptr;
    }
    return std::move(opened.port);
}

} // namespace varnok::testing
