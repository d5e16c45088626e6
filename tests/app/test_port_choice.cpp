// The window's own finders over a tree laid out as a Linux system's sysfs, udev links and
// /proc: a kept adapter found again under a new name only when it is the one port of its kind
// and no other box's, and the lists offering what the tree holds.
#include "app/window/main_window.h"
#include "window_fixture.h"

#include "file_tree.h"
#include "settings/cp1251.h"
#include "settings/settings_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace varnok;
using namespace varnok::testing;
namespace fs = std::filesystem;

namespace {

const fs::path kUsbBus = "sys/devices/pci0000:00/0000:00:14.0/usb1";

std::string ByPath(const std::string& socket) {
    return "pci-0000:00:14.0-usb-0:" + socket.substr(2) + ":1.0-port0";
}

// An FT232R (0403:6001) with the serial number `serial` in USB socket `socket`, seen as `node`,
// with the by-path link udev makes for it.
void AddFtdi(const fs::path& root, const std::string& socket, const std::string& serial,
             const std::string& node) {
    const fs::path device = root / kUsbBus / socket;
    WriteTreeFile(device / "idVendor", "0403\n");
    WriteTreeFile(device / "idProduct", "6001\n");
    WriteTreeFile(device / "manufacturer", "FTDI\n");
    WriteTreeFile(device / "product", "FT232R USB UART\n");
    WriteTreeFile(device / "serial", serial + "\n");
    const std::string interface = socket + ":1.0";
    const fs::path ifDir = device / interface;
    WriteTreeFile(ifDir / "bInterfaceNumber", "00\n");
    LinkInTree(ifDir / "driver", "/sys/bus/usb/drivers/ftdi_sio");
    LinkInTree(ifDir / node / "driver", "/sys/bus/usb-serial/drivers/ftdi_sio");
    const fs::path ttyDir = ifDir / node / "tty" / node;
    fs::create_directories(ttyDir);
    LinkInTree(ttyDir / "device", "../../../" + node);
    LinkInTree(root / "sys/class/tty" / node, "../../devices/pci0000:00/0000:00:14.0/usb1/" +
                                                  socket + "/" + interface + "/" + node + "/tty/" +
                                                  node);
    LinkInTree(root / "dev/serial/by-path" / ByPath(socket), "../../" + node);
}

std::string ById(const std::string& serial) {
    return "usb-FTDI_FT232R_USB_UART_" + serial + "-if00-port0";
}

const std::string kClone = "A9CLONE1";
const std::string kFtdi = "A50285BI";

const std::string kDualPortB = "usb-FTDI_Dual_RS232-HS_FT4D2X-if01-port0";

// An FT2232 (0403:6010, serial FT4D2X) in socket 1-6, its two ports as ttyUSB6 and ttyUSB7, each
// with the by-id link udev makes for it.
void AddDualFtdi(const fs::path& root) {
    const fs::path device = root / kUsbBus / "1-6";
    WriteTreeFile(device / "idVendor", "0403\n");
    WriteTreeFile(device / "idProduct", "6010\n");
    WriteTreeFile(device / "manufacturer", "FTDI\n");
    WriteTreeFile(device / "product", "Dual RS232-HS\n");
    WriteTreeFile(device / "serial", "FT4D2X\n");
    for (const int port : {0, 1}) {
        const std::string node = "ttyUSB" + std::to_string(6 + port);
        const std::string interface = "1-6:1." + std::to_string(port);
        const fs::path ifDir = device / interface;
        WriteTreeFile(ifDir / "bInterfaceNumber", "0" + std::to_string(port) + "\n");
        LinkInTree(ifDir / "driver", "/sys/bus/usb/drivers/ftdi_sio");
        const fs::path ttyDir = ifDir / node / "tty" / node;
        fs::create_directories(ttyDir);
        LinkInTree(ttyDir / "device", "../../../" + node);
        LinkInTree(root / "sys/class/tty" / node,
                   "../../devices/pci0000:00/0000:00:14.0/usb1/1-6/" + interface + "/" + node +
                       "/tty/" + node);
        LinkInTree(root / "dev/serial/by-id" /
                       ("usb-FTDI_Dual_RS232-HS_FT4D2X-if0" + std::to_string(port) + "-port0"),
                   "../../" + node);
    }
}

// The settings file as the program writes it for port B of the dual chip kept as COM55, in
// SoftRock mode.
QString DualPortBSettings() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.INI"));
    StoredSettings kept;
    kept.RejimGroup = 1;
    kept.EdComKenw = -1;
    kept.EdComKenwName = QStringLiteral("COM55");
    kept.EdComKenwAdapter = StoredAdapter{0x0403, 0x6010, QStringLiteral("FT4D2X"), 1};
    QString error;
    if (!SaveSettings(path, kept, error)) {
        return {};
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? DecodeCp1251(file.readAll()) : QString();
}

// One rigctld listening on 127.0.0.1:4532 as /proc/net/tcp gives it.
void AddRigctld(const fs::path& root) {
    WriteTreeFile(
        root / "proc/net/tcp",
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n"
        "   0: 0100007F:11B4 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 "
        "       0 4242 1 0000000000000000 100 0 0 10 0\n");
}

// SoftRock mode, unless the CAT box keeps an adapter too: SDR-1000 mode opens both boxes.
QString SettingsFor(const QString& synthesizer, const std::string& adapterSerial,
                    const QString& cat, const std::string& catAdapterSerial = {}) {
    QString text = QStringLiteral("[setting]\r\nРежим=%1\r\nComSynt=-1\r\nComSyntName=%2\r\n"
                                  "ComSyntUsb=0403:6001:%3\r\nComSDR=-1\r\nComSDRName=%4\r\n")
                       .arg(catAdapterSerial.empty() ? 1 : 0)
                       .arg(synthesizer, QString::fromStdString(adapterSerial), cat);
    if (!catAdapterSerial.empty()) {
        text += QStringLiteral("ComSDRUsb=0403:6001:%1\r\n")
                    .arg(QString::fromStdString(catAdapterSerial));
    }
    return text;
}

QString Dev(const std::string& folder, const std::string& name) {
    return QString::fromStdString("/dev/serial/" + folder + "/" + name);
}

// The window's openings go to `ports`, and its finders read the tree at `root`.
void OpenAndFindIn(TForm1& f, PortBench& ports, const fs::path& root) {
    f.SetPortOpener(ports.Opener());
    f.SetPortFinders([root] { return serial::ListSerialPortsUnder(root); },
                     [root] { return net::ListLocalServersUnder(root, net::kRadioServerPorts); });
}

int RadioIndexOf(const TForm1& f) {
    return TForm1::RadioIndex(f.RejimGroup);
}

} // namespace

