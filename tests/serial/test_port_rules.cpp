// The listing's rules that need no system: labels, the break note, Windows' device ids read into
// an identity, and finding a remembered adapter again under another name.
#include "serial/port_listing.h"

#include <QtTest>

using namespace varnok::serial;

namespace {

// Without a device, the name stands for both, as for a COM port. Driver, interface and letter flag
// keep their defaults, so a port built here is one whose driver adds no letter to the serial
// number.
FoundPort Port(const std::string& name, std::optional<AdapterIdentity> identity,
               const std::string& device = {}) {
    FoundPort port;
    port.Name = name;
    port.Device = device.empty() ? name : device;
    port.Identity = std::move(identity);
    return port;
}

// A port of an FTDI chip as Linux's ftdi_sio gives it: the chip's serial number, the interface.
FoundPort LinuxFtdi(const std::string& name, const std::string& serial, int usbInterface,
                    std::uint16_t pid = 0x6001) {
    // The interface is set on the port and not in the identity; the matcher has to bring the two
    // together to tell one port of a dual chip from the other.
    FoundPort port = Port(name, AdapterIdentity{0x0403, pid, serial});
    port.Driver = "ftdi_sio";
    port.UsbInterface = usbInterface;
    return port;
}

// A port under FTDI's own Windows driver, the port's letter after the chip's serial number.
FoundPort WindowsFtdi(const std::string& name, const std::string& serial,
                      std::uint16_t pid = 0x6001) {
    // The serial passed in must already end in the letter, such as A50285BIA; the flag says that
    // this last character belongs to the port and not to the chip.
    FoundPort port = Port(name, AdapterIdentity{0x0403, pid, serial});
    port.Driver = "FTSER2K";
    port.SerialHasPortLetter = true;
    return port;
}

const AdapterIdentity kFtdi{0x0403, 0x6001, "A50285BI"};
// Same ids as the one above, so the serial number alone separates the two adapters.
const AdapterIdentity kOtherFtdi{0x0403, 0x6001, "FT9Z8Y7X"};
// No serial number, so one such adapter cannot be told from another.
const AdapterIdentity kCh340{0x1a86, 0x7523, ""};

} // namespace

// QFETCH and addColumn need these types known to Qt's meta-type system, and the macro must stand
// outside any namespace.
Q_DECLARE_METATYPE(std::optional<AdapterIdentity>)
Q_DECLARE_METATYPE(std::vector<FoundPort>)

class PortRules : public QObject {
    Q_OBJECT

private slots:
    void labels_data();
    void labels();
    void breakNotes();
    void windowsIds_data();
    void windowsIds();
    void windowsPortOfChip();
    void windowsLabels_data();
    void windowsLabels();
    void foundAgain_data();
    void foundAgain();
};

void PortRules::labels_data() {
    QTest::addColumn<std::optional<AdapterIdentity>>("identity");
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("label");

    // "USB UART" from the product string is absent from the label, which shows that the names came
    // from the table by the ids 0403:6001. The serial number follows, then the node in brackets.
    QTest::newRow("known chip: the table's names, not the device's")
        << std::optional(kFtdi) << "FTDI"
        << "FT232R USB UART"
        << "FTDI FT232R A50285BI (ttyUSB0)";
    // A missing serial number leaves no gap before the bracket.
    QTest::newRow("known chip without serial") << std::optional(kCh340) << ""
                                               << "USB Serial"
                                               << "WCH CH340 (ttyUSB0)";
    QTest::newRow("unknown: the device's strings")
        << std::optional(AdapterIdentity{0x2341, 0x0043, "8573"}) << "Arduino (www.arduino.cc)"
        << "Arduino Uno"
        << "Arduino (www.arduino.cc) Arduino Uno 8573 (ttyUSB0)";
    // The product already begins with the maker, so the maker is not put before it. In the row
    // above, "Arduino Uno" does not begin with the whole maker string, and both are shown.
    QTest::newRow("unknown: maker said once")
        << std::optional(AdapterIdentity{0x2e8a, 0x000a, ""}) << "Raspberry Pi"
        << "Raspberry Pi Pico"
        << "Raspberry Pi Pico (ttyUSB0)";
    // The ids are written as four lower-case hex digits each.
    QTest::newRow("unknown without strings: the ids")
        << std::optional(AdapterIdentity{0x1234, 0xabcd, "S1"}) << ""
        << ""
        << "USB 1234:abcd S1 (ttyUSB0)";
    // With nothing to put before it, the node stands without brackets.
    QTest::newRow("no identity, nothing said: the node") << std::optional<AdapterIdentity>() << ""
                                                         << ""
                                                         << "ttyUSB0";
}

