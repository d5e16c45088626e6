// The serial port listing over a tree laid out as a Linux system's sysfs and udev links, built
// here as the kernel lays it out for each kind of port, with the ports that must be left out
// beside the ones that must be found.
#include "serial/port_listing.h"

#include "file_tree.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fstream>
#include <tuple>
#include <vector>

using namespace varnok::serial;
using varnok::testing::LinkInTree;
using varnok::testing::WriteTreeFile;
namespace fs = std::filesystem;

namespace {

struct UsbDevice {
    std::string Path; // under sys/devices/pci0000:00/0000:00:14.0/usb1
    std::string Vid, Pid, Manufacturer, Product, Serial;
};

const fs::path kUsbBus = "sys/devices/pci0000:00/0000:00:14.0/usb1";

void AddUsbDevice(const fs::path& root, const UsbDevice& d) {
    const fs::path dir = root / kUsbBus / d.Path;
    WriteTreeFile(dir / "idVendor", d.Vid + "\n");
    WriteTreeFile(dir / "idProduct", d.Pid + "\n");
    for (const auto& [name, value] : {std::pair{"manufacturer", d.Manufacturer},
                                      {"product", d.Product},
                                      {"serial", d.Serial}}) {
        if (!value.empty()) { // a device without the string has no file
            WriteTreeFile(dir / name, value + "\n");
        }
    }
}

// A usb-serial port (ttyUSB): the tty's `device` is the port, one level below the interface.
void AddUsbSerialPort(const fs::path& root, const std::string& devicePath, int interface,
                      const std::string& driver, const std::string& node) {
    const std::string ifName = devicePath + ":1." + std::to_string(interface);
    const fs::path ifDir = root / kUsbBus / devicePath / ifName;
    char number[8]; // two hex digits, as the kernel writes it
    std::snprintf(number, sizeof number, "%02x\n", interface);
    WriteTreeFile(ifDir / "bInterfaceNumber", number);
    LinkInTree(ifDir / "driver", "/sys/bus/usb/drivers/" + driver);
    LinkInTree(ifDir / node / "driver", "/sys/bus/usb-serial/drivers/" + driver);
    const fs::path ttyDir = ifDir / node / "tty" / node;
    fs::create_directories(ttyDir);
    LinkInTree(ttyDir / "device", "../../../" + node);
    LinkInTree(root / "sys/class/tty" / node, "../../devices/pci0000:00/0000:00:14.0/usb1/" +
                                                  devicePath + "/" + ifName + "/" + node + "/tty/" +
                                                  node);
}

// A CDC ACM port: the tty's `device` is the interface itself.
void AddAcmPort(const fs::path& root, const std::string& devicePath, const std::string& node) {
    const std::string ifName = devicePath + ":1.0";
    const fs::path ifDir = root / kUsbBus / devicePath / ifName;
    WriteTreeFile(ifDir / "bInterfaceNumber", "00\n");
    LinkInTree(ifDir / "driver", "/sys/bus/usb/drivers/cdc_acm");
    const fs::path ttyDir = ifDir / "tty" / node;
    fs::create_directories(ttyDir);
    LinkInTree(ttyDir / "device", "../../../" + ifName);
    LinkInTree(root / "sys/class/tty" / node, "../../devices/pci0000:00/0000:00:14.0/usb1/" +
                                                  devicePath + "/" + ifName + "/tty/" + node);
}

// A UART as a platform device, its driver the tty's device's own.
void AddUart(const fs::path& root, const std::string& node, const std::string& type,
             const std::string& device = "serial8250") {
    const fs::path deviceDir = root / "sys/devices/platform" / device;
    const fs::path ttyDir = deviceDir / "tty" / node;
    WriteTreeFile(ttyDir / "type", type + "\n");
    LinkInTree(ttyDir / "device", "../../../" + device);
    if (!fs::is_symlink(deviceDir / "driver")) {
        LinkInTree(deviceDir / "driver", "/sys/bus/platform/drivers/" + device);
    }
    LinkInTree(root / "sys/class/tty" / node, "../../devices/platform/" + device + "/tty/" + node);
}

// A UART as Linux 6.5 and later lay it out: the tty's device is a port of the serial-base bus,
// under its controller, under the device the serial driver took.
void AddSerialBaseUart(const fs::path& root, const std::string& node, const std::string& type) {
    const fs::path device = root / "sys/devices/pnp0/00:04";
    const fs::path port = device / "00:04:0/00:04:0.0";
    const fs::path ttyDir = port / "tty" / node;
    WriteTreeFile(ttyDir / "type", type + "\n");
    LinkInTree(ttyDir / "device", "../../../00:04:0.0");
    LinkInTree(port / "driver", "../../../../../bus/serial-base/drivers/port");
    LinkInTree(port.parent_path() / "driver", "../../../../bus/serial-base/drivers/ctrl");
    LinkInTree(device / "driver", "../../../bus/pnp/drivers/serial");
    LinkInTree(root / "sys/class/tty" / node,
               "../../devices/pnp0/00:04/00:04:0/00:04:0.0/tty/" + node);
}

void AddUdevLink(const fs::path& root, const std::string& folder, const std::string& name,
                 const std::string& node) {
    LinkInTree(root / "dev/serial" / folder / name, "../../" + node);
}

const std::string kFtdiById = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
const std::string kCp2105ById =
    "usb-Silicon_Labs_CP2105_Dual_USB_to_UART_Bridge_Controller_00A1B2C3-if0";
const std::string kPicoById = "usb-Raspberry_Pi_Pico_E6605838-if00";
const std::string kPath = "pci-0000:00:14.0-";

void BuildTree(const fs::path& root) {
    // FTDI with a serial number and its by-id link.
    AddUsbDevice(root, {"1-1", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI"});
    AddUsbSerialPort(root, "1-1", 0, "ftdi_sio", "ttyUSB0");
    AddUdevLink(root, "by-id", kFtdiById, "ttyUSB0");
    AddUdevLink(root, "by-path", kPath + "usb-0:1:1.0-port0", "ttyUSB0");

    // Two CH340s without serial numbers: udev left the one by-id name to the later one. Their
    // by-path links are made in opposite orders, so that a folder read in the order the links
    // were made lists them differently.
    for (const auto& [device, node] :
         {std::pair<std::string, std::string>{"1-2", "ttyUSB1"}, {"1-3", "ttyUSB2"}}) {
        AddUsbDevice(root, {device, "1a86", "7523", "", "USB Serial", ""});
        AddUsbSerialPort(root, device, 0, "ch341", node);
        // Newer udev adds a "usbv2" name beside the older one; the older one is kept.
        const std::string older = kPath + "usb-0:" + device.substr(2) + ":1.0-port0";
        const std::string newer = kPath + "usbv2-0:" + device.substr(2) + ":1.0-port0";
        for (const std::string& name :
             node == "ttyUSB1" ? std::vector{newer, older} : std::vector{older, newer}) {
            AddUdevLink(root, "by-path", name, node);
        }
    }
    AddUdevLink(root, "by-id", "usb-1a86_USB_Serial-if00-port0", "ttyUSB2");

    // Two FT232R clones sharing one serial number: udev's one by-id name leads to the later.
    for (const auto& [device, node] :
         {std::pair<std::string, std::string>{"1-7", "ttyUSB4"}, {"1-8", "ttyUSB5"}}) {
        AddUsbDevice(root, {device, "0403", "6001", "FTDI", "FT232R USB UART", "A9CL0NE1"});
        AddUsbSerialPort(root, device, 0, "ftdi_sio", node);
        AddUdevLink(root, "by-path", kPath + "usb-0:" + device.substr(2) + ":1.0-port0", node);
    }
    AddUdevLink(root, "by-id", "usb-FTDI_FT232R_USB_UART_A9CL0NE1-if00-port0", "ttyUSB5");

    // A PL2303 with two by-id names: neither can be told to be the one udev keeps.
    AddUsbDevice(root, {"1-9", "067b", "2303", "Prolific Technology Inc.", "USB-Serial Controller",
                        "PL7Q2"});
    AddUsbSerialPort(root, "1-9", 0, "pl2303", "ttyUSB6");
    AddUdevLink(root, "by-id",
                "usb-Prolific_Technology_Inc._USB-Serial_Controller_PL7Q2-if00-port0", "ttyUSB6");
    AddUdevLink(root, "by-id", "usb-Prolific_USB-Serial_Controller_PL7Q2-if00-port0", "ttyUSB6");
    AddUdevLink(root, "by-path", kPath + "usb-0:9:1.0-port0", "ttyUSB6");

    // A CP2105: two interfaces of one device, numbered so that their order must be by number.
    AddUsbDevice(root, {"1-4", "10c4", "ea70", "Silicon Labs",
                        "CP2105 Dual USB to UART Bridge Controller", "00A1B2C3"});
    AddUsbSerialPort(root, "1-4", 0, "cp210x", "ttyUSB3");
    AddUsbSerialPort(root, "1-4", 1, "cp210x", "ttyUSB10");
    AddUdevLink(root, "by-id", kCp2105ById + "0-port0", "ttyUSB3");
    AddUdevLink(root, "by-id", kCp2105ById + "1-port0", "ttyUSB10");

    // A CDC ACM device of a maker the program does not know by its ids.
    AddUsbDevice(root, {"1-5", "2e8a", "000a", "Raspberry Pi", "Raspberry Pi Pico", "E6605838"});
    AddAcmPort(root, "1-5", "ttyACM0");
    AddUdevLink(root, "by-id", kPicoById, "ttyACM0");

    // UARTs behind ttyS0 and ttyS1, none behind ttyS5.
    AddSerialBaseUart(root, "ttyS0", "4");
    AddUart(root, "ttyS1", "1");
    AddUart(root, "ttyS5", "0");

    // A Raspberry Pi's PL011 (the kernel's AMBA type) with the name its pins are known by, and
    // its second one with no UART behind it; a Jetson's and an i.MX board's UARTs.
    AddUart(root, "ttyAMA0", "32", "3f201000.serial");
    AddUart(root, "ttyAMA1", "0", "3f201000.serial");
    LinkInTree(root / "dev/serial0", "ttyAMA0");
    AddUart(root, "ttyTHS2", "20", "3110000.serial");
    AddUart(root, "ttymxc0", "62", "2020000.serial");

    // A Bluetooth serial port bound to a remote device: no device of its own until it connects.
    const fs::path rfcomm = root / "sys/devices/virtual/tty/rfcomm0";
    WriteTreeFile(rfcomm / "address", "00:1a:7d:da:71:13\n");
    WriteTreeFile(rfcomm / "channel", "1\n");
    LinkInTree(root / "sys/class/tty/rfcomm0", "../../devices/virtual/tty/rfcomm0");

    // Left out: a device gone with its tty still listed, a vendor id that cannot be read (a link
    // loop, which no permission lets anyone read), a UART type that is a folder, a node name
    // no driver makes (a leading zero), and tty kinds that no driver stands behind.
    fs::create_directories(root / "sys/devices/virtual/tty/ttyUSB7");
    LinkInTree(root / "sys/devices/virtual/tty/ttyUSB7/device", "../../../gone/1-9:1.0/ttyUSB7");
    LinkInTree(root / "sys/class/tty/ttyUSB7", "../../devices/virtual/tty/ttyUSB7");
    AddUdevLink(root, "by-id", "usb-Gone_Adapter-if00-port0", "ttyUSB7");
    AddUsbDevice(root, {"1-6", "0403", "6001", "FTDI", "FT232R USB UART", "B1"});
    fs::remove(root / kUsbBus / "1-6/idVendor");
    LinkInTree(root / kUsbBus / "1-6/idVendor", "idVendor");
    AddUsbSerialPort(root, "1-6", 0, "ftdi_sio", "ttyUSB8");
    AddUart(root, "ttyS2", "4");
    fs::remove(root / "sys/devices/platform/serial8250/tty/ttyS2/type");
    fs::create_directories(root / "sys/devices/platform/serial8250/tty/ttyS2/type");
    AddUart(root, "ttyS01", "4");
    for (const char* other : {"tty0", "console", "ptmx", "ttyUSB", "ttyprintk", "ttyGS0"}) {
        fs::create_directories(root / "sys/devices/virtual/tty" / other);
        LinkInTree(root / "sys/class/tty" / other,
                   std::string("../../devices/virtual/tty/") + other);
    }
}

const FoundPort* FindDevice(const std::vector<FoundPort>& ports, const std::string& device) {
    for (const auto& port : ports) {
        if (port.Device == device) {
            return &port;
        }
    }
    return nullptr;
}

} // namespace

class PortListing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void portsFoundInOrder();
    void eachPort_data();
    void eachPort();
    void adapterWithoutSerialGoesBySocket();
    void serialNumberNotAlikeToNone();
    void missingTreeGivesNoPorts();
    void otherTerminalsAndPaddedStrings();
    void keptAdapterFoundAgain_data();
    void keptAdapterFoundAgain();

private:
    QTemporaryDir Dir;
    std::vector<FoundPort> Ports;
};

void PortListing::initTestCase() {
    QVERIFY(Dir.isValid());
    BuildTree(Dir.path().toStdString());
    Ports = ListSerialPortsUnder(Dir.path().toStdString());
}

void PortListing::portsFoundInOrder() {
    QStringList devices;
    for (const auto& port : Ports) {
        devices << QString::fromStdString(port.Device);
    }
    QCOMPARE(devices, QStringList({"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3",
                                   "/dev/ttyUSB4", "/dev/ttyUSB5", "/dev/ttyUSB6", "/dev/ttyUSB10",
                                   "/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyAMA0",
                                   "/dev/ttyTHS2", "/dev/ttymxc0", "/dev/rfcomm0"}));
    // The same tree read again gives the same list.
    const auto again = ListSerialPortsUnder(Dir.path().toStdString());
    QCOMPARE(again.size(), Ports.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        QCOMPARE(again[i].Name, Ports[i].Name);
    }
}

void PortListing::eachPort_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<int>("vid"); // -1: no USB identity
    QTest::addColumn<int>("pid");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("usbInterface");
    QTest::addColumn<QString>("breakNote");

