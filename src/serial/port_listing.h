// The serial ports this computer has now, as the port boxes offer them: found by reading the
// system's own tables (sysfs and udev's links on Linux, the registry and SetupAPI on Windows),
// never by opening a device. What a box does with them, and remembering a choice, are the window's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::serial {

// What a USB adapter says of itself; the serial number is empty for chips that have none
// (most CH340s), and such an adapter cannot be told from another of its kind.
struct AdapterIdentity {
    std::uint16_t Vid = 0;
    std::uint16_t Pid = 0;
    std::string Serial;
    // Which of the chip's ports: the USB interface it is on (an FT2232's port B is 1, as is a
    // CP2105's second port; FTDI's Windows driver names it by the letter, 'A' for 0), 0 for a
    // device with one function; -1 when not known (an identity kept before it was recorded).
    int Interface = -1;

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
    // driver's service on Windows (usbser, silabser, FTSER2K, CH341SER_A64, Serial); empty when
    // the system does not say.
    std::string Driver;
    // The USB device's manufacturer and product strings on Linux; SetupAPI's maker and device
    // description on Windows ("wch.cn", "USB-SERIAL CH340").
    std::string Manufacturer;
    std::string Product;
    std::optional<AdapterIdentity> Identity; // USB devices only
    // The other names in /dev that lead to the node now (udev's by-id and by-path links, a Pi's
    // serial0), beside Name: a kept name among them is this port's.
    std::vector<std::string> OtherNames;
    int UsbInterface = -1; // the USB interface number, -1 when not USB
    // FTDI's own Windows driver spells the serial number with the port's letter after the chip's
    // ("A50285BIA" for the first port of chip A50285BI); Linux gives the chip's alone.
    bool SerialHasPortLetter = false;
    // What the program knows of this chip's break, for the synthesizer's list; empty when nothing
    // is known against it (e.g. a CP2105's second port cannot send a break).
    std::string BreakNote;
};

// The ports present now, in a stable order. Anything unreadable leaves that one entry out.
std::vector<FoundPort> ListSerialPorts();

// The one note the adapter table gives by a chip's ids alone, the text the synthesizer's list shows
// beside a port whose chip cannot send a break.
inline constexpr const char* kNoBreakNote = "без break";

// What the program knows of a chip's break from its ids and the USB interface the port is on:
// kNoBreakNote for a CP2105's second port (10c4:ea70, interface 1), empty for everything else.
std::string KnownBreakNote(const std::optional<AdapterIdentity>& identity, int usbInterface);

// The list's label: the maker and chip for a chip the program knows by its ids, else the
// manufacturer and product strings the device gives, then its serial number and the node it is
// now, "FTDI FT232R A50285BI (ttyUSB0)". A port without any of them is labelled by its node alone.
std::string AdapterLabel(std::optional<AdapterIdentity> identity, std::string_view manufacturer,
                         std::string_view product, std::string_view node);

// The ids Windows gives a port's device, read from its hardware id
// ("USB\VID_10C4&PID_EA70&REV_0100&MI_01") and instance id ("USB\VID_0403&PID_6001\A50285BI").
struct WindowsDeviceIds {
    AdapterIdentity Identity;         // Serial empty when the instance id carries none
    int Interface = -1;               // MI_nn of a composite device's port, else -1
    bool SerialHasPortLetter = false; // as FoundPort's: read from FTDI's own driver's id
};
// Empty when neither id names a USB VID and PID (a motherboard port, a virtual one).
std::optional<WindowsDeviceIds> ParseWindowsDeviceIds(std::string_view hardwareId,
                                                      std::string_view instanceId);

// A Windows port's label: as AdapterLabel for a chip the program knows, else the friendly name
// ("USB-SERIAL CH340 (COM5)", the COM name added when it lacks it), else the COM name.
std::string WindowsPortLabel(std::string_view friendlyName,
                             const std::optional<AdapterIdentity>& identity,
                             std::string_view comName);

// Whether `spelled` is the serial number `chip` as FTDI's own Windows driver spells it for one of
// the chip's ports: the chip's serial number with one letter more ("A50285BIA" for "A50285BI").
bool IsSerialWithPortLetter(std::string_view spelled, std::string_view chip);

// The same adapter under another name, or nothing: found only when the stored name is not
// among the present ports (by name, node or another link to the node; COM names in any letter
// case, with or without "\\.\"), the stored identity has a serial number, exactly one present
// port has that identity (each driver's spelling of the serial number taken as it is: FTDI's
// Windows driver adds the port's letter) on the same port of the chip, and that port is not among
// `takenNames` (what another box names or holds, compared with each of a port's names). An
// identity kept without its interface names the port only through FTDI's letter; otherwise it is
// found again only on a chip with one port. Never a guess among several alike, nor an adapter
// without a serial number, nor another port of a multi-port chip, nor another box's.
std::optional<FoundPort> FindSameAdapter(std::string_view storedName,
                                         const std::optional<AdapterIdentity>& storedIdentity,
                                         const std::vector<FoundPort>& present,
                                         const std::vector<std::string>& takenNames = {});

#if !defined(_WIN32)
// The same over a tree laid out like the root of a Linux system (sys/class/tty, dev/serial/by-id,
// dev/serial/by-path, dev), so that a fixture tree can stand in for the real one.
std::vector<FoundPort> ListSerialPortsUnder(const std::filesystem::path& root);
#endif

} // namespace varnok::serial