void PortRules::labels() {
    QFETCH(std::optional<AdapterIdentity>, identity);
    QFETCH(QString, manufacturer);
    QFETCH(QString, product);
    QFETCH(QString, label);
    QCOMPARE(QString::fromStdString(AdapterLabel(identity, manufacturer.toStdString(),
                                                 product.toStdString(), "ttyUSB0")),
             label);
}

void PortRules::breakNotes() {
    const AdapterIdentity cp2105{0x10c4, 0xea70, "00A1B2C3"};
    // The note belongs to the second interface of this chip, with or without a serial number.
    QCOMPARE(KnownBreakNote(cp2105, 1), std::string(kNoBreakNote));
    QCOMPARE(KnownBreakNote(AdapterIdentity{0x10c4, 0xea70, ""}, 1), std::string(kNoBreakNote));
    QCOMPARE(KnownBreakNote(cp2105, 0), std::string());
    // -1 is an interface that is not known; no note is given on a guess.
    QCOMPARE(KnownBreakNote(cp2105, -1), std::string());
    // Interface 1 alone is not enough: the product id must match too.
    QCOMPARE(KnownBreakNote(AdapterIdentity{0x10c4, 0xea60, ""}, 1), std::string()); // CP2102
    QCOMPARE(KnownBreakNote(kCh340, 0), std::string()); // good and bad CH340s share their ids
    QCOMPARE(KnownBreakNote(std::nullopt, 1), std::string());
}

void PortRules::windowsIds_data() {
    QTest::addColumn<QString>("hardwareId");
    QTest::addColumn<QString>("instanceId");
    QTest::addColumn<bool>("usb");
    QTest::addColumn<int>("vid");
    QTest::addColumn<int>("pid");
    QTest::addColumn<QString>("serial");
    // -1 where the ids carry no MI_ field.
    QTest::addColumn<int>("usbInterface");
    QTest::addColumn<bool>("portLetter"); // the serial number ends in the port's letter

    // The serial number is the last part of the instance id; the hardware id does not hold it.
    QTest::newRow("chip with serial") << "USB\\VID_0403&PID_6001&REV_0600"
                                      << "USB\\VID_0403&PID_6001\\A50285BI" << true << 0x0403
                                      << 0x6001 << "A50285BI" << -1 << false;
    // The last part, 5&2A9C6B2F&0&2, was made up by Windows and does not identify the chip. Kept
    // as a serial number, it would make a different socket look like a different adapter.
    QTest::newRow("chip without: Windows' own id") << "USB\\VID_1A86&PID_7523&REV_0264"
                                                   << "USB\\VID_1A86&PID_7523\\5&2A9C6B2F&0&2"
                                                   << true << 0x1a86 << 0x7523 << "" << -1 << false;
    // MI_01 gives interface 1. The last part is again Windows' own, so no serial number is read
    // from it.
    QTest::newRow("composite interface") << "USB\\VID_10C4&PID_EA70&REV_0100&MI_01"
                                         << "USB\\VID_10C4&PID_EA70&MI_01\\6&1D3F6A2&0&0001" << true
                                         << 0x10c4 << 0xea70 << "" << 1 << false;
    // The field names are matched in either case. 0001 has no ampersand and is taken as a real
    // serial number.
    QTest::newRow("lower case") << "usb\\vid_10c4&pid_ea60&rev_0100"
                                << "usb\\vid_10c4&pid_ea60\\0001" << true << 0x10c4 << 0xea60
                                << "0001" << -1 << false;
    // This bus joins its fields with a plus sign and puts the serial number third, not in the last
    // part, which is just 0000. The letter A stays on the serial number and is reported by the
    // flag.
    QTest::newRow("FTDI's own driver") << "FTDIBUS\\COMPORT&VID_0403&PID_6001"
                                       << "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000" << true
                                       << 0x0403 << 0x6001 << "A50285BIA" << -1 << true;
    // The instance id supplies the ids when the hardware id has none.
    QTest::newRow("ids in the instance id only") << ""
                                                 << "USB\\VID_2E8A&PID_000A\\E6605838" << true
                                                 << 0x2e8a << 0x000a << "E6605838" << -1 << false;
    // No vendor and product ids means no identity at all; the zeros in such rows are fillers and
    // are not compared.
    QTest::newRow("motherboard port") << "ACPI\\PNP0501"
                                      << "ACPI\\PNP0501\\1" << false << 0 << 0 << "" << -1 << false;
    QTest::newRow("com0com pair") << "com0com\\port"
                                  << "COM0COM\\PORT\\CNCA0" << false << 0 << 0 << "" << -1 << false;
    // VID_ has to start its field, so finding it somewhere in the text is not enough.
    QTest::newRow("VID inside another field") << "USB\\XVID_0403&PID_6001"
                                              << "" << false << 0 << 0 << "" << -1 << false;
    // An id needs four digits; 040 is not padded to 0040.
    QTest::newRow("short id") << "USB\\VID_040&PID_6001"
                              << "" << false << 0 << 0 << "" << -1 << false;
    // One bad digit refuses the whole id rather than keeping the 04 read before it.
    QTest::newRow("not hex") << "USB\\VID_04G3&PID_6001"
                             << "" << false << 0 << 0 << "" << -1 << false;
    // The hardware id is enough for an identity; an instance id that cannot be split just leaves
    // the serial number empty.
    QTest::newRow("instance id without parts")
        << "USB\\VID_0403&PID_6001"
        << "USB" << true << 0x0403 << 0x6001 << "" << -1 << false;
}