    const QString byId = "/dev/serial/by-id/";
    const QString byPath = QString::fromStdString("/dev/serial/by-path/" + kPath);
    QTest::newRow("FTDI, by-id") << "/dev/ttyUSB0" << byId + QString::fromStdString(kFtdiById)
                                 << "FTDI FT232R A50285BI (ttyUSB0)"
                                 << "ftdi_sio" << 0x0403 << 0x6001 << "A50285BI" << 0 << "";
    // An adapter without a serial number goes by its socket, even the one udev's by-id leads to.
    QTest::newRow("CH340 without serial, by-path") << "/dev/ttyUSB1" << byPath + "usb-0:2:1.0-port0"
                                                   << "WCH CH340 (ttyUSB1)"
                                                   << "ch341" << 0x1a86 << 0x7523 << "" << 0 << "";
    QTest::newRow("CH340 holding the by-id, by-path")
        << "/dev/ttyUSB2" << byPath + "usb-0:3:1.0-port0"
        << "WCH CH340 (ttyUSB2)"
        << "ch341" << 0x1a86 << 0x7523 << "" << 0 << "";
    QTest::newRow("clone without the by-id, by-path")
        << "/dev/ttyUSB4" << byPath + "usb-0:7:1.0-port0"
        << "FTDI FT232R A9CL0NE1 (ttyUSB4)"
        << "ftdi_sio" << 0x0403 << 0x6001 << "A9CL0NE1" << 0 << "";
    QTest::newRow("clone holding the by-id, by-path")
        << "/dev/ttyUSB5" << byPath + "usb-0:8:1.0-port0"
        << "FTDI FT232R A9CL0NE1 (ttyUSB5)"
        << "ftdi_sio" << 0x0403 << 0x6001 << "A9CL0NE1" << 0 << "";
    QTest::newRow("two by-id names, by-path") << "/dev/ttyUSB6" << byPath + "usb-0:9:1.0-port0"
                                              << "Prolific PL2303 PL7Q2 (ttyUSB6)"
                                              << "pl2303" << 0x067b << 0x2303 << "PL7Q2" << 0 << "";
    QTest::newRow("CP2105 first port")
        << "/dev/ttyUSB3" << byId + QString::fromStdString(kCp2105ById) + "0-port0"
        << "Silicon Labs CP2105 00A1B2C3 (ttyUSB3)"
        << "cp210x" << 0x10c4 << 0xea70 << "00A1B2C3" << 0 << "";
    QTest::newRow("CP2105 second port, no break")
        << "/dev/ttyUSB10" << byId + QString::fromStdString(kCp2105ById) + "1-port0"
        << "Silicon Labs CP2105 00A1B2C3 (ttyUSB10)"
        << "cp210x" << 0x10c4 << 0xea70 << "00A1B2C3" << 1 << QString::fromUtf8(kNoBreakNote);
    QTest::newRow("ttyACM, unknown chip")
        << "/dev/ttyACM0" << byId + QString::fromStdString(kPicoById)
        << "Raspberry Pi Pico E6605838 (ttyACM0)"
        << "cdc_acm" << 0x2e8a << 0x000a << "E6605838" << 0 << "";
    QTest::newRow("UART behind the serial-base bus") << "/dev/ttyS0"
                                                     << "/dev/ttyS0"
                                                     << "UART 16550A (ttyS0)"
                                                     << "serial" << -1 << -1 << "" << -1 << "";
    QTest::newRow("UART, platform device") << "/dev/ttyS1"
                                           << "/dev/ttyS1"
                                           << "UART 8250 (ttyS1)"
                                           << "serial8250" << -1 << -1 << "" << -1 << "";
    QTest::newRow("Raspberry Pi's UART, by the name of its pins")
        << "/dev/ttyAMA0"
        << "/dev/serial0"
        << "UART AMBA (ttyAMA0)"
        << "3f201000.serial" << -1 << -1 << "" << -1 << "";
    QTest::newRow("Jetson's UART") << "/dev/ttyTHS2"
                                   << "/dev/ttyTHS2"
                                   << "UART Tegra (ttyTHS2)"
                                   << "3110000.serial" << -1 << -1 << "" << -1 << "";
    QTest::newRow("i.MX UART") << "/dev/ttymxc0"
                               << "/dev/ttymxc0"
                               << "UART i.MX (ttymxc0)"
                               << "2020000.serial" << -1 << -1 << "" << -1 << "";
    QTest::newRow("Bluetooth") << "/dev/rfcomm0"
                               << "/dev/rfcomm0"
                               << "Bluetooth 00:1a:7d:da:71:13 (rfcomm0)"
                               << "" << -1 << -1 << "" << -1 << "";
}

