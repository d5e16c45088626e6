// The port boxes' lists in a real window, over a stand-in for the system's ports and servers: what
// they offer when they open (what is present first), what picking a found port puts in the box,
// a port plugged in with Setup open, a slow look that the window does not wait for, an open list
// whose rows stay put, a list reopened during a look, and the synthesizer's marks.
#include "app/window/main_window.h"
#include "window_fixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace varnok;
using namespace varnok::testing;

namespace {

// The system's ports and servers as the test sets them; each look may take its time.
class FakeSystem {
public:
    FakeSystem() = default;
    FakeSystem(const FakeSystem&) = delete;
    FakeSystem& operator=(const FakeSystem&) = delete;
    ~FakeSystem() { LetLooksGo(); }

    void SetPorts(std::vector<serial::FoundPort> ports) {
        const std::lock_guard lock(state_->mutex);
        state_->ports = std::move(ports);
    }
    void SetServers(std::vector<net::LocalServer> servers) {
        const std::lock_guard lock(state_->mutex);
        state_->servers = std::move(servers);
    }
    void SetDelay(std::chrono::milliseconds delay) {
        const std::lock_guard lock(state_->mutex);
        state_->delay = delay;
    }
    // Each look from now on, once it has begun, counted itself and read the system, waits until
    // LetLooksGo (ten seconds at most, so that a test that fails first leaves no look waiting).
    void HoldLooks() {
        const std::lock_guard lock(state_->mutex);
        state_->held = true;
    }
    void LetLooksGo() {
        {
            const std::lock_guard lock(state_->mutex);
            state_->held = false;
        }
        state_->letGo.notify_all();
    }
    // The next looks fail as a listing that meets the unexpected would.
    void SetFailing(bool failing) { state_->failing = failing; }
    // Whether a look at the ports is under way now.
    bool Looking() const { return state_->looking > 0; }
    // How many looks at the ports have begun.
    int Looks() const { return state_->looks; }

    // The looks share the state, so one still running when the test ends finds it there.
    void Serve(TForm1& form) {
        form.SetPortFinders(
            [state = state_] {
                // The system as it is when the look begins.
                ++state->looking;
                ++state->looks;
                std::chrono::milliseconds delay;
                std::vector<serial::FoundPort> ports;
                {
                    std::unique_lock lock(state->mutex);
                    delay = state->delay;
                    ports = state->ports;
                    state->letGo.wait_for(lock, std::chrono::seconds(10),
                                          [&state] { return !state->held; });
                }
                std::this_thread::sleep_for(delay);
                --state->looking;
                if (state->failing) {
                    throw std::runtime_error("the system's table is not there");
                }
                return ports;
            },
            [state = state_] {
                const std::lock_guard lock(state->mutex);
                return state->servers;
            });
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<serial::FoundPort> ports;
        std::vector<net::LocalServer> servers;
        std::chrono::milliseconds delay{0};
        bool held = false;
        std::condition_variable letGo;
        std::atomic<int> looking{0};
        std::atomic<int> looks{0};
        std::atomic<bool> failing{false};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

serial::FoundPort Port(const std::string& name, const std::string& label) {
    serial::FoundPort port;
    port.Name = name;
    port.Device = name;
    port.Label = label;
    return port;
}

QString Shown(const QComboBox* box, int row) {
    return box->model()->index(row, 0).data(Qt::DisplayRole).toString();
}

// The numbered ports fill the list's last rows, in order, under their own names.
void CheckNumberedLast(const QComboBox* box) {
    QVERIFY(box->count() >= 13);
    for (int index = 0; index < 13; ++index) {
        const int row = box->count() - 13 + index;
        QCOMPARE(box->itemText(row), QStringLiteral("COM%1").arg(index + 1));
        QCOMPARE(Shown(box, row), QStringLiteral("COM%1").arg(index + 1));
    }
}

// Opens the box's list and waits for the look it starts.
bool OpenList(PortBox* box) {
    box->showPopup();
    return QTest::qWaitFor([box] { return box->view()->isVisible() && !box->Looking(); }, 5000);
}

void CloseList(QComboBox* box) {
    box->hidePopup();
    QTRY_VERIFY(!box->view()->isVisible());
}

void Pick(QComboBox* box, int row) {
    QAbstractItemView* list = box->view();
    list->setCurrentIndex(box->model()->index(row, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->isVisible());
}

// Every item of the open list can be read whole.
void CheckFitsWhole(QComboBox* box) {
    QAbstractItemView* list = box->view();
    const int room = list->viewport()->width();
    for (int row = 0; row < box->count(); ++row) {
        const int needed = list->sizeHintForIndex(box->model()->index(row, 0)).width();
        QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1: %2 wide, %3 in the list")
                                                .arg(Shown(box, row))
                                                .arg(needed)
                                                .arg(room)));
    }
}

// A shown window whose port lists look at a stand-in for the system.
struct ListRig {
    ShownWindow rig;
    FakeSystem system;

