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

enum class Kind { UsbSerial, Acm, Uart };

struct Node {
    Kind NodeKind;
    unsigned Number;
    std::string Name;
};

std::optional<Node> ParseNodeName(const std::string& name) {
    static const std::pair<const char*, Kind> kPrefixes[] = {
        {"ttyUSB", Kind::UsbSerial}, {"ttyACM", Kind::Acm}, {"ttyS", Kind::Uart}};
    for (const auto& [prefix, kind] : kPrefixes) {
        const std::string_view p(prefix);
        if (name.size() <= p.size() || name.compare(0, p.size(), p) != 0) {
            continue;
        }
        unsigned number = 0;
        const char* first = name.data() + p.size();
        const char* last = name.data() + name.size();
        const auto [end, error] = std::from_chars(first, last, number);
        if (error != std::errc() || end != last || (*first == '0' && last - first > 1)) {
            return std::nullopt;
        }
        return Node{kind, number, name};
    }
    return std::nullopt;
}

// The USB interface a tty hangs from and the device above it: a ttyACM's `device` is the
// interface itself, a ttyUSB's is the usb-serial port one level below it.
bool ReadUsbDetails(const fs::path& ttyDir, FoundPort& port) {
    std::error_code ec;
    fs::path at = fs::canonical(ttyDir / "device", ec);
    if (ec) {
        return false;
    }
    for (int level = 0; level < 3 && !fs::exists(at / "bInterfaceNumber", ec); ++level) {
        at = at.parent_path();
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
        return false;
    }
    port.UsbInterface = static_cast<int>(*interfaceNumber);
    port.Identity = AdapterIdentity{static_cast<std::uint16_t>(*vid),
                                    static_cast<std::uint16_t>(*pid), *serial};
    port.Manufacturer = *manufacturer;
    port.Product = *product;
    port.Driver = LinkName(at / "driver");
    return true;
}

// The UART's kind as the kernel names it (its serial_core type numbers).
std::string UartLabel(unsigned type, const std::string& node) {
    static const std::map<unsigned, const char*> kTypes{
        {1, "8250"},  {2, "16450"},   {3, "16550"},    {4, "16550A"},
        {8, "16750"}, {10, "16C950"}, {14, "NS16550A"}};
    const auto known = kTypes.find(type);
    return std::string("UART ") + (known == kTypes.end() ? "" : std::string(known->second) + " ") +
           "(" + node + ")";
}

// The kernel makes ttyS nodes whether or not a UART is behind them; `type` 0 says there is none.
bool ReadUartDetails(const fs::path& ttyDir, const std::string& node, FoundPort& port) {
    const auto type = ReadValue(ttyDir / "type");
    unsigned value = 0;
    if (!type) {
        return false;
    }
    const auto [end, error] = std::from_chars(type->data(), type->data() + type->size(), value);
    if (error != std::errc() || end != type->data() + type->size() || value == 0) {
        return false;
    }
    // Since Linux 6.5 a UART's device is a port of the serial-base bus ("port", under "ctrl"):
    // its driver is named above them.
    std::error_code ec;
    fs::path device = fs::canonical(ttyDir / "device", ec);
    for (int level = 0; !ec && level < 3; ++level) {
        const fs::path driver = fs::read_symlink(device / "driver", ec);
        if (ec || driver.string().find("/serial-base/") == std::string::npos) {
            break;
        }
        device = device.parent_path();
    }
    port.Driver = ec ? std::string() : LinkName(device / "driver");
    port.Label = UartLabel(value, node);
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

} // namespace

std::vector<FoundPort> ListSerialPortsUnder(const fs::path& root) {
    std::vector<std::pair<Node, FoundPort>> found;
    std::error_code ec;
    fs::directory_iterator it(root / "sys/class/tty", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto node = ParseNodeName(it->path().filename().string());
        if (!node) {
            continue;
        }
        FoundPort port;
        port.Device = "/dev/" + node->Name;
        const bool read = node->NodeKind == Kind::Uart
                              ? ReadUartDetails(it->path(), node->Name, port)
                              : ReadUsbDetails(it->path(), port);
        if (read) {
            found.emplace_back(*node, std::move(port));
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first.NodeKind, a.first.Number) <
               std::tie(b.first.NodeKind, b.first.Number);
    });

    const auto byId = LinksByNode(root / "dev/serial/by-id");
    const auto byPath = LinksByNode(root / "dev/serial/by-path");
    std::vector<FoundPort> ports;
    for (auto& entry : found) {
        // A lambda below looks at the port: clang 14 cannot capture a structured binding.
        const auto& node = entry.first;
        FoundPort& port = entry.second;
        // udev gives adapters alike (the same ids and serial number, or none) one by-id name
        // between them, leading to whichever came last: such a name could open the other one
        // tomorrow, so they go by the socket they are in.
        const bool alike =
            port.Identity && std::count_if(found.begin(), found.end(), [&](const auto& other) {
                                 return other.second.Identity == port.Identity &&
                                        other.second.UsbInterface == port.UsbInterface;
                             }) > 1;
        const auto id = byId.find(node.Name);
        const auto path = byPath.find(node.Name);
        if (id != byId.end() && id->second.size() == 1 && !alike) {
            port.Name = "/dev/serial/by-id/" + id->second.front();
        } else if (path != byPath.end()) {
            port.Name = "/dev/serial/by-path/" + path->second.front();
        } else {
            port.Name = port.Device;
        }
        if (node.NodeKind != Kind::Uart) {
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