void PortListing::eachPort() {
    QFETCH(QString, device);
    QFETCH(QString, name);
    QFETCH(QString, label);
    QFETCH(QString, driver);
    QFETCH(int, vid);
    QFETCH(int, pid);
    QFETCH(QString, serial);
    QFETCH(int, usbInterface);
    QFETCH(QString, breakNote);

    const FoundPort* port = FindDevice(Ports, device.toStdString());
    QVERIFY(port != nullptr);
    QCOMPARE(QString::fromStdString(port->Name), name);
    QCOMPARE(QString::fromStdString(port->Label), label);
    QCOMPARE(QString::fromStdString(port->Driver), driver);
    QCOMPARE(port->Identity.has_value(), vid >= 0);
    if (port->Identity) {
        QCOMPARE(int(port->Identity->Vid), vid);
        QCOMPARE(int(port->Identity->Pid), pid);
        QCOMPARE(QString::fromStdString(port->Identity->Serial), serial);
    }
    QCOMPARE(port->UsbInterface, usbInterface);
    QCOMPARE(QString::fromStdString(port->BreakNote), breakNote);
}

// An adapter without a serial number goes by its socket even alone: udev's by-id name would lead
// to whichever alike adapter came last once a second one is plugged in. Without udev's links the
// node itself is the name.
void PortListing::adapterWithoutSerialGoesBySocket() {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    AddUsbDevice(root, {"1-2", "1a86", "7523", "", "USB Serial", ""});
    AddUsbSerialPort(root, "1-2", 0, "ch341", "ttyUSB0");
    AddUdevLink(root, "by-id", "usb-1a86_USB_Serial-if00-port0", "ttyUSB0");
    AddUdevLink(root, "by-path", kPath + "usb-0:2:1.0-port0", "ttyUSB0");
    AddUsbDevice(root, {"1-3", "0403", "6014", "FTDI", "Single RS232-HS", "FT5XYZ"});
    AddUsbSerialPort(root, "1-3", 0, "ftdi_sio", "ttyUSB1");

    const auto ports = ListSerialPortsUnder(root);
    QCOMPARE(ports.size(), std::size_t(2));
    QCOMPARE(ports[0].Name, "/dev/serial/by-path/" + kPath + "usb-0:2:1.0-port0");
    QCOMPARE(ports[1].Name, "/dev/ttyUSB1");
    QCOMPARE(ports[1].Label, "FTDI FT232H FT5XYZ (ttyUSB1)");
}

