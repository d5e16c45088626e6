// The serial ports of a Linux system, read from sysfs (/sys/class/tty and the USB devices behind
// it) and udev's stable links (/dev/serial/by-id, by-path). Nothing is opened but these files;
// whatever cannot be read, or has gone while it was read, leaves its one port out.
#include "serial/port_listing.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <system_error>
#include <tuple>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace varnok::serial {

namespace fs = std::filesystem;

namespace {

// Sysfs values are one short line; a file that says more is not the file expected.
constexpr std::size_t kMaxValue = 4096;

// The first line of a sysfs file, or nothing when it cannot be read (a directory or a link
// loop in its place, a device gone while it is read).
std::optional<std::string> ReadValue(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string value(kMaxValue, '\0');
    ssize_t got = -1;
    do {
        got = ::read(fd, value.data(), value.size());
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got < 0) {
        return std::nullopt;
    }
    value.resize(static_cast<std::size_t>(got));
    return value.substr(0, value.find('\n'));
}

// A value the device may not have at all (a CH340 has no serial number, so no `serial` file):
// empty when absent, nothing when present but unreadable.
std::optional<std::string> ReadOptionalValue(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) {
        return ec && ec != std::errc::no_such_file_or_directory ? std::nullopt
                                                                : std::optional<std::string>("");
    }
    return ReadValue(file);
}

std::optional<unsigned> ReadHex(const fs::path& file) {
    const auto text = ReadValue(file);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value, 16);
    if (error != std::errc() || end != text->data() + text->size()) {
        return std::nullopt;
    }
    return value;
}

std::string LinkName(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string() : target.filename().string();
}

// A tty's name as the kernel makes it: letters, then a number without leading zeros ("ttyUSB0",
// "ttyAMA1", "rfcomm0"). Anything else in /sys/class/tty is no port a driver numbered.
struct Node {
    std::string Prefix;
    unsigned Number = 0;
    std::string Name;
};

std::optional<Node> ParseNodeName(const std::string& name) {
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto digits = static_cast<std::size_t>(
        std::find_if_not(name.begin(), name.end(), isLetter) - name.begin());
    if (digits == 0 || digits == name.size()) {
        return std::nullopt;
    }
    unsigned number = 0;
    const char* first = name.data() + digits;
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last || *first < '0' || *first > '9' ||
        (*first == '0' && last - first > 1)) {
        return std::nullopt;
    }
    return Node{name.substr(0, digits), number, name};
}

// Where a port stands in the list: USB adapters first (ttyUSB, then ttyACM, then others), then
// the computer's own UARTs (ttyS first) and whatever else a driver stands behind, Bluetooth last.
std::pair<int, int> ListPlace(const Node& node, const FoundPort& port) {
    if (node.Prefix == "rfcomm") {
        return {2, 0};
    }
    if (port.Identity) {
        return {0, node.Prefix == "ttyUSB" ? 0 : node.Prefix == "ttyACM" ? 1 : 2};
    }
    return {1, node.Prefix == "ttyS" ? 0 : 1};
}

// The USB interface a tty hangs from and the device above it: a ttyACM's `device` is the
// interface itself, a ttyUSB's is the usb-serial port one level below it. A tty under no USB
// interface is no adapter; one whose adapter cannot be read is left out.
enum class Usb { No, Read, Unreadable };
Usb ReadUsbDetails(const fs::path& ttyDir, FoundPort& port) {
    std::error_code ec;
    fs::path at = fs::canonical(ttyDir / "device", ec);
    if (ec) {
        return Usb::Unreadable; // the device went while its tty is still listed
    }
    bool usb = false;
    for (int level = 0; level < 3 && !(usb = fs::exists(at / "bInterfaceNumber", ec)); ++level) {
        at = at.parent_path();
    }
    if (!usb) {
        return Usb::No;
    }
    const fs::path usbDevice = at.parent_path();
    const auto interfaceNumber = ReadHex(at / "bInterfaceNumber");
    const auto vid = ReadHex(usbDevice / "idVendor");
    const auto pid = ReadHex(usbDevice / "idProduct");
    const auto manufacturer = ReadOptionalValue(usbDevice / "manufacturer");
    const auto product = ReadOptionalValue(usbDevice / "product");
    const auto serial = ReadOptionalValue(usbDevice / "serial");
    if (!interfaceNumber || !vid || !pid || *vid > 0xffff || *pid > 0xffff || !manufacturer ||
        !product || !serial) {
        return Usb::Unreadable;
    }
    port.UsbInterface = static_cast<int>(*interfaceNumber);
    port.Identity = AdapterIdentity{static_cast<std::uint16_t>(*vid),
                                    static_cast<std::uint16_t>(*pid), *serial, port.UsbInterface};
    port.Manufacturer = *manufacturer;
    port.Product = *product;
    port.Driver = LinkName(at / "driver");
    return Usb::Read;
}