class PortChoiceTest : public QObject {
    Q_OBJECT

private slots:
    // At start-up the synthesizer's kept adapter is looked for among the ports the tree holds.
    // It is opened under a new name only when exactly one port has its identity and no other box
    // names that port; otherwise its kept name is opened as it is, and reported absent.
    void keptAdapterFoundAgain_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("opened");

        // Two FT232R clones share a serial number; udev's one by-id link leads to the last one
        // plugged in. The synthesizer's clone, kept by its socket, is unplugged; the other one is
        // the CAT box's.
        QTest::newRow("the only alike port is the other box's")
            << SettingsFor(Dev("by-path", ByPath("1-1")), kClone, Dev("by-id", ById(kClone)))
            << Dev("by-path", ByPath("1-1"));
        QTest::newRow("the other box names it by its node")
            << SettingsFor(Dev("by-path", ByPath("1-1")), kClone, QStringLiteral("/dev/ttyUSB1"))
            << Dev("by-path", ByPath("1-1"));
        // Both clones kept, both unplugged, and a third one with their serial number plugged in:
        // the two boxes' looks run side by side, and it must go to neither.
        QTest::newRow("both boxes keep the clone")
            << SettingsFor(Dev("by-path", ByPath("1-1")), kClone, Dev("by-path", ByPath("1-5")),
                           kClone)
            << Dev("by-path", ByPath("1-1"));
        QTest::newRow("alone, and no other box's")
            << SettingsFor(QStringLiteral("COM55"), kFtdi, QStringLiteral("COM2"))
            << Dev("by-id", ById(kFtdi));
        QTest::newRow("two alike present")
            << SettingsFor(QStringLiteral("COM55"), kClone, QStringLiteral("COM2"))
            << QStringLiteral("COM55");
        // The CAT box holds a COM name the settings file's [ports] gives the FTDI's by-id name:
        // that adapter is the CAT box's.
        QTest::newRow("the other box's COM name is mapped to it")
            << SettingsFor(QStringLiteral("COM55"), kFtdi, QStringLiteral("COM4")) +
                   QStringLiteral("\r\n[ports]\r\nCOM4=") + Dev("by-id", ById(kFtdi)) +
                   QStringLiteral("\r\n")
            << QStringLiteral("COM55");
        // Kept by its socket when both clones were plugged; today the synthesizer's clone is
        // plugged alone, and the listing names it by the by-id link the two share. The kept name
        // is there: it is opened and kept, for tomorrow udev may lead that by-id to the other.
        QTest::newRow("the kept socket's clone, listed by the shared by-id")
            << SettingsFor(Dev("by-path", ByPath("1-2")), kClone, QStringLiteral("COM2"))
            << Dev("by-path", ByPath("1-2"));
        // The settings file keeps which port of the chip beside the adapter: both ports of the
        // dual chip have its identity, and the kept one is found again.
        QTest::newRow("port B of a dual chip, kept with its interface")
            << DualPortBSettings() << Dev("by-id", kDualPortB);
    }

    void keptAdapterFoundAgain() {
        QFETCH(QString, settings);
        QFETCH(QString, opened);
        QTemporaryDir tree;
        const fs::path root = tree.path().toStdString();
        // The CAT box's clone in socket 1-2, and a genuine FTDI in 1-4.
        AddFtdi(root, "1-2", kClone, "ttyUSB1");
        LinkInTree(root / "dev/serial/by-id" / ById(kClone), "../../ttyUSB1");
        AddFtdi(root, "1-4", kFtdi, "ttyUSB2");
        LinkInTree(root / "dev/serial/by-id" / ById(kFtdi), "../../ttyUSB2");
        if (QByteArray(QTest::currentDataTag()) == "two alike present") {
            AddFtdi(root, "1-3", kClone, "ttyUSB3");
        }
        if (QByteArray(QTest::currentDataTag()).contains("dual chip")) {
            AddDualFtdi(root);
        }

        SettingsFolder folder;
        folder.Write(settings);
        PortBench ports;
        BoxWatcher watcher;
        LogCapture log;
        {
            TForm1 f(folder.Path());
            OpenAndFindIn(f, ports, root);
            QVERIFY(ShowAndStartUp(f));
            QCOMPARE(f.EdComKenw->currentText(), opened);
            const QString sdr = f.EdComSDR->currentText();
            QVERIFY(sdr != opened);
            const bool both = RadioIndexOf(f) == 0;
            std::vector<std::string> expected{opened.toStdString()};
            if (both) {
                expected.push_back(sdr.toStdString());
            }
            std::vector<std::string> tried = ports.opened;
            std::sort(tried.begin(), tried.end());
            std::sort(expected.begin(), expected.end());
            QCOMPARE(tried, expected);
            // None of the fixture's names is a device of this machine.
            QTRY_COMPARE(watcher.boxes.size(), std::size_t{both ? 2u : 1u});
            const QString told =
                QStringLiteral("Порт ") + opened + QStringLiteral(" отсутствует, или занят!");
            QVERIFY(std::any_of(watcher.boxes.begin(), watcher.boxes.end(),
                                [&](const BoxWatcher::Box& box) { return box.text == told; }));
            f.close();
        }
        QVERIFY2(folder.Read().contains(QStringLiteral("ComSyntName=") + opened +
                                        QStringLiteral("\r\n")),
                 qPrintable(folder.Read()));
    }

    // The lists offer what the tree holds: its serial ports in both boxes, and the radio server
    // its /proc lists in the CAT box.
    void listsOfferWhatTheTreeHolds() {
        QTemporaryDir tree;
        const fs::path root = tree.path().toStdString();
        AddFtdi(root, "1-4", kFtdi, "ttyUSB2");
        LinkInTree(root / "dev/serial/by-id" / ById(kFtdi), "../../ttyUSB2");
        AddRigctld(root);
        ShownWindow rig(QStringLiteral("[setting]\r\nРежим=0\r\n"));
        TForm1& f = *rig.form;
        f.SetPortFinders(
            [root] { return serial::ListSerialPortsUnder(root); },
            [root] { return net::ListLocalServersUnder(root, net::kRadioServerPorts); });
        QTest::mouseClick(f.Setup, Qt::LeftButton);
        const auto offers = [](PortBox* box, const QString& name) {
            const auto listed = [box, &name] {
                for (int row = 0; row < box->count(); ++row) {
                    const PortListItem* item = box->ItemAt(row);
                    if (item != nullptr && item->Name == name) {
                        return true;
                    }
                }
                return false;
            };
            box->showPopup();
            const bool found = QTest::qWaitFor(listed, 5000);
            box->hidePopup();
            return found;
        };
        QVERIFY(offers(f.EdComKenw, Dev("by-id", ById(kFtdi))));
        QVERIFY(offers(f.EdComSDR, Dev("by-id", ById(kFtdi))));
        QVERIFY(offers(f.EdComSDR, QStringLiteral("rigctl://127.0.0.1:4532")));
    }
};

QTEST_MAIN(PortChoiceTest)
#include "test_port_choice.moc"