// An adapter with a serial number is not made alike to a later one of the same chip without.
void PortListing::serialNumberNotAlikeToNone() {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    for (const auto& [device, node, serial] :
         {std::tuple<std::string, std::string, std::string>{"1-1", "ttyUSB0", "A50285BI"},
          {"1-2", "ttyUSB1", ""}}) {
        AddUsbDevice(root, {device, "0403", "6001", "FTDI", "FT232R USB UART", serial});
        AddUsbSerialPort(root, device, 0, "ftdi_sio", node);
        AddUdevLink(root, "by-path", kPath + "usb-0:" + device.substr(2) + ":1.0-port0", node);
    }
    AddUdevLink(root, "by-id", kFtdiById, "ttyUSB0");
    AddUdevLink(root, "by-id", "usb-FTDI_FT232R_USB_UART-if00-port0", "ttyUSB1");

    const auto ports = ListSerialPortsUnder(root);
    QCOMPARE(ports.size(), std::size_t(2));
    QCOMPARE(ports[0].Name, "/dev/serial/by-id/" + kFtdiById);
    QCOMPARE(ports[1].Name, "/dev/serial/by-path/" + kPath + "usb-0:2:1.0-port0");
}

void PortListing::missingTreeGivesNoPorts() {
    QTemporaryDir dir;
    QVERIFY(ListSerialPortsUnder(dir.filePath("nothing").toStdString()).empty());
}

