// Port-name resolution and opening by name; everything that touches the system is handed to the
// platform file behind serial_port_platform.h.
#include "serial/serial_port.h"

#include "serial/ascii_text.h"
#include "serial/serial_port_platform.h"

#include <cerrno>

namespace varnok::serial {

namespace {

constexpr std::string_view kComPrefix = "COM";

std::string AsciiUpperText(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = AsciiUpper(c);
    }
    return upper;
}

// The digits after "COM" when the name has that form, else nullopt.
std::optional<std::string_view> ComDigits(std::string_view name) {
    if (name.size() <= kComPrefix.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kComPrefix.size(); ++i) {
        if (AsciiUpper(name[i]) != kComPrefix[i]) {
            return std::nullopt;
        }
    }
    const std::string_view digits = name.substr(kComPrefix.size());
    for (const char c : digits) {
        if (!IsAsciiDigit(c)) {
            return std::nullopt;
        }
    }
    return digits;
}

// The port number, or nullopt when the digits name no port: zero, leading zeros, or more than
// kHighestComNumber (checked digit by digit, so no length of input can overflow).
std::optional<unsigned> ComNumber(std::string_view digits) {
    if (digits.front() == '0') {
        return std::nullopt;
    }
    unsigned number = 0;
    for (const char c : digits) {
        number = number * 10 + static_cast<unsigned>(c - '0');
        if (number > kHighestComNumber) {
            return std::nullopt;
        }
    }
    return number;
}

bool HoldsNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

} // namespace

SerialPort::~SerialPort() = default;

std::optional<std::string> ResolvePortName(std::string_view name, const PortNameMap& map) {
    // A NUL would cut the path short at the system call and open some other device.
    if (name.empty() || HoldsNul(name)) {
        return std::nullopt;
    }
    if (const auto mapped = map.find(AsciiUpperText(name)); mapped != map.end()) {
        if (mapped->second.empty() || HoldsNul(mapped->second)) {
            return std::nullopt;
        }
        return platform::DevicePathForName(mapped->second);
    }
    const auto digits = ComDigits(name);
    if (!digits) {
        return platform::DevicePathForName(name);
    }
    const auto number = ComNumber(*digits);
    if (!number) {
        return std::nullopt;
    }
    return platform::DevicePathForComNumber(*number);
}

OpenResult OpenSerialPort(std::string_view portName, const PortNameMap& map) {
    const auto path = ResolvePortName(portName, map);
    if (!path) {
        return OpenResult{nullptr, ENOENT};
    }
    return platform::OpenDevice(*path);
}

} // namespace varnok::serial