    explicit ListRig(const QString& settings = {}, AdapterTiming adapter = {})
        : rig(settings, 0, adapter) {
        system.Serve(*rig.form);
    }
    TForm1& Form() { return *rig.form; }
    // Shows the setup panel, where the port boxes are, and waits for the looks their showing
    // starts, as an operator's hand takes longer to reach a box than a look takes.
    bool OpenSetup() {
        if (!rig.exposed) {
            return false;
        }
        QTest::mouseClick(rig.form->Setup, Qt::LeftButton);
        return rig.form->PanelSet->isVisible() && QTest::qWaitFor(
                                                      [this] {
                                                          return !rig.form->EdComKenw->Looking() &&
                                                                 !rig.form->EdComSDR->Looking();
                                                      },
                                                      5000);
    }
};

} // namespace

class PortBoxesTest : public QObject {
    Q_OBJECT

private slots:
    // The ports present first, then the numbered ports; a found port picked puts its whole name in
    // the box and its tooltip, the program opens it by that name, and the settings file keeps no
    // index for it but the adapter it is.
    void foundPortPickedWhole() {
        ListRig t(QStringLiteral("[setting]\r\nРежим=1\r\n"));
        TForm1& f = t.Form();
        const std::string device = t.rig.ports.synthesizer.SlavePath();
        serial::FoundPort ftdi = Port(device, "FTDI FT232R A50285BI (pts)");
        ftdi.Identity = serial::AdapterIdentity{0x0403, 0x6001, "A50285BI"};
        t.system.SetPorts({Port("/dev/ttyACM0", "/dev/ttyACM0"), ftdi});
        QVERIFY(t.OpenSetup());
        PortBox* box = f.EdComKenw;
        QVERIFY(OpenList(box));
        QCOMPARE(box->count(), 15);
        QCOMPARE(Shown(box, 0), QStringLiteral("/dev/ttyACM0"));
        QCOMPARE(Shown(box, 1), QStringLiteral("FTDI FT232R A50285BI (pts)"));
        CheckNumberedLast(box);
        CheckFitsWhole(box);
        Pick(box, 1);
        const QString name = QString::fromStdString(device);
        QCOMPARE(box->currentText(), name);
        QCOMPARE(box->lineEdit()->text(), name);
        QCOMPARE(ToolTipOver(box), name);
        QVERIFY(f.AdapterOf(box) == ftdi.Identity);
        QTest::mouseClick(f.OkSDR, Qt::LeftButton);
        // Opened once the word on the lines, if any, is out.
        QTRY_VERIFY_WITH_TIMEOUT(f.IsSynthesizerPortOpen(), 5000);
        QCOMPARE(t.rig.ports.opened.back(), device);
        QCOMPARE(f.OutComSynt->text(), name);
        QVERIFY(NoBoxRaised(t.rig.watcher));
        t.rig.Close();
        const QString written = t.rig.folder.Read();
        QVERIFY(written.contains(QStringLiteral("ComSynt=-1\r\n")));
        QVERIFY(written.contains(QStringLiteral("ComSyntUsb=0403:6001:A50285BI\r\n")));
    }

    // What is typed stays as typed, and a numbered port picked keeps its index, whatever the
    // looks add or take away meanwhile.
    void looksLeaveTheBoxTextAlone() {
        ListRig t(QStringLiteral("[setting]\r\nРежим=1\r\n"));
        TForm1& f = t.Form();
        t.system.SetPorts({Port("/dev/ttyUSB0", "CH340 (ttyUSB0)")});
        QVERIFY(t.OpenSetup());
        PortBox* box = f.EdComKenw;
        QVERIFY(OpenList(box));
        Pick(box, 0);
        QCOMPARE(box->currentText(), QStringLiteral("/dev/ttyUSB0"));
        // Unplugged: the name picked stays in the box, though its item is gone.
        t.system.SetPorts({});
        QVERIFY(OpenList(box));
        CloseList(box);
        QVERIFY(OpenList(box));
        QCOMPARE(box->count(), 13);
        CloseList(box);
        QCOMPARE(box->currentText(), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(TForm1::ComboIndex(box), -1);

        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), QStringLiteral("COM2"));
        t.system.SetPorts({Port("/dev/ttyUSB0", "CH340 (ttyUSB0)")});
        QVERIFY(OpenList(box));
        CloseList(box);
        QCOMPARE(box->currentText(), QStringLiteral("COM2"));
        QCOMPARE(TForm1::ComboIndex(box), -1);