// A terminal a driver stands behind that is no UART (no `type` file) is listed by its node; a
// UART of a type the program does not name is a UART; USB strings padded with blanks are shown
// without them.
void PortListing::otherTerminalsAndPaddedStrings() {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    const fs::path rpmsg = root / "sys/devices/virtual/rpmsg/virtio0.rpmsg-tty.-1.1024";
    fs::create_directories(rpmsg / "tty/ttyRPMSG0");
    LinkInTree(rpmsg / "driver", "/sys/bus/rpmsg/drivers/rpmsg_tty");
    LinkInTree(rpmsg / "tty/ttyRPMSG0/device", "../../../virtio0.rpmsg-tty.-1.1024");
    LinkInTree(root / "sys/class/tty/ttyRPMSG0",
               "../../devices/virtual/rpmsg/virtio0.rpmsg-tty.-1.1024/tty/ttyRPMSG0");
    AddUart(root, "ttyS3", "99");
    AddUsbDevice(root, {"1-1", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI    "});
    AddUsbSerialPort(root, "1-1", 0, "ftdi_sio", "ttyUSB0");
    AddUsbDevice(root, {"1-2", "1234", "5678", "  Acme   ", "Acme Bridge    ", "SN1 "});
    AddUsbSerialPort(root, "1-2", 0, "usb_serial_simple", "ttyUSB1");

    const auto ports = ListSerialPortsUnder(root);
    QStringList labels;
    QStringList drivers;
    for (const FoundPort& port : ports) {
        labels << QString::fromStdString(port.Label);
        drivers << QString::fromStdString(port.Driver);
    }
    QCOMPARE(labels, QStringList({"FTDI FT232R A50285BI (ttyUSB0)", "Acme Bridge SN1 (ttyUSB1)",
                                  "UART (ttyS3)", "ttyRPMSG0"}));
    QCOMPARE(drivers.last(), QStringLiteral("rpmsg_tty"));
    // The identity keeps the serial number as the device gives it: it is what was kept before.
    QCOMPARE(ports.front().Identity->Serial, std::string("A50285BI    "));
}

namespace {

const std::string kDualById = "usb-FTDI_Dual_RS232-HS_FT4D2X-if0";

// An FT2232 (0403:6010) in socket 1-6 with its ports as `nodes` (interface, node), each with its
// by-id and by-path links; a port whose driver was unbound (openocd on port A) has none.
void AddDualFtdi(const fs::path& root, const std::vector<std::pair<int, std::string>>& nodes) {
    AddUsbDevice(root, {"1-6", "0403", "6010", "FTDI", "Dual RS232-HS", "FT4D2X"});
    for (const auto& [interface, node] : nodes) {
        AddUsbSerialPort(root, "1-6", interface, "ftdi_sio", node);
        const std::string number = std::to_string(interface);
        AddUdevLink(root, "by-id", kDualById + number + "-port0", node);
        AddUdevLink(root, "by-path", kPath + "usb-0:6:1." + number + "-port0", node);
    }
}

// Two FT232R clones sharing serial number A9CL0NE1 in sockets 2 and 3 as `plugged` says, with
// udev's one by-id link on the later one.
void AddClones(const fs::path& root, const std::vector<std::string>& plugged) {
    std::string last;
    for (const std::string& socket : plugged) {
        const std::string node = "ttyUSB" + socket.substr(2);
        AddUsbDevice(root, {socket, "0403", "6001", "FTDI", "FT232R USB UART", "A9CL0NE1"});
        AddUsbSerialPort(root, socket, 0, "ftdi_sio", node);
        AddUdevLink(root, "by-path", kPath + "usb-0:" + socket.substr(2) + ":1.0-port0", node);
        last = node;
    }
    AddUdevLink(root, "by-id", "usb-FTDI_FT232R_USB_UART_A9CL0NE1-if00-port0", last);
}

} // namespace

// The listing and the rule that finds a kept adapter again, as the start-up's look runs them: a
// kept name that leads to a listed node is that port's, and a port of a multi-port chip is found
// again only for itself.
void PortListing::keptAdapterFoundAgain_data() {
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<int>("storedPid");
    QTest::addColumn<QString>("storedSerial");
    QTest::addColumn<int>("storedInterface"); // -1: kept before the interface was
    QTest::addColumn<QString>("found");       // empty: none

    const QString byId = "/dev/serial/by-id/";
    const QString byPath = QString::fromStdString("/dev/serial/by-path/" + kPath);
    // Day 1 both clones were plugged and the synthesizer's was kept by its socket; today it is
    // plugged alone and listed by the by-id link the two share: the kept name is there.
    QTest::newRow("kept socket name, the clone now listed by the shared by-id")
        << "clone in 2" << byPath + "usb-0:2:1.0-port0" << 0x6001 << "A9CL0NE1" << 0 << "";
    QTest::newRow("the same, kept before interfaces were")
        << "clone in 2" << byPath + "usb-0:2:1.0-port0" << 0x6001 << "A9CL0NE1" << -1 << "";
    QTest::newRow("kept socket empty, the one clone elsewhere")
        << "clone in 3" << byPath + "usb-0:2:1.0-port0" << 0x6001 << "A9CL0NE1" << 0
        << byId + "usb-FTDI_FT232R_USB_UART_A9CL0NE1-if00-port0";
    // Port A of a dual chip taken from ftdi_sio (a JTAG tool on it): port B is not port A.
    QTest::newRow("port A gone, port B present")
        << "port B only" << byId + QString::fromStdString(kDualById) + "0-port0" << 0x6010
        << "FT4D2X" << 0 << "";
    QTest::newRow("kept before interfaces, a dual chip")
        << "port B only"
        << "/dev/ttyUSB6" << 0x6010 << "FT4D2X" << -1 << "";
    QTest::newRow("port B kept by an old node, both present")
        << "both ports"
        << "/dev/ttyUSB9" << 0x6010 << "FT4D2X" << 1
        << byId + QString::fromStdString(kDualById) + "1-port0";
}

void PortListing::keptAdapterFoundAgain() {
    QFETCH(QString, tree);
    QFETCH(QString, storedName);
    QFETCH(int, storedPid);
    QFETCH(QString, storedSerial);
    QFETCH(int, storedInterface);
    QFETCH(QString, found);

    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    if (tree == "clone in 2") {
        AddClones(root, {"1-2"});
    } else if (tree == "clone in 3") {
        AddClones(root, {"1-3"});
    } else if (tree == "port B only") {
        AddDualFtdi(root, {{1, "ttyUSB7"}});
    } else {
        AddDualFtdi(root, {{0, "ttyUSB6"}, {1, "ttyUSB7"}});
    }
    const AdapterIdentity kept{0x0403, static_cast<std::uint16_t>(storedPid),
                               storedSerial.toStdString(), storedInterface};
    const auto port = FindSameAdapter(storedName.toStdString(), kept, ListSerialPortsUnder(root));
    QCOMPARE(port ? QString::fromStdString(port->Name) : QString(), found);
}

QTEST_GUILESS_MAIN(PortListing)
#include "test_port_listing.moc"
