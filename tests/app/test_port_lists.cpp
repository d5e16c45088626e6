// The port boxes' lists as built from what the system was found to have: the present ports first
// under their labels and notes with the adapter each is, the CAT box's servers and recent
// addresses, the numbered ports after them, each port once, the synthesizer's marks, and the index
// the settings file keeps for a pick wherever it stands.
#include "app/ports/port_lists.h"

#include <QTest>

#include <algorithm>
#include <vector>

using namespace varnok;

namespace {

using Ports = std::vector<serial::FoundPort>;

// Fills a present port the way a listing would, but sets no Identity. Describing such a port gives
// only name and shown text. WithAdapter adds the identity where a row needs one.
serial::FoundPort Port(std::string name, std::string device, std::string label,
                       std::string breakNote = {}) {
    serial::FoundPort port;
    port.Name = std::move(name);
    port.Device = std::move(device);
    port.Label = std::move(label);
    port.BreakNote = std::move(breakNote);
    return port;
}

// Takes the port by value, so the caller's port is left as it was. The braced values at the call
// sites are vendor id, product id and serial, in that order, and the serial may be empty.
serial::FoundPort WithAdapter(serial::FoundPort port, serial::AdapterIdentity identity) {
    port.Identity = std::move(identity);
    return port;
}

const serial::FoundPort kFtdi =
    WithAdapter(Port("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                     "/dev/ttyUSB0", "FTDI FT232R A50285BI (ttyUSB0)"),
                {0x0403, 0x6001, "A50285BI"});
// Has a break note but no identity, so its expected lines carry the note in the shown text and no
// third part.
const serial::FoundPort kCp2105Second =
    Port("/dev/serial/by-id/usb-Silicon_Labs_CP2105_Dual_USB_to_UART_Bridge_0093C2A4-if01-port0",
         "/dev/ttyUSB2", "Silicon Labs CP2105 0093C2A4 (ttyUSB2)", "без break");
// With an empty label the list has to fall back on the port's name as the shown text.
const serial::FoundPort kAcm = Port("/dev/ttyACM0", "/dev/ttyACM0", "");
const serial::FoundPort kCom14 =
    WithAdapter(Port("COM14", "COM14", "USB-SERIAL CH340 (COM14)"), {0x1a86, 0x7523, ""});
// Name and Device are both the bare node here. That is what makes the list offer it as COM1,
// whereas kPiUart sits on the same node under a name of its own and keeps that name.
const serial::FoundPort kUart = Port("/dev/ttyS0", "/dev/ttyS0", "UART 16550A (ttyS0)");
const serial::FoundPort kPiUart = Port("/dev/serial0", "/dev/ttyS0", "UART (ttyS0)");
const serial::FoundPort kCom3 = Port("COM3", "COM3", "Communications Port (COM3)");

// The items before the numbered ones (all but `listedAbove` of them end the list), each as
// "name | shown", and " | vid:pid:serial" for an adapter.
QStringList Described(const std::vector<PortListItem>& items, const QStringList& listedAbove) {
    QStringList described;
    // Counts how many numbered rows still end the list. A port that moved up among the present
    // ones is no longer at the bottom, so with COM1 in listedAbove the tail is one row shorter and
    // the present part one row longer.
    const auto numbered = static_cast<std::size_t>(kNumberedPorts - listedAbove.size());
    // The sizes are unsigned, so the min keeps a list shorter than the numbered tail from wrapping
    // round to a huge count. Such a list gives no present rows, and the comparison then fails
    // plainly without reading past the end.
    const std::size_t present = items.size() - std::min(items.size(), numbered);
    for (std::size_t row = 0; row < present; ++row) {
        QString line = items[row].Name + QStringLiteral(" | ") + items[row].Shown;
        if (const auto& adapter = items[row].Adapter) {
            // Ids are printed as four hex digits padded with zeros, so 0x0403 gives 0403. The
            // serial is substituted last, so a percent sign inside it cannot be taken for a
            // marker. An empty serial leaves a trailing colon.
            line += QStringLiteral(" | %1:%2:%3")
                        .arg(adapter->Vid, 4, 16, QLatin1Char('0'))
                        .arg(adapter->Pid, 4, 16, QLatin1Char('0'))
                        .arg(QString::fromStdString(adapter->Serial));
        }
        described << line;
    }
    return described;
}

// Builds an expected line in the same format as Described, so the two must change together. The
// shown text is passed in by hand and not taken from the port's Label, which keeps the expectation
// independent of how the list joins labels, marks and notes.
QString Line(const serial::FoundPort& port, const QString& shown) {
    QString line = QString::fromStdString(port.Name) + QStringLiteral(" | ") + shown;
    if (port.Identity) {
        line += QStringLiteral(" | %1:%2:%3")
                    .arg(port.Identity->Vid, 4, 16, QLatin1Char('0'))
                    .arg(port.Identity->Pid, 4, 16, QLatin1Char('0'))
                    .arg(QString::fromStdString(port.Identity->Serial));
    }
    return line;
}

} // namespace

// Lets Qt Test carry a port vector in a data column. The macro has to stand outside every
// namespace and before the first addColumn that uses the type.
Q_DECLARE_METATYPE(Ports)

class PortListsTest : public QObject {
    Q_OBJECT