        QVERIFY(OpenList(box));
        Pick(box, 3);
        QCOMPARE(box->currentText(), QStringLiteral("COM3"));
        t.system.SetPorts({Port("/dev/ttyUSB0", "CH340 (ttyUSB0)"), Port("/dev/ttyACM0", "")});
        QVERIFY(OpenList(box));
        CloseList(box);
        QVERIFY(OpenList(box));
        QCOMPARE(box->currentIndex(), 4);
        CloseList(box);
        QCOMPARE(box->currentText(), QStringLiteral("COM3"));
        QCOMPARE(TForm1::ComboIndex(box), 2);
    }

    // A port plugged in while Setup is open is offered the next time the list opens.
    void pluggedInWithSetupOpen() {
        ListRig t;
        TForm1& f = t.Form();
        QVERIFY(t.OpenSetup());
        for (PortBox* box : {f.EdComSDR, f.EdComKenw}) {
            QVERIFY(OpenList(box));
            QCOMPARE(box->count(), 13);
            CloseList(box);
        }
        t.system.SetPorts({Port("/dev/serial/by-id/usb-Prolific_PL2303-if00-port0",
                                "Prolific PL2303 (ttyUSB3)")});
        for (PortBox* box : {f.EdComSDR, f.EdComKenw}) {
            // Found while the list was open: below the others, where no row moves for it.
            QVERIFY(OpenList(box));
            QCOMPARE(box->count(), 14);
            QCOMPARE(Shown(box, 13), QStringLiteral("Prolific PL2303 (ttyUSB3)"));
            QCOMPARE(box->itemText(13),
                     QStringLiteral("/dev/serial/by-id/usb-Prolific_PL2303-if00-port0"));
            CheckFitsWhole(box);
            CloseList(box);
            // In its place at the next opening.
            QVERIFY(OpenList(box));
            QCOMPARE(box->itemText(0),
                     QStringLiteral("/dev/serial/by-id/usb-Prolific_PL2303-if00-port0"));
            CheckNumberedLast(box);
            CloseList(box);
        }
    }

    // A look that fails raises no box and leaves the numbered ports listed; the next one lists
    // what is there again.
    void failedLookListsTheNumberedPorts() {
        ListRig t;
        TForm1& f = t.Form();
        t.system.SetPorts({Port("/dev/ttyUSB0", "CH340 (ttyUSB0)")});
        QVERIFY(t.OpenSetup());
        PortBox* box = f.EdComKenw;
        QVERIFY(OpenList(box));
        QCOMPARE(box->count(), 14);
        CloseList(box);
        t.system.SetFailing(true);
        QVERIFY(OpenList(box));
        CloseList(box);
        QVERIFY(OpenList(box));
        QCOMPARE(box->count(), 13);
        CloseList(box);
        t.system.SetFailing(false);
        QVERIFY(OpenList(box));
        CloseList(box);
        QVERIFY(OpenList(box));
        QCOMPARE(box->count(), 14);
        CloseList(box);
        QVERIFY(NoBoxRaised(t.rig.watcher));
    }

    // The list opens at once while a look takes two seconds; the window goes on answering events
    // meanwhile, and the open list takes the look's items when they come.
    void slowLookDoesNotHoldTheWindow() {
        ListRig t;
        TForm1& f = t.Form();
        QVERIFY(t.OpenSetup());
        t.system.SetDelay(std::chrono::milliseconds(2000));
        t.system.SetPorts({Port("/dev/ttyUSB0", "FTDI FT232R A50285BI (ttyUSB0)")});
        PortBox* box = f.EdComSDR;

        int ticksDuringLook = 0;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, [&] {
            if (t.system.Looking()) {
                ++ticksDuringLook;
            }
        });
        ticker.start();
        box->showPopup();
        QVERIFY(box->view()->isVisible());
        QVERIFY(box->Looking());
        QCOMPARE(box->count(), 13);
        QTRY_VERIFY_WITH_TIMEOUT(box->count() == 14, 10000);
        // Two seconds at ten milliseconds a tick: a window held by the look would have had none.
        QVERIFY2(ticksDuringLook >= 50, qPrintable(QString::number(ticksDuringLook)));
        QVERIFY(box->view()->isVisible());
        QCOMPARE(Shown(box, 13), QStringLiteral("FTDI FT232R A50285BI (ttyUSB0)"));
        CheckFitsWhole(box);
        CloseList(box);

