// The seam between the portable serial code and the one platform file that makes system calls.
// A backend for another system implements this function in a file of its own; nothing else in
// the program needs to change.
#pragma once

#include "serial/serial_port.h"

#include <string>
#include <string_view>

namespace varnok::serial::platform {

// Opens an existing terminal device by its path, as OpenSerialPort describes.
OpenResult OpenDevice(const std::string& devicePath);

// A device name as CreateFileA must be given it: a bare name ("CNCA0", "COM3", no '\\', '/' or
// ':' in it) in the device namespace, "\\.\CNCA0", since a bare name other than COM1 to COM9 is
// looked for as a file in the current folder; a name already in that form, or a path, as it is.
// Only a spelling, written for every system so that its rules are tested everywhere.
inline std::string InDeviceNamespace(std::string_view name) {
    if (name.find_first_of("\\/:") != std::string_view::npos) {
        return std::string(name);
    }
    return "\\\\.\\" + std::string(name);
}

// The device a name that is neither a COM name nor mapped stands for.
inline std::string DevicePathForName(std::string_view name) {
#ifdef _WIN32
    return InDeviceNamespace(name);
#else
    return std::string(name);
#endif
}

// The system's own device for port "COM<number>", number from 1 to kHighestComNumber.
inline std::string DevicePathForComNumber(unsigned number) {
#ifdef _WIN32
    return InDeviceNamespace("COM" + std::to_string(number));
#else
    return "/dev/ttyS" + std::to_string(number - 1);
#endif
}

} // namespace varnok::serial::platform
