// The parts of the port listing that both systems share: the chips the program knows by their USB
// ids, the labels built from them, what the adapter table says of a chip's break, the reading of
// Windows' device ids, and the rule that finds a remembered adapter under another name.
#include "serial/port_listing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

namespace varnok::serial {

namespace {

struct KnownChip {
    std::uint16_t Vid;
    std::uint16_t Pid;
    const char* Maker;
    const char* Chip;
    int Ports = 1; // serial ports on the one chip, each a USB interface of its own
};

// The chips of the README's adapter table and their close kin. Where one id covers several chips
// (Silicon Labs' ea60: CP2102, CP2102N, CP2104) the label names the family only.
constexpr std::array kKnownChips{
    KnownChip{0x0403, 0x6001, "FTDI", "FT232R"},
    KnownChip{0x0403, 0x6010, "FTDI", "FT2232", 2},
    KnownChip{0x0403, 0x6011, "FTDI", "FT4232", 4},
    KnownChip{0x0403, 0x6014, "FTDI", "FT232H"},
    KnownChip{0x0403, 0x6015, "FTDI", "FT-X"},
    KnownChip{0x10c4, 0xea60, "Silicon Labs", "CP210x"},
    KnownChip{0x10c4, 0xea70, "Silicon Labs", "CP2105", 2},
    KnownChip{0x10c4, 0xea71, "Silicon Labs", "CP2108", 4},
    KnownChip{0x067b, 0x2303, "Prolific", "PL2303"},
    KnownChip{0x1a86, 0x7523, "WCH", "CH340"},
    KnownChip{0x1a86, 0x5523, "WCH", "CH341"},
    KnownChip{0x1a86, 0x55d4, "WCH", "CH9102"},
};

const KnownChip* FindChip(std::uint16_t vid, std::uint16_t pid) {
    const auto it = std::find_if(kKnownChips.begin(), kKnownChips.end(),
                                 [&](const KnownChip& c) { return c.Vid == vid && c.Pid == pid; });
    return it == kKnownChips.end() ? nullptr : &*it;
}

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiUpper(x) == AsciiUpper(y);
           });
}

