// The rigctl server in the real window, with Debian's rigctl (Hamlib's NET rigctl client, as
// WSJT-X and the loggers use it) as the client and the scripted Kenwood radio on a
// pseudo-terminal as the radio: reads only while following, a set that reaches the radio, the
// window and the board, PTT off when the client that keyed goes, and a place already taken.
#include "cat_answer.h"
#include "net/tcp_connection.h"
#include "net/tcp_listener.h"
#include "radio_peer.h"
#include "tcp_radio.h"
#include "window_fixture.h"

#include <QStandardPaths>
#include <QtTest>

using namespace varnok;
using namespace varnok::testing;

namespace {

const QString kServed = QStringLiteral("[setting]\r\nRigctlServer=127.0.0.1:0\r\n");

// Runs rigctl against the window's server with the event loop running, so that a set can reach
// the radio through the window; stdout's lines, trimmed. Started by posix_spawn, as a fork of a
// threaded test is beyond ThreadSanitizer.
QStringList Rigctl(const TForm1& form, const std::vector<std::string>& commands) {
    const std::optional<net::ListenAddress> address =
        net::ParseListenAddress(form.RigctlServerAddress().toStdString());
    if (!address) {
        return {QStringLiteral("the server does not listen")};
    }
    const RigctlRun run = RunRigctl(address->Port, commands, std::chrono::seconds(20),
                                    [] { QCoreApplication::processEvents(); });
    if (!run.Finished) {
        return {QStringLiteral("rigctl did not finish")};
    }
    QStringList printed;
    for (const QString& line : QString::fromStdString(run.Output).split('\n', Qt::SkipEmptyParts)) {
        printed << line.trimmed();
    }
    return printed;
}

// What rigctl prints for a refused read: after a failed command Hamlib also prints the trace
// that led to it, so the refusal is looked for among its lines, with no value before it.
bool Refused(const QStringList& printed) {
    return printed.contains(QStringLiteral("Command rejected by the rig")) &&
           printed.filter(QStringLiteral("7050000")).isEmpty();
}

bool Following(const TForm1& form) {
    return form.OutFrequency->text().trimmed().startsWith(QStringLiteral("7.0"));
}

// The window with its server on, following the scripted radio on the CAT pseudo-terminal.
struct ServedRig {
    ShownWindow rig{kServed};
    RadioPeer radio{rig.ports.cat};
    TForm1& f = *rig.form;

    // The radio states `frequencyHz`, receiving; Start, and wait until the window follows it.
    bool Follow(std::uint64_t frequencyHz) {
        radio.SetRecord(IfAnswer(frequencyHz, '0'));
        QTest::mouseClick(f.Start, Qt::LeftButton);
        return rig.exposed && QTest::qWaitFor([this] { return Following(f); }, 5000);
    }
};

} // namespace

class RigctlWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("rigctl")).isEmpty()) {
            QFAIL("Hamlib's rigctl is missing: install libhamlib-utils (scripts/install-deps)");
        }
    }

    // Reads answer what the radio stated while the window follows it, and an error otherwise,
    // never the last value.
    void readsOnlyWhileFollowing() {
        ShownWindow rig(kServed);
        QVERIFY(rig.exposed);
        TForm1& f = *rig.form;
        QVERIFY(!f.RigctlServerAddress().isEmpty());
        RadioPeer radio(rig.ports.cat);
        radio.SetRecord(IfAnswer(7050000, '1'));

        QVERIFY(Refused(Rigctl(f, {"f"})));
        QTest::mouseClick(f.Start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Following(f), 5000);
        QCOMPARE(Rigctl(f, {"f", "t"}), (QStringList{"7050000", "1"}));
        QTest::mouseClick(f.StopText, Qt::LeftButton);
        QVERIFY(Refused(Rigctl(f, {"f"})));
    }

    // WSJT-X's resolution test: a frequency 55 Hz off set and read back at once, then the first
    // one again. Each set reaches the radio as its own command, is read back before the client
    // hears "done", and the board gets the word for it.
    void setReachesRadioAndBoard() {
        ServedRig served;
        QVERIFY(served.Follow(7074000));
        auto& [rig, radio, f] = served;
        QTRY_VERIFY_WITH_TIMEOUT(!rig.LastWord().empty(), 5000);
        const std::string before = rig.LastWord();

        // The last set moves far enough for the board's word to change.
        QCOMPARE(Rigctl(f, {"F", "7074055.000000", "f", "F", "7074000.000000", "f", "F", "7100000",
                            "f"}),
                 (QStringList{"7074055", "7074000", "7100000"}));
        QCOMPARE(radio.Sets(),
                 (std::vector<std::string>{"FA00007074055", "FA00007074000", "FA00007100000"}));
        QCOMPARE(f.TuneFreqHz, 7100000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.LastWord() != before, 3000);
        QCOMPARE(rig.LastWord(), f.ControlWord);
    }

    // The client that keyed the transmitter goes away: PTT off reaches the radio.
    void pttOffWhenTheClientGoes() {
        ServedRig served;
        QVERIFY(served.Follow(7074000));
        auto& [rig, radio, f] = served;

        // rigctl keys the radio and ends without releasing it.
        QCOMPARE(Rigctl(f, {"T", "1", "t"}), QStringList{"1"});
        QTRY_VERIFY_WITH_TIMEOUT(!radio.Sets().empty() && radio.Sets().back() == "RX", 5000);
        const std::vector<std::string> sets = radio.Sets();
        QCOMPARE(std::count(sets.begin(), sets.end(), std::string("TX")), 1);
        QTRY_COMPARE_WITH_TIMEOUT(f.LabLedTx->text(), QStringLiteral("Rx"), 3000);
    }

    // A client keys the radio and stays: turning the server off, or ending the program, sends
    // PTT off before anything else.
    void pttOffWhenTheServerGoes_data() {
        QTest::addColumn<bool>("programEnds");
        QTest::newRow("server turned off") << false;
        QTest::newRow("program ends") << true;
    }
    void pttOffWhenTheServerGoes() {
        QFETCH(bool, programEnds);
        ServedRig served;
        QVERIFY(served.Follow(7074000));
        auto& [rig, radio, f] = served;
        const std::optional<net::ListenAddress> address =
            net::ParseListenAddress(f.RigctlServerAddress().toStdString());
        QVERIFY(address);
        std::unique_ptr<net::TcpConnection> client =
            net::ConnectTcp("127.0.0.1", address->Port, std::chrono::seconds(2)).Connection;
        QVERIFY(client);
        QCOMPARE(client->Send("T 1\n", net::NetClock::now() + std::chrono::seconds(1)).Status,
                 net::NetStatus::Done);
        std::string answer;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                char buffer[64];
                const net::NetResult got =
                    client->Receive(buffer, sizeof buffer, net::NetClock::now());
                answer.append(buffer, got.Count);
                return answer == "RPRT 0\n";
            }(),
            5000);
        QCOMPARE(radio.Sets(), std::vector<std::string>{"TX"});

        if (programEnds) {
            rig.Close();
        } else {
            QTest::mouseClick(f.StopText, Qt::LeftButton);
            QTest::mouseClick(f.Setup, Qt::LeftButton);
            f.CheckRigctl->setChecked(false);
            QTest::mouseClick(f.OkSDR, Qt::LeftButton);
            QVERIFY(f.RigctlServerAddress().isEmpty());
        }
        QTRY_COMPARE_WITH_TIMEOUT(radio.Sets(), (std::vector<std::string>{"TX", "RX"}), 5000);
    }

    // rigctld as the radio: a client's set goes to it as the same rigctl command through the
    // program's one connection, and PTT keyed by a client that went is released there.
    void rigctldAsTheRadio() {
        RigctldProcess rigctld({"-P", "RIG"});
        QVERIFY2(rigctld.Ready(), rigctld.Failure().c_str());
        QVERIFY(rigctld.Rigctl({"F", "7050000"}));
        QVERIFY(rigctld.Rigctl({"T", "0"}));
        ShownWindow rig(QStringLiteral("[setting]\r\nComSDR=-1\r\nComSDRName=%1\r\n"
                                       "RigctlServer=127.0.0.1:0\r\n")
                            .arg(QString::fromStdString(rigctld.Address())));
        QVERIFY(rig.exposed);
        TForm1& f = *rig.form;
        QTRY_VERIFY_WITH_TIMEOUT(f.IsCatPortOpen(), 5000);
        QTest::mouseClick(f.Start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Following(f), 5000);

        QCOMPARE(Rigctl(f, {"F", "7100000", "f", "T", "1", "t"}), (QStringList{"7100000", "1"}));
        QCOMPARE(f.TuneFreqHz, 7100000);
        // The client has gone with PTT on: the program released it on rigctld.
        QTRY_VERIFY_WITH_TIMEOUT(f.LabLedTx->text() == QStringLiteral("Rx"), 5000);
        const RigctlRun direct = RunRigctl(rigctld.Port(), {"f", "t"}, std::chrono::seconds(10));
        QCOMPARE(QString::fromStdString(direct.Output).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"7100000", "0"}));
    }

    // A Kenwood radio over TCP: the client's sets go to it as FA and TX/RX through the program's
    // one connection.
    void kenwoodOverTcpAsTheRadio() {
        RadioScript script;
        script.SetRecord(IfAnswer(7074000, '0'));
        TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
        ShownWindow rig(QStringLiteral("[setting]\r\nComSDR=-1\r\nComSDRName=%1\r\n"
                                       "RigctlServer=127.0.0.1:0\r\n")
                            .arg(QString::fromStdString(server.Address("tcp://"))));
        QVERIFY(rig.exposed);
        TForm1& f = *rig.form;
        QTRY_VERIFY_WITH_TIMEOUT(f.IsCatPortOpen(), 5000);
        QTest::mouseClick(f.Start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Following(f), 5000);
        QCOMPARE(server.Accepted(), 1);

        QCOMPARE(Rigctl(f, {"F", "7100000", "f", "T", "1"}), QStringList{"7100000"});
        QTRY_VERIFY_WITH_TIMEOUT(!script.Sets().empty() && script.Sets().back() == "RX", 5000);
        QCOMPARE(script.Sets(), (std::vector<std::string>{"FA00007100000", "TX", "RX"}));
        // Through the one connection the program holds.
        QCOMPARE(server.Accepted(), 1);
    }

    // SoftRock mode: the centre frequency shown is served, and the radio is tuned by the
    // window's buttons only.
    void softRockServesTheCentre() {
        ShownWindow rig(QStringLiteral("[setting]\r\nРежим=1\r\nRigctlServer=127.0.0.1:0\r\n"));
        QVERIFY(rig.exposed);
        TForm1& f = *rig.form;
        QVERIFY(f.RealFreqHz > 0);
        QCOMPARE(Rigctl(f, {"f", "t"}), (QStringList{QString::number(f.RealFreqHz), "0"}));
        const std::int32_t centre = f.RealFreqHz;
        QVERIFY(Rigctl(f, {"F", "7100000"}).contains(QStringLiteral("Feature not available")));
        QCOMPARE(f.RealFreqHz, centre);
        QTest::mouseClick(f.FreqUp, Qt::LeftButton);
        QVERIFY(f.RealFreqHz != centre);
        QCOMPARE(Rigctl(f, {"f"}), QStringList{QString::number(f.RealFreqHz)});
    }

    // The place is taken: one box names it, and following goes on without the server.
    void takenPlaceIsTold() {
        net::ListenResult taken = net::ListenTcp("127.0.0.1:0");
        QVERIFY(taken.Listener);
        const QString address =
            QString::fromStdString(net::ListenAddressText(taken.Listener->Address()));
        ShownWindow rig(QStringLiteral("[setting]\r\nRigctlServer=%1\r\n").arg(address));
        QVERIFY(rig.exposed);
        TForm1& f = *rig.form;
        QVERIFY(WaitForBoxesAnswered());
        QCOMPARE(rig.watcher.boxes.size(), std::size_t{1});
        QVERIFY2(rig.watcher.boxes[0].text.contains(address),
                 qPrintable(rig.watcher.boxes[0].text));
        QVERIFY(f.RigctlServerAddress().isEmpty());
        RadioPeer radio(rig.ports.cat);
        radio.SetRecord(IfAnswer(7050000, '0'));
        QTest::mouseClick(f.Start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Following(f), 5000);
        // The choice is kept as the operator made it.
        f.WriteSettings();
        QVERIFY(rig.folder.Read().contains(QStringLiteral("RigctlServer=") + address));
    }
};

QTEST_MAIN(RigctlWindowTest)
#include "test_rigctl_window.moc"