    // The numbered ports end the list, in order and unchanged but for a mark, less those listed
    // among the present ports (`listedAbove`).
    static void CheckNumbered(const std::vector<PortListItem>& items, const QString& markedShown,
                              const QStringList& listedAbove = {}) {
        // Rebuilds the tail by name: with COM3 in listedAbove it runs COM1, COM2, COM4 and
        // onwards. Being outside the slots section, this helper is not run as a test itself. A
        // failed check in it returns only from the helper, so the calling test is marked failed
        // but goes on to its next comparison.
        QStringList expected;
        for (int index = 0; index < kNumberedPorts; ++index) {
            const QString name = QStringLiteral("COM%1").arg(index + 1);
            if (!listedAbove.contains(name)) {
                expected << name;
            }
        }
        // Must come before the loop, whose starting row is a subtraction of unsigned sizes and
        // would wrap if the list were shorter than the tail.
        QVERIFY(items.size() >= static_cast<std::size_t>(expected.size()));
        QStringList names;
        for (std::size_t row = items.size() - static_cast<std::size_t>(expected.size());
             row < items.size(); ++row) {
            const PortListItem& item = items[row];
            names << item.Name;
            // A numbered row stands for a name only, so it must not claim an adapter even when
            // present ports above it have one.
            QVERIFY(!item.Adapter);
            // The added space makes the match exact: a mark for COM13 starts with "COM1" but not
            // with "COM1 ", so it is not expected on the COM1 row as well. An empty markedShown
            // means that no numbered row may show any text.
            if (!markedShown.isEmpty() && markedShown.startsWith(item.Name + QLatin1Char(' '))) {
                QCOMPARE(item.Shown, markedShown);
            } else {
                QCOMPARE(item.Shown, QString());
            }
        }
        QCOMPARE(names, expected);
    }

private slots:
    void synthesizerList_data() {
        QTest::addColumn<Ports>("found");
        QTest::addColumn<QStringList>("cannotClock");
        QTest::addColumn<QString>("numberedMark");
        QTest::addColumn<QStringList>("expected");
        // The test hands these names to both CheckNumbered and Described, which use them to find
        // where the present rows end. A row that expects a COM name among the present ports must
        // also name it here, or both checks cut the list in the wrong place.
        QTest::addColumn<QStringList>("listedAbove"); // numbered names among the present
        QTest::newRow("nothing present")
            << Ports{} << QStringList{} << QString() << QStringList{} << QStringList{};
        QTest::newRow("adapters under their labels, in the listing's order")
            << Ports{kFtdi, kAcm, kCom14} << QStringList{} << QString()
            << QStringList{Line(kFtdi, "FTDI FT232R A50285BI (ttyUSB0)"),
                           Line(kAcm, "/dev/ttyACM0"), Line(kCom14, "USB-SERIAL CH340 (COM14)")}
            << QStringList{};
        QTest::newRow("a chip's break note")
            << Ports{kCp2105Second} << QStringList{} << QString()
            << QStringList{Line(kCp2105Second,
                                "Silicon Labs CP2105 0093C2A4 (ttyUSB2) — без break")}
            << QStringList{};
        QTest::newRow("found unable to clock, by its name")
            << Ports{kFtdi, kCom14} << QStringList{QString::fromStdString(kFtdi.Name)} << QString()
            << QStringList{Line(kFtdi, "FTDI FT232R A50285BI (ttyUSB0) — не тактирует"),
                           Line(kCom14, "USB-SERIAL CH340 (COM14)")}
            << QStringList{};
        // The mark is given as the node while the port's Name is the by-id link, so a mark has to
        // be compared with Device as well as with Name.
        QTest::newRow("found unable to clock, opened by the node it is now")
            << Ports{kFtdi} << QStringList{"/dev/ttyUSB0"} << QString()
            << QStringList{Line(kFtdi, "FTDI FT232R A50285BI (ttyUSB0) — не тактирует")}
            << QStringList{};
        // Fixes the order of the suffixes: label first, then the mark, then the break note.
        QTest::newRow("mark and break note")
            << Ports{kCp2105Second} << QStringList{QString::fromStdString(kCp2105Second.Name)}
            << QString()
            << QStringList{Line(
                   kCp2105Second,
                   "Silicon Labs CP2105 0093C2A4 (ttyUSB2) — не тактирует — без break")}
            << QStringList{};
        QTest::newRow("a numbered port marked, the name kept")
            << Ports{kCom14} << QStringList{"COM3"} << QStringLiteral("COM3 — не тактирует")
            << QStringList{Line(kCom14, "USB-SERIAL CH340 (COM14)")} << QStringList{};
        // Marks are compared with case kept, so "com3" leaves the numbered COM3 unmarked, and a
        // node that no port has adds no row.
        QTest::newRow("a mark for a port not present shows nowhere")
            << Ports{kFtdi} << QStringList{"/dev/ttyUSB7", "com3"} << QString()
            << QStringList{Line(kFtdi, "FTDI FT232R A50285BI (ttyUSB0)")} << QStringList{};
        // The entry is dropped although it has a device and a label, since without a name there is
        // nothing to offer for opening.
        QTest::newRow("an entry without a name is left out")
            << Ports{Port("", "/dev/ttyUSB1", "CH340 (ttyUSB1)"), kAcm} << QStringList{}
            << QString() << QStringList{Line(kAcm, "/dev/ttyACM0")} << QStringList{};
        // The row keeps its place in the listing's order, after the adapter, and does not move
        // down to the numbered ports. Its name becomes COM1 and the label gets "COM1 — " in front.
        QTest::newRow("a UART that COM1 opens is listed once, as COM1")
            << Ports{kFtdi, kUart} << QStringList{} << QString()
            << QStringList{Line(kFtdi, "FTDI FT232R A50285BI (ttyUSB0)"),
                           "COM1 | COM1 — UART 16550A (ttyS0)"}
            << QStringList{"COM1"};
        QTest::newRow("COM1 marked, found by its COM name or its node")
            << Ports{kUart} << QStringList{"COM1"} << QString()
            << QStringList{"COM1 | COM1 — UART 16550A (ttyS0) — не тактирует"}
            << QStringList{"COM1"};
        QTest::newRow("a UART with a name of its own keeps it")
            << Ports{kPiUart} << QStringList{} << QString()
            << QStringList{Line(kPiUart, "UART (ttyS0)")} << QStringList{};
        // This port already has its COM name, so its label is shown as it is, without the prefix
        // the UART gets.
        QTest::newRow("a present COM3 is listed once, among the present")
            << Ports{kCom3, kCom14} << QStringList{} << QString()
            << QStringList{Line(kCom3, "Communications Port (COM3)"),
                           Line(kCom14, "USB-SERIAL CH340 (COM14)")}
            << QStringList{"COM3"};
    }
    void synthesizerList() {
        QFETCH(Ports, found);
        QFETCH(QStringList, cannotClock);
        QFETCH(QString, numberedMark);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, listedAbove);
        const std::vector<PortListItem> items =
            SynthesizerPortItems(found, {cannotClock.begin(), cannotClock.end()});
        CheckNumbered(items, numberedMark, listedAbove);
        QCOMPARE(Described(items, listedAbove), expected);
    }

