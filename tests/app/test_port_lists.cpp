// The port boxes' lists as built from what the system was found to have: the numbered ports kept
// at their indexes, the present ports under their labels and notes, the synthesizer's marks, the
// CAT box's servers and recent addresses, and the index the settings file keeps for a pick.
#include "app/port_lists.h"

#include <QTest>

#include <vector>

using namespace varnok;

namespace {

using Ports = std::vector<serial::FoundPort>;

serial::FoundPort Port(std::string name, std::string device, std::string label,
                       std::string breakNote = {}) {
    serial::FoundPort port;
    port.Name = std::move(name);
    port.Device = std::move(device);
    port.Label = std::move(label);
    port.BreakNote = std::move(breakNote);
    return port;
}

const serial::FoundPort kFtdi =
    Port("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "/dev/ttyUSB0",
         "FTDI FT232R A50285BI (ttyUSB0)");
const serial::FoundPort kCp2105Second =
    Port("/dev/serial/by-id/usb-Silicon_Labs_CP2105_Dual_USB_to_UART_Bridge_0093C2A4-if01-port0",
         "/dev/ttyUSB2", "Silicon Labs CP2105 0093C2A4 (ttyUSB2)", "без break");
const serial::FoundPort kAcm = Port("/dev/ttyACM0", "/dev/ttyACM0", "");
const serial::FoundPort kCom14 = Port("COM14", "COM14", "USB-SERIAL CH340 (COM14)");

// The items after the numbered ones, each as "name | shown".
QStringList Described(const std::vector<PortListItem>& items) {
    QStringList described;
    for (std::size_t row = kNumberedPorts; row < items.size(); ++row) {
        described << items[row].Name + QStringLiteral(" | ") + items[row].Shown;
    }
    return described;
}

QString Line(const serial::FoundPort& port, const QString& shown) {
    return QString::fromStdString(port.Name) + QStringLiteral(" | ") + shown;
}

} // namespace

Q_DECLARE_METATYPE(Ports)

class PortListsTest : public QObject {
    Q_OBJECT

    // The numbered ports come first and unchanged but for a mark, whatever else is listed.
    static void CheckNumbered(const std::vector<PortListItem>& items, const QString& markedShown) {
        QVERIFY(items.size() >= static_cast<std::size_t>(kNumberedPorts));
        for (int index = 0; index < kNumberedPorts; ++index) {
            const PortListItem& item = items[static_cast<std::size_t>(index)];
            QCOMPARE(item.Name, QStringLiteral("COM%1").arg(index + 1));
            if (!markedShown.isEmpty() && markedShown.startsWith(item.Name + QLatin1Char(' '))) {
                QCOMPARE(item.Shown, markedShown);
            } else {
                QCOMPARE(item.Shown, QString());
            }
        }
    }

private slots:
    void synthesizerList_data() {
        QTest::addColumn<Ports>("found");
        QTest::addColumn<QStringList>("cannotClock");
        QTest::addColumn<QString>("numberedMark");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nothing present") << Ports{} << QStringList{} << QString() << QStringList{};
        QTest::newRow("adapters under their labels, in the listing's order")
            << Ports{kFtdi, kAcm, kCom14} << QStringList{} << QString()
            << QStringList{Line(kFtdi, "FTDI FT232R A50285BI (ttyUSB0)"),
                           Line(kAcm, "/dev/ttyACM0"), Line(kCom14, "USB-SERIAL CH340 (COM14)")};
        QTest::newRow("a chip's break note")
            << Ports{kCp2105Second} << QStringList{} << QString()
            << QStringList{
                   Line(kCp2105Second, "Silicon Labs CP2105 0093C2A4 (ttyUSB2) — без break")};
        QTest::newRow("found unable to clock, by its name")
            << Ports{kFtdi, kCom14} << QStringList{QString::fromStdString(kFtdi.Name)} << QString()
            << QStringList{Line(kFtdi, "FTDI FT232R A50285BI (ttyUSB0) — не тактирует"),
                           Line(kCom14, "USB-SERIAL CH340 (COM14)")};
        QTest::newRow("found unable to clock, opened by the node it is now")
            << Ports{kFtdi} << QStringList{"/dev/ttyUSB0"} << QString()
            << QStringList{Line(kFtdi, "FTDI FT232R A50285BI (ttyUSB0) — не тактирует")};
        QTest::newRow("mark and break note")
            << Ports{kCp2105Second} << QStringList{QString::fromStdString(kCp2105Second.Name)}
            << QString()
            << QStringList{
                   Line(kCp2105Second,
                        "Silicon Labs CP2105 0093C2A4 (ttyUSB2) — не тактирует — без break")};
        QTest::newRow("a numbered port marked, the name kept")
            << Ports{kCom14} << QStringList{"COM3"} << QStringLiteral("COM3 — не тактирует")
            << QStringList{Line(kCom14, "USB-SERIAL CH340 (COM14)")};
        QTest::newRow("a mark for a port not present shows nowhere")
            << Ports{kFtdi} << QStringList{"/dev/ttyUSB7", "com3"} << QString()
            << QStringList{Line(kFtdi, "FTDI FT232R A50285BI (ttyUSB0)")};
        QTest::newRow("an entry without a name is left out")
            << Ports{Port("", "/dev/ttyUSB1", "CH340 (ttyUSB1)"), kAcm} << QStringList{}
            << QString() << QStringList{Line(kAcm, "/dev/ttyACM0")};
    }
    void synthesizerList() {
        QFETCH(Ports, found);
        QFETCH(QStringList, cannotClock);
        QFETCH(QString, numberedMark);
        QFETCH(QStringList, expected);
        const std::vector<PortListItem> items =
            SynthesizerPortItems(found, {cannotClock.begin(), cannotClock.end()});
        CheckNumbered(items, numberedMark);
        QCOMPARE(Described(items), expected);
    }