bool IsComName(std::string_view name) {
    return name.size() > 3 && EqualsIgnoringAsciiCase(name.substr(0, 3), "COM") &&
           std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "\\.\COM21", as a [ports] entry may write a COM name, is COM21.
std::string_view WithoutDeviceNamespace(std::string_view name) {
    constexpr std::string_view kDeviceNamespace = "\\\\.\\";
    if (name.starts_with(kDeviceNamespace) && IsComName(name.substr(kDeviceNamespace.size()))) {
        name.remove_prefix(kDeviceNamespace.size());
    }
    return name;
}

// COM names are the same in any letter case on Windows; paths are compared as they are.
bool SameName(std::string_view stored, std::string_view present) {
    stored = WithoutDeviceNamespace(stored);
    present = WithoutDeviceNamespace(present);
    if (IsComName(stored) && IsComName(present)) {
        return EqualsIgnoringAsciiCase(stored, present);
    }
    return stored == present;
}

// Whether `name` is one of the port's names: the one it is listed by, its node, another link.
bool NamesPort(const FoundPort& port, std::string_view name) {
    return SameName(name, port.Name) || SameName(name, port.Device) ||
           std::any_of(port.OtherNames.begin(), port.OtherNames.end(),
                       [&](const std::string& other) { return SameName(name, other); });
}

// Which of its chip's ports a present port is (AdapterIdentity's Interface); -1 when the system
// does not say.
int PortOfChip(const FoundPort& port) {
    if (port.Identity && port.Identity->Interface >= 0) {
        return port.Identity->Interface;
    }
    if (port.UsbInterface >= 0) {
        return port.UsbInterface;
    }
    if (port.SerialHasPortLetter && port.Identity && !port.Identity->Serial.empty()) {
        const char letter = AsciiUpper(port.Identity->Serial.back());
        return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
    }
    return -1;
}

// How far a kept serial number names a present port: not at all, the chip (the port is to be
// told by the interface), or the very port (FTDI's Windows driver's letter, kept with it).
enum class SerialMatch { None, Chip, Port };

// The kept serial number against a present port's, each spelled by whichever driver listed it.
// FTDI's Windows driver adds the port's letter to the chip's serial number, 'A' for the first
// interface; Linux's ftdi_sio gives the chip's alone.
SerialMatch MatchSerial(const AdapterIdentity& kept, const FoundPort& port) {
    if (!port.Identity || port.Identity->Vid != kept.Vid || port.Identity->Pid != kept.Pid) {
        return SerialMatch::None;
    }
    const std::string& serial = port.Identity->Serial;
    if (serial.empty() || kept.Serial.empty()) {
        return SerialMatch::None;
    }
    if (serial == kept.Serial) {
        // Found on Windows under FTDI's driver and kept so: the letter is the port's.
        return port.SerialHasPortLetter ? SerialMatch::Port : SerialMatch::Chip;
    }
    if (port.SerialHasPortLetter) { // found on Windows, kept on Linux
        return IsSerialWithPortLetter(serial, kept.Serial) ? SerialMatch::Chip : SerialMatch::None;
    }
    if (port.Driver == "ftdi_sio" && port.UsbInterface >= 0 && port.UsbInterface < 26) {
        // found on Linux, kept on Windows
        return IsSerialWithPortLetter(kept.Serial, serial) &&
                       kept.Serial.back() == static_cast<char>('A' + port.UsbInterface)
                   ? SerialMatch::Port
                   : SerialMatch::None;
    }
    return SerialMatch::None;
}

// Whether a chip may have more than one port: known so by its ids, or another port of it present.
bool MayHaveOtherPorts(const FoundPort& port, const AdapterIdentity& kept,
                       const std::vector<FoundPort>& present) {
    const KnownChip* chip = FindChip(kept.Vid, kept.Pid);
    if (chip != nullptr && chip->Ports > 1) {
        return true;
    }
    const int at = PortOfChip(port);
    return at > 0 || std::any_of(present.begin(), present.end(), [&](const FoundPort& other) {
               return &other != &port && MatchSerial(kept, other) != SerialMatch::None &&
                      PortOfChip(other) != at;
           });
}

// Whether a present port is the adapter kept as `kept`: the same chip, and the same port of it.
bool IsSameAdapter(const AdapterIdentity& kept, const FoundPort& port,
                   const std::vector<FoundPort>& present) {
    const SerialMatch match = MatchSerial(kept, port);
    if (match == SerialMatch::None) {
        return false;
    }
    if (kept.Interface >= 0) {
        return PortOfChip(port) == kept.Interface;
    }
    // Kept before the interface was recorded: only the letter, or a chip of one port, tells.
    return match == SerialMatch::Port || !MayHaveOtherPorts(port, kept, present);
}

std::string_view TrimBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Finds `key` ("VID_", "PID_", "MI_") as a field of a Windows device id, where fields are divided
// by '\', '&' or '+' (FTDI's own driver joins them with '+'), and reads the hex digits after it.
std::optional<unsigned> IdField(std::string_view id, std::string_view key, std::size_t digits) {
    for (std::size_t at = 0; at + key.size() + digits <= id.size(); ++at) {
        const bool fieldStart =
            at == 0 || id[at - 1] == '\\' || id[at - 1] == '&' || id[at - 1] == '+';
        if (!fieldStart || !EqualsIgnoringAsciiCase(id.substr(at, key.size()), key)) {
            continue;
        }
        const char* first = id.data() + at + key.size();
        const char* last = first + digits;
        unsigned value = 0;
        const auto [end, error] = std::from_chars(first, last, value, 16);
        if (error == std::errc() && end == last) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace

std::string AdapterLabel(std::optional<AdapterIdentity> identity, std::string_view manufacturer,
                         std::string_view product, std::string_view node) {
    // Some chips pad their USB strings with blanks to a fixed length.
    manufacturer = TrimBlanks(manufacturer);
    product = TrimBlanks(product);
    std::string label;
    const auto add = [&label](std::string_view part) {
        if (part.empty()) {
            return;
        }
        if (!label.empty()) {
            label += ' ';
        }
        label += part;
    };
    const KnownChip* chip = identity ? FindChip(identity->Vid, identity->Pid) : nullptr;
    if (chip != nullptr) {
        add(chip->Maker);
        add(chip->Chip);
    } else {
        add(manufacturer);
        // A product string often repeats the maker ("Arduino (www.arduino.cc)" and
        // "Arduino Uno" repeat nothing, but "FTDI" and "FTDI USB Serial" would).
        if (!manufacturer.empty() && product.substr(0, manufacturer.size()) == manufacturer) {
            product.remove_prefix(manufacturer.size());
            while (!product.empty() && product.front() == ' ') {
                product.remove_prefix(1);
            }
        }
        add(product);
    }
    if (label.empty() && identity) {
        char ids[16];
        std::snprintf(ids, sizeof ids, "USB %04x:%04x", identity->Vid, identity->Pid);
        add(ids);
    }
    if (identity) {
        add(TrimBlanks(identity->Serial));
    }
    if (label.empty()) {
        return std::string(node);
    }
    label += " (";
    label += node;
    label += ')';
    return label;
}

std::string KnownBreakNote(const std::optional<AdapterIdentity>& identity, int usbInterface) {
    // The adapter table says plainly of one chip by its ids alone: a CP2105's second port has no
    // break. PL2303 clones and CH34x chips without a break register share their ids with the
    // good ones, so nothing is said of them here; the program finds out when it tries.
    if (identity && identity->Vid == 0x10c4 && identity->Pid == 0xea70 && usbInterface == 1) {
        return kNoBreakNote;
    }
    return {};
}

std::optional<WindowsDeviceIds> ParseWindowsDeviceIds(std::string_view hardwareId,
                                                      std::string_view instanceId) {
    // The instance id carries the same ids as the hardware id; read whichever has them.
    auto vid = IdField(hardwareId, "VID_", 4);
    auto pid = IdField(hardwareId, "PID_", 4);
    if (!vid || !pid) {
        vid = IdField(instanceId, "VID_", 4);
        pid = IdField(instanceId, "PID_", 4);
    }
    if (!vid || !pid) {
        return std::nullopt;
    }
    WindowsDeviceIds ids;
    ids.Identity.Vid = static_cast<std::uint16_t>(*vid);
    ids.Identity.Pid = static_cast<std::uint16_t>(*pid);
    auto mi = IdField(hardwareId, "MI_", 2);
    if (!mi) {
        mi = IdField(instanceId, "MI_", 2);
    }
    ids.Interface = mi ? static_cast<int>(*mi) : -1;

    // "USB\VID_0403&PID_6001\A50285BI": the last part is the chip's serial number. Windows makes
    // one up with '&' in it ("5&2A9C6B2F&0&2") for a chip without, and for an interface of a
    // composite device. FTDI's own driver puts the serial, with the port's letter after it, in
    // the middle part: "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000".
    const auto lastSlash = instanceId.rfind('\\');
    const auto firstSlash = instanceId.find('\\');
    if (lastSlash == std::string_view::npos || firstSlash == lastSlash) {
        ids.Identity.Interface = ids.Interface >= 0 ? ids.Interface : 0;
        return ids;
    }
    const std::string_view middle = instanceId.substr(firstSlash + 1, lastSlash - firstSlash - 1);
    const std::string_view last = instanceId.substr(lastSlash + 1);
    if (EqualsIgnoringAsciiCase(instanceId.substr(0, firstSlash), "FTDIBUS")) {
        const auto plus = middle.rfind('+');
        if (plus != std::string_view::npos && middle.find('+') != plus) {
            ids.Identity.Serial = std::string(middle.substr(plus + 1));
            ids.SerialHasPortLetter = !ids.Identity.Serial.empty();
        }
    } else if (!last.empty() && last.find('&') == std::string_view::npos) {
        ids.Identity.Serial = std::string(last);
    }
    // The port of the chip: a composite device's interface, FTDI's letter, else the one function
    // of a device that has no other (interface 0, as Linux numbers it).
    if (ids.Interface >= 0) {
        ids.Identity.Interface = ids.Interface;
    } else if (ids.SerialHasPortLetter) {
        const char letter = AsciiUpper(ids.Identity.Serial.back());
        ids.Identity.Interface = letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
    } else {
        ids.Identity.Interface = 0;
    }
    return ids;
}

std::string WindowsPortLabel(std::string_view friendlyName,
                             const std::optional<AdapterIdentity>& identity,
                             std::string_view comName) {
    // A chip the program knows reads the same as on Linux; Windows' own friendly names say
    // "USB Serial Port (COM14)" for many of them.
    if (identity && FindChip(identity->Vid, identity->Pid) != nullptr) {
        return AdapterLabel(identity, {}, {}, comName);
    }
    if (friendlyName.empty()) {
        return std::string(comName);
    }
    std::string label(friendlyName);
    // Windows ends the friendly name with "(COM5)"; a driver that does not gets it added, so
    // that every item says which COM name it is.
    std::string inParentheses(1, '(');
    inParentheses.append(comName).push_back(')');
    if (label.find(inParentheses) == std::string::npos) {
        label += " (";
        label += comName;
        label += ')';
    }
    return label;
}

std::optional<FoundPort> FindSameAdapter(std::string_view storedName,
                                         const std::optional<AdapterIdentity>& storedIdentity,
                                         const std::vector<FoundPort>& present,
                                         const std::vector<std::string>& takenNames) {
    const bool namePresent = std::any_of(present.begin(), present.end(), [&](const FoundPort& p) {
        return NamesPort(p, storedName);
    });
    if (namePresent || !storedIdentity || storedIdentity->Serial.empty()) {
        return std::nullopt;
    }
    const FoundPort* found = nullptr;
    for (const FoundPort& port : present) {
        // Every match counts, taken or not: of two alike, the one left is no more this box's.
        if (IsSameAdapter(*storedIdentity, port, present)) {
            if (found != nullptr) {
                return std::nullopt; // several alike: never guess
            }
            found = &port;
        }
    }
    if (found == nullptr ||
        std::any_of(takenNames.begin(), takenNames.end(), [&](const std::string& name) {
            return !name.empty() && NamesPort(*found, name);
        })) {
        return std::nullopt;
    }
    return *found;
}

bool IsSerialWithPortLetter(std::string_view spelled, std::string_view chip) {
    return spelled.size() == chip.size() + 1 && spelled.starts_with(chip);
}

} // namespace varnok::serial