    void catList_data() {
        QTest::addColumn<Ports>("found");
        // A flat list of pairs, because a string list needs no metatype of its own. The test joins
        // each pair into one server.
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
        // The server entry wins over the recent one because it carries the label. The other recent
        // address stays, after the servers.
        QTest::newRow("an address used that listens here is offered once, as the server")
            << Ports{}
            << QStringList{"rigctl://127.0.0.1:4532", "rigctld — rigctl://127.0.0.1:4532"}
            << QStringList{"rigctl://127.0.0.1:4532", "rigctl://127.0.0.1:7356"}
            << QStringList{"rigctl://127.0.0.1:4532 | rigctld — rigctl://127.0.0.1:4532",
                           "rigctl://127.0.0.1:7356 | "};
        // The label merely repeats the address, so the shown text is left empty and the described
        // line ends after the separator.
        QTest::newRow("a server whose owner the system does not tell")
            << Ports{} << QStringList{"rigctl://127.0.0.1:4532", "rigctl://127.0.0.1:4532"}
            << QStringList{} << QStringList{"rigctl://127.0.0.1:4532 | "};
        QTest::newRow("empty entries are left out")
            << Ports{} << QStringList{"", "gqrx"} << QStringList{"", "tcp://[::1]:13013"}
            << QStringList{"tcp://[::1]:13013 | "};
        QTest::newRow("adapters with what they are, the UART as COM1, then the server")
            << Ports{kCom14, kUart}
            << QStringList{"rigctl://127.0.0.1:4532", "rigctld — rigctl://127.0.0.1:4532"}
            << QStringList{}
            << QStringList{Line(kCom14, "USB-SERIAL CH340 (COM14)"),
                           "COM1 | COM1 — UART 16550A (ttyS0)",
                           "rigctl://127.0.0.1:4532 | rigctld — rigctl://127.0.0.1:4532"};
    }
    void catList() {
        QFETCH(Ports, found);
        QFETCH(QStringList, servers);
        QFETCH(QStringList, recent);
        QFETCH(QStringList, expected);
        FoundNow now{found, {}};
        // Steps over whole pairs, so an address without a label after it would be ignored. An
        // empty list gives no servers.
        for (qsizetype at = 0; at + 1 < servers.size(); at += 2) {
            net::LocalServer server;
            server.Address = servers[at].toStdString();
            server.Label = servers[at + 1].toStdString();
            now.Servers.push_back(server);
        }
        const std::vector<PortListItem> items = CatPortItems(now, recent);
        QStringList listedAbove;
        for (const serial::FoundPort& port : found) {
            // Derived here in place of a data column. It goes by Device alone, which suits these
            // rows because the only port they use on that node is kUart, listed as COM1. A port
            // there with a name of its own would not belong in listedAbove.
            if (port.Device == "/dev/ttyS0") {
                listedAbove << QStringLiteral("COM1");
            }
        }
        CheckNumbered(items, {}, listedAbove);
        QCOMPARE(Described(items, listedAbove), expected);
    }

    void indexKept_data() {
        QTest::addColumn<int>("picked");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kept");
        // A typed name has no picked row, and -1 stays -1 even though COM3 is a numbered port.
        QTest::newRow("typed") << -1 << "COM3" << -1;
        QTest::newRow("COM1 picked") << 0 << "COM1" << 0;
        QTest::newRow("COM13 picked") << 12 << "COM13" << 12;
        QTest::newRow("a device path picked") << 13 << "/dev/ttyACM0" << -1;
        // Row 0 must not be kept as index 0, since that index means COM1 and would bring back a
        // different port.
        QTest::newRow("a device path picked at the top") << 0 << "/dev/ttyACM0" << -1;
        // The index comes from the name and not from the row: COM3 in row 16 is kept as 3 - 1 = 2,
        // however many present ports stand above it.
        QTest::newRow("COM3 picked below the present ports") << 16 << "COM3" << 2;
        // COM14 lies past the last numbered port, so it has no index to keep, unlike COM13, which
        // keeps 12.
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

// The list builders need no window, so this runs with a core application only and no display. A
// test added here that creates widgets would need QTEST_MAIN.
QTEST_GUILESS_MAIN(PortListsTest)
#include "test_port_lists.moc"