// Which port of its chip a Windows port is, for the identity kept with it: a composite device's
// interface, FTDI's letter, or the one function of a device with no other.
void PortRules::windowsPortOfChip() {
    const auto at = [](const char* hardwareId, const char* instanceId) {
        const auto ids = ParseWindowsDeviceIds(hardwareId, instanceId);
        // -2 marks ids that were refused; no comparison below expects it, so a refusal cannot pass
        // for an interface number.
        return ids ? ids->Identity.Interface : -2;
    };
    QCOMPARE(at("USB\\VID_10C4&PID_EA70&REV_0100&MI_01", "USB\\VID_10C4&PID_EA70&MI_01\\6&1D&0&1"),
             1);
    // The letter counts from A as 0, so the B ending FT4D2XB gives 1.
    QCOMPARE(at("FTDIBUS\\COMPORT&VID_0403&PID_6010", "FTDIBUS\\VID_0403+PID_6010+FT4D2XB\\0000"),
             1);
    // With neither MI_ nor letter the identity says 0, the device's one function. The parser's own
    // `Interface` field is -1 for the same ids, as the rows of windowsIds show, so the two must
    // not be swapped.
    QCOMPARE(at("USB\\VID_0403&PID_6001&REV_0600", "USB\\VID_0403&PID_6001\\A50285BI"), 0);
    QCOMPARE(at("USB\\VID_0403&PID_6001", "USB"), 0);
}

void PortRules::windowsIds() {
    QFETCH(QString, hardwareId);
    QFETCH(QString, instanceId);
    QFETCH(bool, usb);
    QFETCH(int, vid);
    QFETCH(int, pid);
    QFETCH(QString, serial);
    QFETCH(int, usbInterface);
    QFETCH(bool, portLetter);

    const auto ids = ParseWindowsDeviceIds(hardwareId.toStdString(), instanceId.toStdString());
    QCOMPARE(ids.has_value(), usb);
    if (ids) {
        QCOMPARE(int(ids->Identity.Vid), vid);
        QCOMPARE(int(ids->Identity.Pid), pid);
        QCOMPARE(QString::fromStdString(ids->Identity.Serial), serial);
        QCOMPARE(ids->Interface, usbInterface);
        QCOMPARE(ids->SerialHasPortLetter, portLetter);
    }
}