    void catList_data() {
        QTest::addColumn<Ports>("found");
        QTest::addColumn<QStringList>("servers"); // address, label, address, label ...
        QTest::addColumn<QStringList>("recent");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nothing found, nothing used")
            << Ports{} << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("ports, then servers, then addresses used")
            << Ports{kFtdi}
            << QStringList{"rigctl://127.0.0.1:7356", "gqrx — rigctl://127.0.0.1:7356",
                           "tcp://127.0.0.1:13013", "Thetis — tcp://127.0.0.1:13013"}
            << QStringList{"rigctl://192.168.1.20:4532", "tcp://radio.local:13013"}
            << QStringList{Line(kFtdi, "FTDI FT232R A50285BI (ttyUSB0)"),
                           "rigctl://127.0.0.1:7356 | gqrx — rigctl://127.0.0.1:7356",
                           "tcp://127.0.0.1:13013 | Thetis — tcp://127.0.0.1:13013",
                           "rigctl://192.168.1.20:4532 | ", "tcp://radio.local:13013 | "};
        QTest::newRow("an address used that listens here is offered once, as the server")
            << Ports{}
            << QStringList{"rigctl://127.0.0.1:4532", "rigctld — rigctl://127.0.0.1:4532"}
            << QStringList{"rigctl://127.0.0.1:4532", "rigctl://127.0.0.1:7356"}
            << QStringList{"rigctl://127.0.0.1:4532 | rigctld — rigctl://127.0.0.1:4532",
                           "rigctl://127.0.0.1:7356 | "};
        QTest::newRow("a server whose owner the system does not tell")
            << Ports{} << QStringList{"rigctl://127.0.0.1:4532", "rigctl://127.0.0.1:4532"}
            << QStringList{} << QStringList{"rigctl://127.0.0.1:4532 | "};
        QTest::newRow("empty entries are left out")
            << Ports{} << QStringList{"", "gqrx"} << QStringList{"", "tcp://[::1]:13013"}
            << QStringList{"tcp://[::1]:13013 | "};
    }
    void catList() {
        QFETCH(Ports, found);
        QFETCH(QStringList, servers);
        QFETCH(QStringList, recent);
        QFETCH(QStringList, expected);
        FoundNow now{found, {}};
        for (qsizetype at = 0; at + 1 < servers.size(); at += 2) {
            net::LocalServer server;
            server.Address = servers[at].toStdString();
            server.Label = servers[at + 1].toStdString();
            now.Servers.push_back(server);
        }
        const std::vector<PortListItem> items = CatPortItems(now, recent);
        CheckNumbered(items, {});
        QCOMPARE(Described(items), expected);
    }

    void indexKept_data() {
        QTest::addColumn<int>("picked");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kept");
        QTest::newRow("typed") << -1 << "COM3" << -1;
        QTest::newRow("COM1 picked") << 0 << "COM1" << 0;
        QTest::newRow("COM13 picked") << 12 << "COM13" << 12;
        QTest::newRow("a device path picked") << 13 << "/dev/ttyACM0" << -1;
        QTest::newRow("COM14 picked") << 14 << "COM14" << -1;
        QTest::newRow("present COM5 picked: an old copy opens it too") << 15 << "COM5" << 4;
        QTest::newRow("only the exact name counts") << 15 << "com5" << -1;
    }
    void indexKept() {
        QFETCH(int, picked);
        QFETCH(QString, name);
        QFETCH(int, kept);
        QCOMPARE(NumberedIndex(picked, name), kept);
    }
};

QTEST_GUILESS_MAIN(PortListsTest)
#include "test_port_lists.moc"
