// The serial ports this computer has now, as the port boxes offer them: found by reading the
// system's own tables (sysfs and udev's links on Linux, the registry and SetupAPI on Windows),
// never by opening a device. What a box does with them, and remembering a choice, are the window's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varnok::serial {

// What a USB adapter says of itself; the serial number is empty for chips that have none
// (most CH340s), and such an adapter cannot be told from another of its kind.
struct AdapterIdentity {
    std::uint16_t Vid = 0;
    std::uint16_t Pid = 0;
    std::string Serial;

    bool operator==(const AdapterIdentity&) const = default;
};

// One port present now.
struct FoundPort {
    // The name the box puts in its text and the settings keep: a stable path on Linux
    // ("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", else a by-path link,
    // else "/dev/ttyACM0", "/dev/ttyS0"), "COM14" on Windows.
    std::string Name;
    // The node it is now: "/dev/ttyUSB0", "COM14".
    std::string Device;
    // Short, readable, for the list: maker, chip, serial number and the node it is now.
    std::string Label;
    // The kernel driver on Linux (ftdi_sio, cp210x, pl2303, ch341, cdc_acm, serial8250), or the
    // friendly name's maker on Windows; empty when the system does not say.
    std::string Driver;
    std::string Manufacturer;
    std::string Product;
    std::optional<AdapterIdentity> Identity; // USB devices only
    int UsbInterface = -1;                   // the USB interface number, -1 when not USB
    // What the program knows of this chip's break, for the synthesizer's list; empty when nothing
    // is known against it (e.g. a CP2105's second port cannot send a break).
    std::string BreakNote;
};

// The ports present now, in a stable order. Anything unreadable leaves that one entry out.
std::vector<FoundPort> ListSerialPorts();

#if !defined(_WIN32)
// The same over a tree laid out like the root of a Linux system (sys/class/tty, dev/serial/by-id,
// dev/serial/by-path, dev), so that a fixture tree can stand in for the real one.
std::vector<FoundPort> ListSerialPortsUnder(const std::filesystem::path& root);
#endif

} // namespace varnok::serial