void PortRules::windowsLabels_data() {
    QTest::addColumn<QString>("friendlyName");
    QTest::addColumn<std::optional<AdapterIdentity>>("identity");
    QTest::addColumn<QString>("label");

    // For a chip in the table the friendly name is dropped altogether.
    QTest::newRow("known chip") << "USB Serial Port (COM14)" << std::optional(kFtdi)
                                << "FTDI FT232R A50285BI (COM14)";
    // The friendly name already ends in this port's COM name, so that is not added again.
    QTest::newRow("unknown chip: friendly name")
        << "Arduino Uno (COM14)" << std::optional(AdapterIdentity{0x2341, 0x0043, ""})
        << "Arduino Uno (COM14)";
    QTest::newRow("friendly name without its COM name")
        << "Virtual Serial Port" << std::optional<AdapterIdentity>()
        << "Virtual Serial Port (COM14)";
    // The bracket is compared whole: COM1 is the beginning of COM14 but another port, so this
    // port's own name is still added.
    QTest::newRow("another port's COM name is not this one's")
        << "Bridge (COM1)" << std::optional<AdapterIdentity>() << "Bridge (COM1) (COM14)";
    QTest::newRow("nothing known") << "" << std::optional<AdapterIdentity>() << "COM14";
}

void PortRules::windowsLabels() {
    QFETCH(QString, friendlyName);
    QFETCH(std::optional<AdapterIdentity>, identity);
    QFETCH(QString, label);
    QCOMPARE(
        QString::fromStdString(WindowsPortLabel(friendlyName.toStdString(), identity, "COM14")),
        label);
}

