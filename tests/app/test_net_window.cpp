// The window following a radio over the network, from end to end in a real window: a network
// address typed into the Pow.SDR port box or given to a COM name in the settings file, OK, Start,
// the frequency shown and the word on the synthesizer port's lines; a refused, unresolved or
// malformed address and a server that goes away, with their messages and marks; servers with the
// habits of real ones (an error to "t" while transmitting, an answer held past the tick, a
// connection dropped while idle) and what the log says of them. The peers are real: the scripted
// radio over loopback TCP in both protocols, and Hamlib's rigctld.
#include "app/controls/form_look.h"
#include "app/window/main_window.h"
#include "cat_answer.h"
#include "tcp_radio.h"
#include "tuning/frequency_plan.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

using namespace varnok;
using namespace varnok::testing;
using namespace std::chrono_literals;

namespace {

// SDR-1000 mode, quartz "8867", the synthesizer on COM1 and the Pow.SDR box on COM6.
QString SettingsWithCom6(const std::string& address) {
    return QStringLiteral("[setting]\r\nРежим=0\r\nComSynt=0\r\nComSDR=5\r\nКварц=0\r\n"
                          "[ports]\r\nCOM6=%1\r\n")
        .arg(QString::fromStdString(address));
}

std::string WordFor(std::int32_t hz, const char* txFlag) {
    return ComputeFrequencyPlan("8867", hz, txFlag, ".").ControlWord;
}

// Types `text` into the Pow.SDR port box on the setup panel and presses OK, as an operator does.
void TypeCatPortAndOk(TForm1& f, const QString& text) {
    QTest::mouseClick(f.Setup, Qt::LeftButton);
    QComboBox* box = f.EdComSDR;
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), text);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QTest::mouseClick(f.OkSDR, Qt::LeftButton);
}

bool LastWordIs(ShownWindow& rig, const std::string& word) {
    const std::vector<std::string> words = rig.Words();
    return !words.empty() && words.back() == word;
}

// Presses Start in a window on the screen and waits for the word of the radio's state.
bool StartFollowing(ShownWindow& rig, std::int32_t hz, const char* txFlag) {
    if (!rig.exposed) {
        return false;
    }
    QTest::mouseClick(rig.form->Start, Qt::LeftButton);
    return QTest::qWaitFor([&] { return LastWordIs(rig, WordFor(hz, txFlag)); }, 3000);
}

} // namespace

class NetWindowTest : public QObject {
    Q_OBJECT

private slots:
    void followsAServerGivenToAComName_data();
    void followsAServerGivenToAComName();
    void followsRealRigctldTypedIntoTheBox();
    void typedAddressPolledAtTheNextStart();
    void addressThatCannotConnectIsAMissingPort_data();
    void addressThatCannotConnectIsAMissingPort();
    void noWordFromWhatTheServerDidNotState();
    void kenwoodTcpTakesOnlyIfRecords();
    void lateAnswerNeverAnswersALaterTick();
    void startAfterAnIdleDropConnectsAgain();
};

void NetWindowTest::followsAServerGivenToAComName_data() {
    QTest::addColumn<bool>("rigctl");
    QTest::newRow("rigctl://") << true;
    QTest::newRow("tcp:// with a greeting") << false;
}

