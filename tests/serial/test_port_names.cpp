// Port names to device paths: the COM names, the operator's own map, paths, the names that can
// name no device, and the spelling a Windows build gives a bare device name. No device is opened
// here except to show that such a name fails.
#include "serial/serial_port.h"
#include "serial/serial_port_platform.h"

#include <QtTest>

#include <cerrno>

using namespace varnok::serial;

// Qt Test pairs each `_data` slot with the slot of the same name and runs that test once per row,
// so renaming one without the other leaves the test without its rows.
class PortNames : public QObject {
    Q_OBJECT

private slots:
    void resolve_data();
    void resolve();
    void windowsDeviceNamespace_data();
    void windowsDeviceNamespace();
    void nameHoldingNulNamesNothing();
    void unresolvableNameFailsToOpen();
};

void PortNames::resolve_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("resolves");
    QTest::addColumn<QString>("path");

    QTest::newRow("COM1") << "COM1" << true << "/dev/ttyS0";
    // With no map entry the number less one gives the node: COM10 becomes /dev/ttyS9.
    QTest::newRow("COM10") << "COM10" << true << "/dev/ttyS9";
    QTest::newRow("COM13") << "COM13" << true << "/dev/ttyS12";
    QTest::newRow("lower case") << "com2" << true << "/dev/ttyS1";
    QTest::newRow("mixed case") << "cOm4" << true << "/dev/ttyS3";
    QTest::newRow("highest number") << "COM256" << true << "/dev/ttyS255";
    // The map wins over the arithmetic, which would have given /dev/ttyS2.
    QTest::newRow("mapped") << "COM3" << true << "/dev/ttyUSB0";
    QTest::newRow("mapped, lower case") << "com3" << true << "/dev/ttyUSB0";
    // An entry mapped to nothing refuses the name; it does not fall back to /dev/ttyS4.
    QTest::newRow("mapped to nothing") << "COM5" << false << "";
    // The map is asked before the upper limit of 256 applies, so an entry can name a COM number
    // that would be refused without one.
    QTest::newRow("mapped beyond the range") << "COM300" << true << "/dev/ttyACM1";
    QTest::newRow("device path") << "/dev/ttyUSB1" << true << "/dev/ttyUSB1";
    QTest::newRow("relative path") << "ttyS0" << true << "ttyS0";
    // A name counts as a COM name when digits alone follow the three letters. The rows from here
    // to the sign pass through unchanged as paths, so "COM3 " with its trailing space misses the
    // map's COM3 entry.
    QTest::newRow("COM alone is a path") << "COM" << true << "COM";
    QTest::newRow("space inside is a path") << "COM 3" << true << "COM 3";
    QTest::newRow("trailing space is a path") << "COM3 " << true << "COM3 ";
    QTest::newRow("letters after the number") << "COM3x" << true << "COM3x";
    QTest::newRow("sign is a path") << "COM+3" << true << "COM+3";
    QTest::newRow("empty") << "" << false << "";
    // COM and digits, but no number from 1 to 256 written without leading zeros: such a name is
    // refused, not handed on as a path.
    QTest::newRow("COM0") << "COM0" << false << "";
    QTest::newRow("leading zero") << "COM01" << false << "";
    QTest::newRow("zeros only") << "COM00" << false << "";
    QTest::newRow("one past the highest") << "COM257" << false << "";
    // This is 2^32 + 1, which would wrap to 1 in 32 bits and open COM1's node.
    QTest::newRow("past 32 bits") << "COM4294967297" << false << "";
    QTest::newRow("hundreds of digits") << "COM" + QString(300, '9') << false << "";
}

void PortNames::resolve() {
    QFETCH(QString, name);
    QFETCH(bool, resolves);
    QFETCH(QString, path);
    const PortNameMap map{{"COM3", "/dev/ttyUSB0"}, {"COM5", ""}, {"COM300", "/dev/ttyACM1"}};

    const auto resolved = ResolvePortName(name.toStdString(), map);

    QCOMPARE(resolved.has_value(), resolves);
    // A refused row ends here; its path column is not compared.
    if (resolved) {
        QCOMPARE(QString::fromStdString(*resolved), path);
    }
}

// The spelling a Windows build hands to CreateFileA, which looks for a bare name other than COM1
// to COM9 as a file in the current folder.
void PortNames::windowsDeviceNamespace_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("device");

    QTest::newRow("virtual pair's end") << "CNCA0"
                                        << "\\\\.\\CNCA0";
    QTest::newRow("Bluetooth port") << "BthModem0"
                                    << "\\\\.\\BthModem0";
    // COM3 would open without the prefix too, but gets it like the other bare names.
    QTest::newRow("COM3") << "COM3"
                          << "\\\\.\\COM3";
    QTest::newRow("COM14") << "COM14"
                           << "\\\\.\\COM14";
    // A prefix already there is not doubled.
    QTest::newRow("already in the namespace") << "\\\\.\\CNCA0"
                                              << "\\\\.\\CNCA0";
    QTest::newRow("other namespace") << "\\\\?\\GLOBALROOT\\Device\\Serial0"
                                     << "\\\\?\\GLOBALROOT\\Device\\Serial0";
    // Here and below, a name holding a backslash, a slash or a colon comes back as it was given.
    QTest::newRow("drive path") << "C:\\ports\\x"
                                << "C:\\ports\\x";
    QTest::newRow("relative path") << ".\\x"
                                   << ".\\x";
    QTest::newRow("forward slashes") << "dir/x"
                                     << "dir/x";
    QTest::newRow("with a colon") << "COM1:"
                                  << "COM1:";
}

void PortNames::windowsDeviceNamespace() {
    QFETCH(QString, name);
    QFETCH(QString, device);
    QCOMPARE(QString::fromStdString(platform::InDeviceNamespace(name.toStdString())), device);
}

void PortNames::nameHoldingNulNamesNothing() {
    // The system call would stop at the NUL and open another device than the one named.
    using namespace std::string_view_literals;
    // The `sv` suffix keeps the full length of 15; a plain C string would end at the NUL and pass
    // as /dev/ttyS0.
    QVERIFY(!ResolvePortName("/dev/ttyS0\0junk"sv, {}));
    QVERIFY(!ResolvePortName("COM1\0"sv, {}));
    // Here the name is good and the NUL sits in the map's value; the length 11 takes in the NUL
    // and the S0 after it.
    QVERIFY(!ResolvePortName("COM7", {{"COM7", std::string("/dev/tty\0S0", 11)}}));
}

void PortNames::unresolvableNameFailsToOpen() {
    for (const char* name : {"", "COM0"}) {
        const OpenResult result = OpenSerialPort(name, {});
        QVERIFY(!result.port);
        // The reason comes back in the result, as for a device that does not exist.
        QCOMPARE(result.error, ENOENT);
    }
}

QTEST_APPLESS_MAIN(PortNames)
#include "test_port_names.moc"