        // The next opening shows what the last look found, first, while the new one runs; the
        // port gone stays listed while the list is open.
        t.system.SetPorts({});
        box->showPopup();
        QCOMPARE(box->count(), 14);
        QCOMPARE(Shown(box, 0), QStringLiteral("FTDI FT232R A50285BI (ttyUSB0)"));
        QTRY_VERIFY_WITH_TIMEOUT(!box->Looking(), 10000);
        QCOMPARE(box->count(), 14);
        CloseList(box);
        box->showPopup();
        QCOMPARE(box->count(), 13);
        CloseList(box);
    }

    // A look that ends while the list is open moves no row: the one highlighted and those around
    // it stay where they are, a port gone stays until the list opens again, a new one goes last.
    void openListRowsStayPut() {
        ListRig t;
        TForm1& f = t.Form();
        const serial::FoundPort ftdi = Port("/dev/ttyUSB0", "FTDI FT232R A50285BI (ttyUSB0)");
        const serial::FoundPort cp2102 = Port("/dev/ttyUSB1", "Silicon Labs CP210x (ttyUSB1)");
        const serial::FoundPort ch340 = Port("/dev/ttyUSB2", "WCH CH340 (ttyUSB2)");
        t.system.SetPorts({ftdi, cp2102});
        QVERIFY(t.OpenSetup());
        PortBox* box = f.EdComKenw;
        t.system.SetDelay(std::chrono::milliseconds(300));
        t.system.SetPorts({ch340, cp2102});
        box->showPopup();
        QVERIFY(box->view()->isVisible());
        QAbstractItemView* list = box->view();
        list->setCurrentIndex(box->model()->index(4, 0)); // COM3, aimed at
        QStringList before;
        for (int row = 0; row < box->count(); ++row) {
            before << box->itemText(row);
        }
        const int scrolled = list->verticalScrollBar()->value();
        QTRY_VERIFY_WITH_TIMEOUT(box->count() == 16, 5000);
        QVERIFY(list->isVisible());
        QStringList after;
        for (int row = 0; row < box->count(); ++row) {
            after << box->itemText(row);
        }
        QCOMPARE(after, before + QStringList{"/dev/ttyUSB2"});
        QCOMPARE(list->currentIndex().row(), 4);
        QCOMPARE(list->verticalScrollBar()->value(), scrolled);
        Pick(box, 4);
        QCOMPARE(box->currentText(), QStringLiteral("COM3"));
        QCOMPARE(TForm1::ComboIndex(box), 2);
        // Laid out afresh at the next opening, with the port gone left out.
        QTRY_VERIFY_WITH_TIMEOUT(!box->Looking(), 5000);
        box->showPopup();
        QCOMPARE(box->itemText(0), QStringLiteral("/dev/ttyUSB2"));
        QCOMPARE(box->itemText(1), QStringLiteral("/dev/ttyUSB1"));
        CheckNumberedLast(box);
        CloseList(box);
    }

    // A list opened again while a look is under way is looked at again: the look under way may
    // have begun before what the operator plugged in meanwhile.
    void reopenedDuringALookLooksAgain() {
        ListRig t;
        TForm1& f = t.Form();
        QVERIFY(t.OpenSetup());
        PortBox* box = f.EdComKenw;
        const int looks = t.system.Looks();
        t.system.HoldLooks();
        box->showPopup();
        QVERIFY(box->Looking());
        // The look counts itself on its own thread as it begins, and then waits to be let go.
        QTRY_COMPARE_WITH_TIMEOUT(t.system.Looks(), looks + 1, 5000);
        CloseList(box);
        t.system.SetPorts({Port("/dev/ttyUSB0", "CH340 (ttyUSB0)")});
        box->showPopup();
        QVERIFY(box->Looking());
        t.system.LetLooksGo();
        QTRY_VERIFY_WITH_TIMEOUT(box->count() == 14, 5000);
        QCOMPARE(box->itemText(13), QStringLiteral("/dev/ttyUSB0"));
        QTRY_VERIFY_WITH_TIMEOUT(!box->Looking(), 5000);
        QCOMPARE(t.system.Looks(), looks + 2);
        CloseList(box);
    }

    // The CAT box offers the radio servers listening here, under the program that owns them;
    // picking one puts its address in the box, and OK connects to that address.
    void listeningServerPicked() {
        ListRig t;
        TForm1& f = t.Form();
        std::vector<std::string> catOpened;
        t.rig.form->SetCatOpener([&catOpened](std::string_view name) {
            catOpened.emplace_back(name);
            cat::CatOpenResult failed;
            failed.Error = 111;
            failed.Cause = "nobody listens there";
            return failed;
        });
        t.system.SetServers(
            {{7356, "gqrx", "rigctl://127.0.0.1:7356", "gqrx — rigctl://127.0.0.1:7356"}});
        QVERIFY(t.OpenSetup());
        PortBox* box = f.EdComSDR;
        QVERIFY(OpenList(box));
        QCOMPARE(box->count(), 14);
        QCOMPARE(Shown(box, 0), QStringLiteral("gqrx — rigctl://127.0.0.1:7356"));
        CheckNumberedLast(box);
        Pick(box, 0);
        QCOMPARE(box->currentText(), QStringLiteral("rigctl://127.0.0.1:7356"));
        QCOMPARE(ToolTipOver(box), QStringLiteral("rigctl://127.0.0.1:7356"));
        QTest::mouseClick(f.OkSDR, Qt::LeftButton);
        QVERIFY(WaitForOpenings(f));
        QVERIFY(WaitForBoxesAnswered());
        QCOMPARE(catOpened, std::vector<std::string>{"rigctl://127.0.0.1:7356"});
        // The synthesizer's list has no servers.
        QVERIFY(OpenList(f.EdComKenw));
        QCOMPARE(f.EdComKenw->count(), 13);
        CloseList(f.EdComKenw);
    }

    // The addresses used lately follow the servers listening here, each once; one picked is put
    // in the box as it is.
    void addressesUsedLately() {
        ListRig t(QStringLiteral("[recent]\r\nAddress1=tcp://127.0.0.1:13013\r\n"
                                 "Address2=rigctl://192.168.1.20:4532\r\n"));
        TForm1& f = t.Form();
        t.system.SetServers(
            {{13013, "Thetis", "tcp://127.0.0.1:13013", "Thetis — tcp://127.0.0.1:13013"}});
        QVERIFY(t.OpenSetup());
        PortBox* box = f.EdComSDR;
        QVERIFY(OpenList(box));
        QCOMPARE(box->count(), 15);
        QCOMPARE(Shown(box, 0), QStringLiteral("Thetis — tcp://127.0.0.1:13013"));
        QCOMPARE(Shown(box, 1), QStringLiteral("rigctl://192.168.1.20:4532"));
        CheckNumberedLast(box);
        Pick(box, 1);
        QCOMPARE(box->currentText(), QStringLiteral("rigctl://192.168.1.20:4532"));
    }

    // An adapter found unable to clock the board keeps the mark in the synthesizer's list after
    // another port is chosen.
    void cannotClockMarkStays() {
        ListRig t(QStringLiteral("[setting]\r\nРежим=1\r\nComSynt=0\r\n"),
                  AdapterTiming::RefusesBreak());
        TForm1& f = t.Form();
        QTRY_COMPARE(t.rig.watcher.boxes.size(), 1u);
        QVERIFY(t.OpenSetup());
        PortBox* box = f.EdComKenw;
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), QStringLiteral("COM2"));
        QTest::mouseClick(f.OkSDR, Qt::LeftButton);
        QVERIFY(WaitForOpenings(f));
        QVERIFY(f.IsSynthesizerPortOpen());
        QVERIFY(OpenList(box));
        QCOMPARE(Shown(box, 0), QStringLiteral("COM1 — не тактирует"));
        QCOMPARE(box->itemText(0), QStringLiteral("COM1"));
        QCOMPARE(Shown(box, 1), QStringLiteral("COM2"));
        CloseList(box);
    }
};

QTEST_MAIN(PortBoxesTest)
#include "test_port_boxes.moc"