// A COM name given to a server in [ports]: the choice is kept like a device's. A server that
// stops answering stops the poll and the connection is closed, unmarked; one that closes is
// marked; either way Stop, Start connects again.
void NetWindowTest::followsAServerGivenToAComName() {
    QFETCH(bool, rigctl);
    RigctlScript rigctlScript;
    RadioScript kenwoodScript;
    const auto tune = [&](std::int32_t hz, char txFlag) {
        rigctlScript.SetFrequencyLine(std::to_string(hz));
        rigctlScript.SetTransmitLine(std::string(1, txFlag));
        kenwoodScript.SetRecord(IfAnswer(static_cast<std::uint64_t>(hz), txFlag));
    };
    const auto silence = [&](bool silent) {
        AnswerShape shape;
        shape.silent = silent;
        rigctlScript.SetShape(shape);
        kenwoodScript.SetShape(shape);
    };
    TcpRadioServer server([&](std::string_view bytes) {
        return rigctl ? rigctlScript.Hear(bytes) : kenwoodScript.Hear(bytes);
    });
    if (!rigctl) {
        server.SetGreeting("#Thetis TCP/IP Cat - 2.9.0#;");
    }
    tune(7'050'000, '0');

    LogCapture log;
    const QString address = QString::fromStdString(server.Address(rigctl ? "rigctl://" : "tcp://"));
    const QString described = QStringLiteral("COM6 (%1)").arg(address);
    ShownWindow rig(SettingsWithCom6(address.toStdString()));
    TForm1& f = *rig.form;
    QVERIFY(rig.exposed);
    // The server is connected to beside the window.
    QTRY_VERIFY_WITH_TIMEOUT(f.IsCatPortOpen(), 3000);
    QVERIFY2(NoBoxRaised(rig.watcher), qPrintable(log.Text()));
    QCOMPARE(f.OutComSDR->text(), QStringLiteral("COM6"));
    // The log and the tooltip say what COM6 stands for.
    QCOMPARE(f.OutComSDR->toolTip(), described);
    QVERIFY2(log.Text().contains(QStringLiteral("varnok.net: opened ") + described),
             qPrintable(log.Text()));
    QVERIFY(f.IsCatPortOpen());
    QVERIFY(server.WaitAccepted(1, 2s));

    QTest::mouseClick(f.Start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(LastWordIs(rig, WordFor(7'050'000, "0")), 3000);
    QCOMPARE(f.OutFrequency->text(), QStringLiteral(" 7.051240"));
    QCOMPARE(f.LabLedTx->text(), QStringLiteral("Rx"));

    tune(14'200'000, '1');
    QTRY_VERIFY_WITH_TIMEOUT(LastWordIs(rig, WordFor(14'200'000, "1")), 3000);
    QCOMPARE(f.LabLedTx->text(), QStringLiteral("Tx"));

    // Silent: the poll stops and the connection is closed, the port not marked.
    silence(true);
    QTRY_COMPARE_WITH_TIMEOUT(f.OutFrequency->text(), QStringLiteral("Нет связи с Pow.SDR"), 3000);
    QVERIFY(!f.Timer1->isActive());
    QCOMPARE(f.OutComSDR->text(), QStringLiteral("COM6"));
    QCOMPARE(FontColour(f.OutComSDR), kBlack);
    QVERIFY(!f.IsCatPortOpen());
    QTRY_COMPARE_WITH_TIMEOUT(server.Open(), 0, 3000);
    silence(false);
    QTest::mouseClick(f.StopText, Qt::LeftButton);
    QTest::mouseClick(f.Start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(f.IsCatPortOpen(), 3000);
    QVERIFY(server.WaitAccepted(2, 2s));
    QTRY_VERIFY_WITH_TIMEOUT(LastWordIs(rig, WordFor(14'200'000, "1")), 3000);

    // Closed: the poll stops, the box is marked, and Start connects again.
    server.CloseConnections();
    QTRY_COMPARE_WITH_TIMEOUT(f.OutFrequency->text(), QStringLiteral("Нет связи с Pow.SDR"), 3000);
    QCOMPARE(f.OutComSDR->text(), QStringLiteral("Порт?!"));
    QCOMPARE(FontColour(f.OutComSDR), kRed);
    QVERIFY(!f.IsCatPortOpen());
    QCOMPARE(f.OutComSDR->toolTip(), described + QStringLiteral(": closed by the server"));
    // Logged once, as the network's.
    QVERIFY2(log.Text().contains(QStringLiteral("varnok.net: lost the CAT server ") + described +
                                 QStringLiteral(" - closed by the server")),
             qPrintable(log.Text()));
    QCOMPARE(log.Text().count(QStringLiteral("closed by the server")), 1);
    tune(3'600'000, '0');
    QTest::mouseClick(f.StopText, Qt::LeftButton);
    QTest::mouseClick(f.Start, Qt::LeftButton);
    QVERIFY(server.WaitAccepted(3, 2s));
    QCOMPARE(f.OutComSDR->text(), QStringLiteral("COM6"));
    QTRY_COMPARE_WITH_TIMEOUT(FontColour(f.OutComSDR), kBlack, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(LastWordIs(rig, WordFor(3'600'000, "0")), 3000);
    QVERIFY(NoBoxRaised(rig.watcher));

    // The settings file keeps its format: the picked COM name and the [ports] line as written.
    rig.Close();
    const QString kept = rig.folder.Read();
    QVERIFY(kept.contains(QStringLiteral("ComSDR=5\r\n")));
    QVERIFY(kept.contains(QStringLiteral("COM6=") +
                          QString::fromStdString(server.Address(rigctl ? "rigctl://" : "tcp://"))));
}

// An address typed into the box is opened for this run; rigctld is tuned by rigctl.
void NetWindowTest::followsRealRigctldTypedIntoTheBox() {
    RigctldProcess rigctld({"-P", "RIG"});
    QVERIFY2(rigctld.Ready(), rigctld.Failure().c_str());
    QVERIFY(rigctld.Rigctl({"F", "7050000"}));
    QVERIFY(rigctld.Rigctl({"T", "0"}));

    ShownWindow rig(QStringLiteral("[setting]\r\nРежим=0\r\nComSynt=0\r\nComSDR=1\r\nКварц=0\r\n"));
    TForm1& f = *rig.form;
    QVERIFY(rig.exposed);
    const QString address = QString::fromStdString(rigctld.Address());
    TypeCatPortAndOk(f, address);
    // The server is connected to beside the window.
    QTRY_VERIFY_WITH_TIMEOUT(f.IsCatPortOpen(), 3000);
    QVERIFY(NoBoxRaised(rig.watcher));
    QCOMPARE(f.OutComSDR->text(), address);
    // The box is narrower than an address: the tooltip holds it whole.
    QCOMPARE(f.OutComSDR->toolTip(), address);
    QVERIFY(f.IsCatPortOpen());
    // Never tried as a device path.
    QVERIFY(std::find(rig.ports.opened.begin(), rig.ports.opened.end(), rigctld.Address()) ==
            rig.ports.opened.end());

    QTest::mouseClick(f.Start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(LastWordIs(rig, WordFor(7'050'000, "0")), 3000);
    QCOMPARE(f.OutFrequency->text(), QStringLiteral(" 7.051240"));

    QVERIFY(rigctld.Rigctl({"F", "14200000"}));
    QVERIFY(rigctld.Rigctl({"T", "1"}));
    QTRY_VERIFY_WITH_TIMEOUT(LastWordIs(rig, WordFor(14'200'000, "1")), 3000);
    QCOMPARE(f.LabLedTx->text(), QStringLiteral("Tx"));
    QVERIFY(NoBoxRaised(rig.watcher));
}

// The address typed once is the one the next start connects to and polls, with no box; it heads
// the recent addresses, which come back with it.
void NetWindowTest::typedAddressPolledAtTheNextStart() {
    RigctldProcess rigctld({"-P", "RIG"});
    QVERIFY2(rigctld.Ready(), rigctld.Failure().c_str());
    QVERIFY(rigctld.Rigctl({"F", "7050000"}));
    QVERIFY(rigctld.Rigctl({"T", "0"}));
    const QString earlier = QStringLiteral("tcp://127.0.0.1:13013");

    ShownWindow rig(QStringLiteral("[setting]\r\nРежим=0\r\nComSynt=0\r\nComSDR=1\r\nКварц=0\r\n"
                                   "[recent]\r\nAddress1=%1\r\n")
                        .arg(earlier));
    QVERIFY(rig.exposed);
    const QString address = QString::fromStdString(rigctld.Address());
    TypeCatPortAndOk(*rig.form, address);
    // The server is connected to beside the window; the address is kept once it has connected.
    QTRY_VERIFY_WITH_TIMEOUT(rig.form->IsCatPortOpen(), 3000);
    QCOMPARE(rig.form->RecentAddresses(), (QStringList{address, earlier}));

    rig.Restart();
    TForm1& f = *rig.form;
    QVERIFY(rig.exposed);
    QCOMPARE(f.EdComSDR->currentText(), address);
    QTRY_VERIFY_WITH_TIMEOUT(f.IsCatPortOpen(), 3000);
    QCOMPARE(f.OutComSDR->text(), address);
    QCOMPARE(f.RecentAddresses(), (QStringList{address, earlier}));
    QVERIFY(StartFollowing(rig, 7'050'000, "0"));
    QCOMPARE(f.OutFrequency->text(), QStringLiteral(" 7.051240"));
    QVERIFY(rigctld.Rigctl({"F", "14200000"}));
    QTRY_VERIFY_WITH_TIMEOUT(LastWordIs(rig, WordFor(14'200'000, "0")), 3000);
    QVERIFY(NoBoxRaised(rig.watcher));

    QTest::mouseClick(f.StopText, Qt::LeftButton);
    rig.Close();
    const QString saved = rig.folder.Read();
    QVERIFY2(saved.contains(QStringLiteral("ComSDR=-1\r\n")) &&
                 saved.contains(QStringLiteral("ComSDRName=") + address + QStringLiteral("\r\n")) &&
                 saved.contains(QStringLiteral("[recent]\r\nAddress1=") + address +
                                QStringLiteral("\r\nAddress2=") + earlier + QStringLiteral("\r\n")),
             qPrintable(saved));
}

void NetWindowTest::addressThatCannotConnectIsAMissingPort_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("cause");
    QTest::newRow("refused") << QStringLiteral("rigctl://127.0.0.1:%1").arg(UnusedLoopbackPort())
                             << QStringLiteral("Connection refused");
    QTest::newRow("does not resolve")
        << QStringLiteral("rigctl://no-such-rig.invalid") << QStringLiteral("cannot resolve");
    QTest::newRow("malformed") << QStringLiteral("tcp://127.0.0.1")
                               << QStringLiteral("not a usable address");
}

void NetWindowTest::addressThatCannotConnectIsAMissingPort() {
    QFETCH(QString, address);
    QFETCH(QString, cause);
    LogCapture log;
    ShownWindow rig(QStringLiteral("[setting]\r\nРежим=0\r\nComSynt=0\r\nComSDR=1\r\n"));
    TForm1& f = *rig.form;
    QVERIFY(rig.exposed);
    QVERIFY(NoBoxRaised(rig.watcher));
    TypeCatPortAndOk(f, address);
    QTRY_COMPARE(rig.watcher.boxes.size(), std::size_t{1});
    QCOMPARE(rig.watcher.boxes[0].text,
             QStringLiteral("Порт ") + address + QStringLiteral(" отсутствует, или занят!"));
    QCOMPARE(f.OutComSDR->text(), QStringLiteral("Порт?!"));
    QCOMPARE(FontColour(f.OutComSDR), kRed);
    QVERIFY(!f.IsCatPortOpen());
    QVERIFY2(log.Text().contains(cause), qPrintable(log.Text()));
    // Only an address that connected is offered again.
    QVERIFY(f.RecentAddresses().isEmpty());
}

// rigctld answers "t" with "RPRT -5" when the rig timed out, as RF in a USB cable causes while
// transmitting: no word goes out while the transmit state is not known, not even one for a new
// frequency, and polling goes on until the state is told again. It answers "f" so too while the
// rig is busy, with the same outcome. gqrx or SDR++ tuned to FM broadcast gives nine digits:
// 107.1 MHz is out of every band, not the 7.1 MHz its low eight spell.
void NetWindowTest::noWordFromWhatTheServerDidNotState() {
    RigctlScript script;
    script.SetFrequencyLine("14200000");
    script.SetTransmitLine("1");
    TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
    LogCapture log;
    ShownWindow rig(SettingsWithCom6(server.Address("rigctl://")));
    TForm1& f = *rig.form;
    QVERIFY(StartFollowing(rig, 14'200'000, "1"));
    const QString shown = f.OutFrequency->text();
    const QueryCount queries = [&] { return script.Queries(); };

    // In CR LF lines, as some servers end them.
    script.SetTransmitLine("RPRT -5\r");
    script.SetFrequencyLine("7050000\r");
    const std::size_t words = rig.Words().size();
    const long long asked = script.Queries();
    // Several ticks, each one answered.
    QTRY_VERIFY_WITH_TIMEOUT(script.Queries() >= asked + 5, 3000);
    QCOMPARE(rig.Words().size(), words);
    QVERIFY(f.Timer1->isActive());
    QCOMPARE(f.OutFrequency->text(), shown);
    QCOMPARE(f.LabLedTx->text(), QStringLiteral("Tx"));
    QVERIFY(f.IsCatPortOpen());
    QCOMPARE(server.Accepted(), 1);
    // Logged once for the run, the answer's line ends written out.
    const QString logged =
        QStringLiteral("varnok.cat: no word while the answers on COM6 (%1) state no transmit "
                       "state - 18 bytes: 7050000\\r\\nRPRT -5\\r\\n")
            .arg(QString::fromStdString(server.Address("rigctl://")));
    QVERIFY2(log.Text().contains(logged), qPrintable(log.Text()));
    QCOMPARE(log.Text().count(QStringLiteral("state no transmit state")), 1);

    script.SetTransmitLine("1");
    QTRY_VERIFY_WITH_TIMEOUT(LastWordIs(rig, WordFor(7'050'000, "1")), 3000);
    const std::vector<std::string> sent = rig.Words();
    QVERIFY(std::all_of(sent.begin() + static_cast<std::ptrdiff_t>(words), sent.end(),
                        [](const std::string& word) { return word == WordFor(7'050'000, "1"); }));

    // The rig busy to "f".
    script.SetFrequencyLine("RPRT -5");
    QVERIFY(WaitForQueries(queries, 1));
    QCOMPARE(WordsInNextTicks(rig, queries), std::size_t{0});
    QVERIFY(f.Timer1->isActive());
    QCOMPARE(f.OutFrequency->text(), QStringLiteral(" 7.050910"));
    QVERIFY(f.IsCatPortOpen());
    QCOMPARE(log.Text().count(QStringLiteral("state no frequency - 8 bytes: RPRT -5\\n")), 1);

    script.SetTransmitLine("0");
    script.SetFrequencyLine("107100000");
    QVERIFY(WaitForQueries(queries, 1));
    QTRY_COMPARE_WITH_TIMEOUT(f.OutFrequency->text(), QStringLiteral("   Диапазон?!"), 3000);
    QCOMPARE(f.TuneFreqHz, 107'100'000);
    QCOMPARE(WordsInNextTicks(rig, queries), std::size_t{0});
    QVERIFY(f.Timer1->isActive());

    script.SetFrequencyLine("14200000");
    QTRY_VERIFY_WITH_TIMEOUT(LastWordIs(rig, WordFor(14'200'000, "0")), 3000);
    QCOMPARE(server.Accepted(), 1);
    QVERIFY2(NoBoxRaised(rig.watcher), qPrintable(log.Text()));
}

// Over tcp:// only an IF record answers "IF;": Thetis's greeting, come after the first question,
// and the frequency a radio with auto-information on pushes ahead of the answer are passed over;
// an IF record cut before its flag sends no word.
void NetWindowTest::kenwoodTcpTakesOnlyIfRecords() {
    RadioScript script;
    script.SetRecord("FA00014200000;" + IfAnswer(7'050'000, '0'));
    TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
    server.SetLateGreeting("#Thetis TCP/IP Cat - 2.9.0#;");
    LogCapture log;
    ShownWindow rig(SettingsWithCom6(server.Address("tcp://")));
    TForm1& f = *rig.form;
    QVERIFY(StartFollowing(rig, 7'050'000, "0"));
    const QueryCount queries = [&] { return script.Queries(); };
    QVERIFY(WaitForQueries(queries, 4));
    const std::vector<std::string> words = rig.Words();
    QVERIFY(std::all_of(words.begin(), words.end(),
                        [](const std::string& word) { return word == WordFor(7'050'000, "0"); }));
    QCOMPARE(f.LabLedTx->text(), QStringLiteral("Rx"));

    // Now transmitting at 14.2 MHz, but the answer stops before its flag.
    script.SetRecord(IfAnswer(14'200'000, '1').substr(0, 20) + ";");
    QVERIFY(WaitForQueries(queries, 1));
    QCOMPARE(WordsInNextTicks(rig, queries), std::size_t{0});
    QCOMPARE(f.OutFrequency->text(), QStringLiteral(" 7.051240"));
    QVERIFY(f.Timer1->isActive());

    script.SetRecord(IfAnswer(14'200'000, '1'));
    QTRY_VERIFY_WITH_TIMEOUT(LastWordIs(rig, WordFor(14'200'000, "1")), 3000);
    QCOMPARE(server.Accepted(), 1);
    QVERIFY2(NoBoxRaised(rig.watcher), qPrintable(log.Text()));
}

// A server that takes one command at a time answers one "f" late: the tick goes silent and its
// connection is closed, so that after Stop, Start the old frequency line is not read as the new
// tick's frequency, nor the new frequency line as its transmit state. Read out of step, the late
// line would give the 7.05 MHz word, or none while "14200000" stood as the transmit state; so
// after Start the board gets the 14.2 MHz receive word and nothing else.
void NetWindowTest::lateAnswerNeverAnswersALaterTick() {
    RigctlScript script;
    script.SetFrequencyLine("7050000");
    script.SetTransmitLine("0");
    TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
    LogCapture log;
    ShownWindow rig(SettingsWithCom6(server.Address("rigctl://")));
    TForm1& f = *rig.form;
    QVERIFY(StartFollowing(rig, 7'050'000, "0"));

    // Held past the tick's half second, but not past the first tick after Start.
    script.HoldNextFrequency(800ms);
    QTRY_COMPARE_WITH_TIMEOUT(f.OutFrequency->text(), QStringLiteral("Нет связи с Pow.SDR"), 3000);
    // Meanwhile the radio went to 14.2 MHz, receiving; the held answer still says 7.05 MHz.
    script.SetFrequencyLine("14200000");
    QTest::mouseClick(f.StopText, Qt::LeftButton);
    const std::size_t beforeStart = rig.Words().size();
    QTest::mouseClick(f.Start, Qt::LeftButton);
    QVERIFY(NoBoxRaised(rig.watcher));
    QCOMPARE(f.OutComSDR->text(), QStringLiteral("COM6"));
    QTRY_VERIFY_WITH_TIMEOUT(LastWordIs(rig, WordFor(14'200'000, "0")), 5000);
    // The late line has had its chances: several ticks asked and answered since.
    const long long asked = script.Queries();
    QTRY_VERIFY_WITH_TIMEOUT(script.Queries() >= asked + 3 && f.Timer1->isActive(), 5000);
    const std::vector<std::string> words = rig.Words();
    QVERIFY(words.size() > beforeStart);
    for (std::size_t i = beforeStart; i < words.size(); ++i) {
        QVERIFY2(words[i] == WordFor(14'200'000, "0"),
                 qPrintable(QStringLiteral("word %1 after Start: %2")
                                .arg(i - beforeStart)
                                .arg(QString::fromStdString(words[i]))));
    }
    QVERIFY(server.WaitAccepted(2, 2s));
    QVERIFY2(log.Text().contains(QStringLiteral("varnok.net: closed the connection to COM6")),
             qPrintable(log.Text()));
}

// Thetis drops a connection idle for 30 s: Start after such a drop connects again and follows the
// radio, with no box and no mark. The limit here is two seconds, far beyond any stall of a busy
// machine, so that only polling stopped can let it pass.
void NetWindowTest::startAfterAnIdleDropConnectsAgain() {
    RadioScript script;
    script.SetRecord(IfAnswer(7'050'000, '0'));
    TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
    server.SetGreeting("#Thetis TCP/IP Cat - 2.9.0#;");
    server.SetIdleLimit(2s);
    LogCapture log;
    ShownWindow rig(SettingsWithCom6(server.Address("tcp://")));
    TForm1& f = *rig.form;
    QVERIFY(StartFollowing(rig, 7'050'000, "0"));
    // Polling keeps the connection busy: 25 ticks, at least 100 ms apart, outlast the limit.
    const long long asked = script.Queries();
    QTRY_VERIFY_WITH_TIMEOUT(script.Queries() >= asked + 25, 20000);
    QCOMPARE(server.Open(), 1);
    QCOMPARE(server.Accepted(), 1);

    QTest::mouseClick(f.StopText, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(server.Open(), 0, 10000);
    script.SetRecord(IfAnswer(14'200'000, '1'));
    QTest::mouseClick(f.Start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(LastWordIs(rig, WordFor(14'200'000, "1")), 3000);
    QVERIFY2(NoBoxRaised(rig.watcher), qPrintable(log.Text()));
    QCOMPARE(f.OutComSDR->text(), QStringLiteral("COM6"));
    QCOMPARE(FontColour(f.OutComSDR), kBlack);
    QVERIFY(f.Timer1->isActive());
    QCOMPARE(server.Accepted(), 2);
    QVERIFY2(log.Text().contains(QStringLiteral("varnok.net: the server closed the connection")),
             qPrintable(log.Text()));
}

QTEST_MAIN(NetWindowTest)
#include "test_net_window.moc"
