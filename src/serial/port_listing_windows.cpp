// The serial ports of a Windows system: the COM names present now from the registry's
// HARDWARE\DEVICEMAP\SERIALCOMM, and what SetupAPI's Ports class says of each one's device
// (friendly name, maker, driver, hardware and instance ids). Nothing is opened but the registry and
// SetupAPI; a port SetupAPI does not describe is still listed by its COM name.
#include "serial/port_listing.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include <algorithm>
#include <charconv>
#include <map>

namespace varnok::serial {

namespace {

// The Ports device class ({4d36e978-e325-11ce-bfc1-08002be10318}), written out so that no GUID
// library is needed.
constexpr GUID kPortsClass{
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

std::string ToUtf8(const wchar_t* text, std::size_t length) {
    if (length == 0) {
        return {};
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                           nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size, nullptr,
                          nullptr);
    return utf8;
}

// A registry or SetupAPI string up to its first NUL (a REG_MULTI_SZ gives its first string).
std::string FirstString(const std::vector<wchar_t>& data) {
    const auto end = std::find(data.begin(), data.end(), L'\0');
    return ToUtf8(data.data(), static_cast<std::size_t>(end - data.begin()));
}

std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// The COM names under SERIALCOMM: each value's data is a name ("COM14"), its value name the
// kernel device behind it ("\Device\Serial0", "\Device\VCP0").
std::vector<std::string> ReadSerialComm() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &key) != ERROR_SUCCESS) {
        return names;
    }
    DWORD valueNameMax = 0;
    DWORD dataMax = 0;
    if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           &valueNameMax, &dataMax, nullptr, nullptr) == ERROR_SUCCESS) {
        std::vector<wchar_t> valueName(valueNameMax + 1);
        std::vector<wchar_t> data(dataMax / sizeof(wchar_t) + 1);
        for (DWORD index = 0;; ++index) {
            DWORD nameLength = static_cast<DWORD>(valueName.size());
            DWORD dataBytes = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
            DWORD type = 0;
            std::fill(data.begin(), data.end(), L'\0');
            const LONG result =
                ::RegEnumValueW(key, index, valueName.data(), &nameLength, nullptr, &type,
                                reinterpret_cast<BYTE*>(data.data()), &dataBytes);
            if (result == ERROR_NO_MORE_ITEMS) {
                break;
            }
            // A value added while this one is read, or of another type, is passed over.
            if (result != ERROR_SUCCESS || type != REG_SZ) {
                continue;
            }
            std::string name = FirstString(data);
            if (!name.empty()) {
                names.push_back(std::move(name));
            }
        }
    }
    ::RegCloseKey(key);
    return names;
}

std::vector<wchar_t> DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    DWORD bytes = 0;
    ::SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr, nullptr, 0, &bytes);
    if (bytes == 0) {
        return {};
    }
    std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 2, L'\0');
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr,
                                             reinterpret_cast<BYTE*>(data.data()), bytes,
                                             nullptr)) {
        return {};
    }
    return data;
}

std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::vector<wchar_t> data(256, L'\0');
    DWORD bytes = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
    DWORD type = 0;
    const LONG result = ::RegQueryValueExW(key, L"PortName", nullptr, &type,
                                           reinterpret_cast<BYTE*>(data.data()), &bytes);
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_SZ ? FirstString(data) : std::string();
}

struct Described {
    std::string FriendlyName;
    std::string Description;
    std::string Manufacturer;
    std::string Service;
    std::string HardwareId;
    std::string InstanceId;
};

// What SetupAPI says of the present ports, by their COM names in upper case.
std::map<std::string, Described> DescribePorts() {
    std::map<std::string, Described> described;
    HDEVINFO set = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) {
        return described;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        const std::string portName = PortNameOf(set, device);
        if (portName.empty()) {
            continue;
        }
        Described d;
        d.FriendlyName = FirstString(DeviceProperty(set, device, SPDRP_FRIENDLYNAME));
        d.Description = FirstString(DeviceProperty(set, device, SPDRP_DEVICEDESC));
        d.Manufacturer = FirstString(DeviceProperty(set, device, SPDRP_MFG));
        d.Service = FirstString(DeviceProperty(set, device, SPDRP_SERVICE));
        d.HardwareId = FirstString(DeviceProperty(set, device, SPDRP_HARDWAREID));
        std::vector<wchar_t> instance(MAX_DEVICE_ID_LEN + 1, L'\0');
        if (::SetupDiGetDeviceInstanceIdW(set, &device, instance.data(),
                                          static_cast<DWORD>(instance.size() - 1), nullptr)) {
            d.InstanceId = FirstString(instance);
        }
        described.emplace(UpperAscii(portName), std::move(d));
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return described;
}

// COM names in the order of their numbers, other names after them in text order.
bool ComOrder(const std::string& a, const std::string& b) {
    const auto number = [](const std::string& name) -> unsigned long {
        unsigned long value = 0;
        if (name.size() > 3 && UpperAscii(name.substr(0, 3)) == "COM") {
            const auto [end, error] =
                std::from_chars(name.data() + 3, name.data() + name.size(), value);
            if (error == std::errc() && end == name.data() + name.size()) {
                return value;
            }
        }
        return ~0UL;
    };
    return std::pair(number(a), a) < std::pair(number(b), b);
}

} // namespace

std::vector<FoundPort> ListSerialPorts() {
    std::vector<std::string> names = ReadSerialComm();
    std::sort(names.begin(), names.end(), ComOrder);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    const auto described = DescribePorts();

    std::vector<FoundPort> ports;
    for (const auto& name : names) {
        FoundPort port;
        port.Name = name;
        port.Device = name;
        const auto it = described.find(UpperAscii(name));
        if (it == described.end()) {
            port.Label = name;
            ports.push_back(std::move(port));
            continue;
        }
        const Described& d = it->second;
        port.Driver = d.Service;
        port.Manufacturer = d.Manufacturer;
        port.Product = d.Description;
        if (const auto ids = ParseWindowsDeviceIds(d.HardwareId, d.InstanceId)) {
            port.Identity = ids->Identity;
            port.SerialHasPortLetter = ids->SerialHasPortLetter;
            port.UsbInterface = ids->Interface;
        }
        port.Label = WindowsPortLabel(d.FriendlyName, port.Identity, name);
        port.BreakNote = KnownBreakNote(port.Identity, port.UsbInterface);
        ports.push_back(std::move(port));
    }
    return ports;
}

} // namespace varnok::serial