// The UART's kind as the kernel names it (its serial_core type numbers).
std::string UartLabel(unsigned type, const std::string& node) {
    static const std::map<unsigned, const char*> kTypes{
        {1, "8250"},    {2, "16450"},     {3, "16550"},  {4, "16550A"}, {8, "16750"},
        {10, "16C950"}, {14, "NS16550A"}, {20, "Tegra"}, {32, "AMBA"},  {62, "i.MX"}};
    const auto known = kTypes.find(type);
    return std::string("UART ") + (known == kTypes.end() ? "" : std::string(known->second) + " ") +
           "(" + node + ")";
}

// The driver above a tty's device. Since Linux 6.5 a UART's device is a port of the serial-base
// bus ("port", under "ctrl"): its driver is named above them.
std::string DriverAbove(const fs::path& ttyDir) {
    std::error_code ec;
    fs::path device = fs::canonical(ttyDir / "device", ec);
    for (int level = 0; !ec && level < 3; ++level) {
        const fs::path driver = fs::read_symlink(device / "driver", ec);
        if (ec || driver.string().find("/serial-base/") == std::string::npos) {
            break;
        }
        device = device.parent_path();
    }
    return ec ? std::string() : LinkName(device / "driver");
}

// A tty some other driver stands behind. A serial_core UART has a `type`, and the kernel makes
// its nodes whether or not a UART is there: `type` 0 says there is none. A terminal of another
// driver has no `type` at all (symlink_status reports that as an error too).
bool ReadOtherDetails(const fs::path& ttyDir, const std::string& node, FoundPort& port) {
    std::error_code ec;
    const bool hasType = fs::exists(fs::symlink_status(ttyDir / "type", ec));
    if (ec && ec != std::errc::no_such_file_or_directory) {
        return false;
    }
    if (!hasType) {
        port.Driver = DriverAbove(ttyDir);
        port.Label = node;
        return true;
    }
    const auto type = ReadValue(ttyDir / "type");
    unsigned value = 0;
    if (!type) {
        return false;
    }
    const auto [end, error] = std::from_chars(type->data(), type->data() + type->size(), value);
    if (error != std::errc() || end != type->data() + type->size() || value == 0) {
        return false;
    }
    port.Driver = DriverAbove(ttyDir);
    port.Label = UartLabel(value, node);
    return true;
}

// An RFCOMM port is bound to a remote device by its address; it has a device of its own only
// while connected.
bool ReadBluetoothDetails(const fs::path& ttyDir, const std::string& node, FoundPort& port) {
    const auto address = ReadOptionalValue(ttyDir / "address");
    if (!address) {
        return false;
    }
    port.Label =
        "Bluetooth " + (address->empty() ? std::string() : *address + " ") + "(" + node + ")";
    return true;
}

// udev's links in one of /dev/serial's folders, by the node they lead to, each node's in name
// order so that the one chosen does not depend on the folder's order.
std::map<std::string, std::vector<std::string>> LinksByNode(const fs::path& folder) {
    std::map<std::string, std::vector<std::string>> links;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string node = LinkName(it->path());
        if (!node.empty()) {
            links[node].push_back(it->path().filename().string());
        }
    }
    for (auto& [node, names] : links) {
        std::sort(names.begin(), names.end());
    }
    return links;
}

// udev's plain links in /dev, "serial0" and "serial1" on a Raspberry Pi: the UART on the pins,
// whichever of the two UARTs is behind them, by the node they lead to.
std::map<std::string, std::vector<std::string>> NumberedSerialLinks(const fs::path& dev) {
    std::map<std::string, std::vector<std::string>> links;
    std::error_code ec;
    fs::directory_iterator it(dev, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto node = ParseNodeName(name);
        if (!node || node->Prefix != "serial" || !it->is_symlink(ec)) {
            continue;
        }
        const std::string target = LinkName(it->path());
        if (!target.empty()) {
            links[target].push_back(name);
        }
    }
    for (auto& [target, names] : links) {
        std::sort(names.begin(), names.end());
    }
    return links;
}

} // namespace