void PortRules::foundAgain_data() {
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<std::optional<AdapterIdentity>>("storedIdentity");
    QTest::addColumn<std::vector<FoundPort>>("present");
    QTest::addColumn<QStringList>("taken"); // named or held by the other box
    QTest::addColumn<QString>("found");     // empty: none

    // A row's value must have exactly its column's type; streaming kFtdi itself would give an
    // AdapterIdentity and not an optional.
    const std::optional<AdapterIdentity> ftdi = kFtdi;
    const QStringList none;
    // Ids and serial number pick COM15; the CH340 on COM3 is passed over.
    QTest::newRow("moved to another number")
        << "COM14" << ftdi << std::vector{Port("COM3", kCh340), Port("COM15", kFtdi)} << none
        << "COM15";
    // A stored name that is present ends the search, even though another chip answers to it now
    // and the remembered one sits on COM15. The user's choice of name is not overruled.
    QTest::newRow("stored name present: that one")
        << "COM14" << ftdi << std::vector{Port("COM14", kCh340), Port("COM15", kFtdi)} << none
        << "";
    // COM names are compared without regard to case, so com14 counts as present.
    QTest::newRow("stored name present in another case")
        << "com14" << ftdi << std::vector{Port("COM14", std::nullopt), Port("COM15", kFtdi)} << none
        << "";
    // The stored name is looked for among the device nodes as well as the listed names:
    // /dev/ttyUSB0 appears here as the node behind a by-path name.
    QTest::newRow("stored node present under its stable name")
        << "/dev/ttyUSB0" << ftdi
        << std::vector{Port("/dev/serial/by-path/x", kCh340, "/dev/ttyUSB0"),
                       Port("/dev/serial/by-id/y", kFtdi, "/dev/ttyUSB1")}
        << none << "";
    // Paths keep their case, so the stored name counts as absent and the search goes on to the
    // matching chip.
    QTest::newRow("path compared as written")
        << "/dev/ttyusb0" << ftdi
        << std::vector{Port("/dev/ttyUSB0", kCh340), Port("/dev/ttyUSB1", kFtdi)} << none
        << "/dev/ttyUSB1";
    // Ids and serial number fit both ports, and picking the first could open the wrong device.
    QTest::newRow("two alike: no guess")
        << "COM14" << ftdi << std::vector{Port("COM15", kFtdi), Port("COM16", kFtdi)} << none << "";
    // Equal ids without a serial number prove the same model, not the same adapter, even when one
    // port alone is present.
    QTest::newRow("no serial number: no guess")
        << "COM14" << std::optional(kCh340) << std::vector{Port("COM15", kCh340)} << none << "";
    QTest::newRow("same chip, other serial")
        << "COM14" << ftdi << std::vector{Port("COM15", kOtherFtdi)} << none << "";
    // A serial number counts together with both ids, not by itself.
    QTest::newRow("other ids, same serial")
        << "COM14" << ftdi
        << std::vector{Port("COM15", AdapterIdentity{0x0403, 0x6015, kFtdi.Serial})} << none << "";
    QTest::newRow("no identity stored") << "COM14" << std::optional<AdapterIdentity>()
                                        << std::vector{Port("COM15", kFtdi)} << none << "";
    QTest::newRow("nothing present") << "COM14" << ftdi << std::vector<FoundPort>() << none << "";

    // The other box's port is never taken for this one's.
    QTest::newRow("the only match named by the other box")
        << "COM14" << ftdi << std::vector{Port("COM15", kFtdi)} << QStringList{"COM15"} << "";
    // Taken COM names are matched without regard to case, like stored ones.
    QTest::newRow("the other box's name in another case")
        << "COM14" << ftdi << std::vector{Port("COM15", kFtdi)} << QStringList{"com15"} << "";
    // The names differ, by-id/y against ttyUSB1, but the node behind the match is the one held, so
    // the match is refused.
    QTest::newRow("the other box holds the node the match is now")
        << "/dev/serial/by-path/a" << ftdi
        << std::vector{Port("/dev/serial/by-id/y", kFtdi, "/dev/ttyUSB1")}
        << QStringList{"/dev/ttyUSB1"} << "";
    // Matches are counted before the taken one is ruled out. Dropping b first would leave c as a
    // single match, yet nothing shows that c is the remembered adapter.
    QTest::newRow("clones, one taken: still two alike")
        << "/dev/serial/by-path/a" << ftdi
        << std::vector{Port("/dev/serial/by-path/b", kFtdi), Port("/dev/serial/by-path/c", kFtdi)}
        << QStringList{"/dev/serial/by-path/b"} << "";
    // A taken port that is not the match has no effect on the result.
    QTest::newRow("another port taken: found")
        << "COM14" << ftdi << std::vector{Port("COM3", kCh340), Port("COM15", kFtdi)}
        << QStringList{"COM3", ""} << "COM15";

    // FTDI's Windows driver puts the port's letter after the chip's serial number.
    QTest::newRow("kept on Linux, found under FTDI's Windows driver")
        << "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" << ftdi
        << std::vector{Port("COM3", kCh340), WindowsFtdi("COM7", "A50285BIA")} << none << "COM7";
    // The stored A50285BIA is read as the chip A50285BI and port A, which is interface 0 on Linux.
    QTest::newRow("kept on Windows, found under Linux's driver")
        << "COM7" << std::optional(AdapterIdentity{0x0403, 0x6001, "A50285BIA"})
        << std::vector{LinuxFtdi("/dev/serial/by-id/x", "A50285BI", 0)} << none
        << "/dev/serial/by-id/x";
    // Both ports carry the serial number FT4D2X; the stored letter B stands for interface 1 and so
    // selects if01.
    QTest::newRow("kept on Windows as the second port of a dual chip")
        << "COM8" << std::optional(AdapterIdentity{0x0403, 0x6010, "FT4D2XB"})
        << std::vector{LinuxFtdi("/dev/serial/by-id/if00", "FT4D2X", 0, 0x6010),
                       LinuxFtdi("/dev/serial/by-id/if01", "FT4D2X", 1, 0x6010)}
        << none << "/dev/serial/by-id/if01";
    // The identity was kept without an interface, so FT4D2XA and FT4D2XB fit it equally well.
    QTest::newRow("kept on Linux, a dual chip's two ports on Windows: no guess")
        << "/dev/serial/by-id/if01" << std::optional(AdapterIdentity{0x0403, 0x6010, "FT4D2X"})
        << std::vector{WindowsFtdi("COM8", "FT4D2XA", 0x6010),
                       WindowsFtdi("COM9", "FT4D2XB", 0x6010)}
        << none << "";
    // The port kept with the identity is the one found: FTDI's letter is the port's.
    QTest::newRow("kept on Linux as port A, only port B on Windows")
        << "/dev/serial/by-id/if00" << std::optional(AdapterIdentity{0x0403, 0x6010, "FT4D2X", 0})
        << std::vector{WindowsFtdi("COM9", "FT4D2XB", 0x6010)} << none << "";
    // The fourth field is the interface: 1 calls for the letter B, which rules out COM8 and leaves
    // COM9.
    QTest::newRow("kept on Linux as port B, found under its own letter")
        << "/dev/serial/by-id/if01" << std::optional(AdapterIdentity{0x0403, 0x6010, "FT4D2X", 1})
        << std::vector{WindowsFtdi("COM8", "FT4D2XA", 0x6010),
                       WindowsFtdi("COM9", "FT4D2XB", 0x6010)}
        << none << "COM9";
    // Being the single port present is not enough here. The stored identity does not say which
    // port it was, and the missing port A may be the one.
    QTest::newRow("kept before interfaces on Linux, one port of a dual chip on Windows")
        << "/dev/serial/by-id/if01" << std::optional(AdapterIdentity{0x0403, 0x6010, "FT4D2X"})
        << std::vector{WindowsFtdi("COM9", "FT4D2XB", 0x6010)} << none << "";
    // The same caution where the interface is in the present port's identity and no letter is
    // involved.
    QTest::newRow("kept before interfaces, a CP2105's second port alone")
        << "COM14" << std::optional(AdapterIdentity{0x10c4, 0xea70, "00A1B2C3"})
        << std::vector{Port("COM15", AdapterIdentity{0x10c4, 0xea70, "00A1B2C3", 1})} << none << "";
    // The prefix is left out of the comparison, so \\.\COM15 and COM15 are the same port.
    QTest::newRow("the other box's [ports] entry in the device namespace")
        << "COM14" << ftdi << std::vector{Port("COM15", kFtdi)} << QStringList{"\\\\.\\COM15"}
        << "";
    // The letter B means interface 1, but the port present is interface 0 of that chip.
    QTest::newRow("the letter of another interface")
        << "COM7" << std::optional(AdapterIdentity{0x0403, 0x6001, "A50285BIB"})
        << std::vector{LinuxFtdi("/dev/serial/by-id/x", "A50285BI", 0)} << none << "";
    // This port names no driver, so the final A is taken as part of the serial number, and
    // A50285BIA is not A50285BI.
    QTest::newRow("a letter more where no driver adds one")
        << "COM7" << std::optional(AdapterIdentity{0x0403, 0x6001, "A50285BIA"})
        << std::vector{Port("/dev/serial/by-id/x", kFtdi)} << none << "";
    // Taking the letter off the present port gives A50285BI, still one character more than the
    // stored A50285B. Letters are not stripped until something fits.
    QTest::newRow("a Windows serial number one letter short")
        << "COM7" << std::optional(AdapterIdentity{0x0403, 0x6001, "A50285B"})
        << std::vector{WindowsFtdi("COM8", "A50285BIA")} << none << "";
    // Without its letter nothing is left of "A", and two missing serial numbers do not make a
    // match.
    QTest::newRow("the letter alone is no serial number")
        << "/dev/ttyUSB0" << std::optional(AdapterIdentity{0x0403, 0x6001, ""})
        << std::vector{WindowsFtdi("COM8", "A")} << none << "";
}

void PortRules::foundAgain() {
    QFETCH(QString, storedName);
    QFETCH(std::optional<AdapterIdentity>, storedIdentity);
    QFETCH(std::vector<FoundPort>, present);
    QFETCH(QStringList, taken);
    QFETCH(QString, found);

    std::vector<std::string> takenNames;
    for (const QString& name : taken) {
        takenNames.push_back(name.toStdString());
    }
    // The stored name and the taken names go in as plain text; the rows above show that matching
    // case, nodes and prefixes is left to this call.
    const auto port =
        FindSameAdapter(storedName.toStdString(), storedIdentity, present, takenNames);
    // A null QString compares equal to an empty one, so a search without result matches the rows
    // whose `found` is empty. What is compared is the listed name, not the device node.
    QCOMPARE(port ? QString::fromStdString(port->Name) : QString(), found);
}

QTEST_GUILESS_MAIN(PortRules)
#include "test_port_rules.moc"