std::vector<FoundPort> ListSerialPortsUnder(const fs::path& root) {
    struct Entry {
        Node At;
        FoundPort Port;
    };
    std::vector<Entry> found;
    std::error_code ec;
    fs::directory_iterator it(root / "sys/class/tty", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto node = ParseNodeName(it->path().filename().string());
        if (!node) {
            continue;
        }
        FoundPort port;
        port.Device = "/dev/" + node->Name;
        std::error_code linkError;
        // Virtual consoles, pseudo-terminals and the like have no device: no driver stands
        // behind them. A bound RFCOMM port has none until it connects.
        bool read = false;
        if (node->Prefix == "rfcomm") {
            read = ReadBluetoothDetails(it->path(), node->Name, port);
        } else if (fs::exists(fs::symlink_status(it->path() / "device", linkError))) {
            const Usb usb = ReadUsbDetails(it->path(), port);
            read = usb == Usb::Read ||
                   (usb == Usb::No && ReadOtherDetails(it->path(), node->Name, port));
        }
        if (read) {
            found.push_back({*node, std::move(port)});
        }
    }
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
        return std::tuple(ListPlace(a.At, a.Port), a.At.Prefix, a.At.Number) <
               std::tuple(ListPlace(b.At, b.Port), b.At.Prefix, b.At.Number);
    });

    const auto byId = LinksByNode(root / "dev/serial/by-id");
    const auto byPath = LinksByNode(root / "dev/serial/by-path");
    const auto numbered = NumberedSerialLinks(root / "dev");
    // Decided for every port before any is named: udev gives adapters alike (the same ids and
    // serial number on the same interface) one by-id name between them, leading to whichever
    // came last, so such a name could open the other one tomorrow.
    std::vector<bool> alike;
    for (const Entry& entry : found) {
        alike.push_back(entry.Port.Identity &&
                        std::count_if(found.begin(), found.end(), [&](const Entry& other) {
                            return other.Port.Identity == entry.Port.Identity &&
                                   other.Port.UsbInterface == entry.Port.UsbInterface;
                        }) > 1);
    }
    std::vector<FoundPort> ports;
    for (std::size_t at = 0; at < found.size(); ++at) {
        const Node& node = found[at].At;
        FoundPort& port = found[at].Port;
        // An adapter without a serial number cannot be told from another of its kind: by-id
        // would lead to whichever was plugged in last, so it goes by its socket, even alone.
        const bool byIdNames = port.Identity && !port.Identity->Serial.empty() && !alike[at];
        const auto id = byId.find(node.Name);
        const auto path = byPath.find(node.Name);
        const auto serialLink = numbered.find(node.Name);
        if (byIdNames && id != byId.end() && id->second.size() == 1) {
            port.Name = "/dev/serial/by-id/" + id->second.front();
        } else if (serialLink != numbered.end()) {
            port.Name = "/dev/" + serialLink->second.front();
        } else if (path != byPath.end()) {
            port.Name = "/dev/serial/by-path/" + path->second.front();
        } else {
            port.Name = port.Device;
        }
        // A name kept from another day (a socket's by-path link, the by-id link clones share)
        // that leads here now is this port's, whichever name it is listed by.
        for (const auto& [links, folder] :
             {std::pair{&byId, "/dev/serial/by-id/"}, std::pair{&byPath, "/dev/serial/by-path/"},
              std::pair{&numbered, "/dev/"}}) {
            if (const auto to = links->find(node.Name); to != links->end()) {
                for (const std::string& link : to->second) {
                    if (folder + link != port.Name) {
                        port.OtherNames.push_back(folder + link);
                    }
                }
            }
        }
        if (port.Identity) {
            port.Label = AdapterLabel(port.Identity, port.Manufacturer, port.Product, node.Name);
        }
        port.BreakNote = KnownBreakNote(port.Identity, port.UsbInterface);
        ports.push_back(std::move(port));
    }
    return ports;
}

std::vector<FoundPort> ListSerialPorts() {
    return ListSerialPortsUnder("/");
}

} // namespace varnok::serial
