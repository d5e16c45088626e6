// The window following a radio over the network, from end to end in a real window: a network
// address typed into the Pow.SDR port box or given to a COM name in the settings file, OK, Start,
// the frequency shown and the word on the synthesizer port's lines; a refused, unresolved or
// malformed address and a server that goes away, with their messages and marks. The peers are
// real: the scripted radio over loopback TCP in both protocols, and Hamlib's rigctld.
#include "app/form_look.h"
#include "app/main_window.h"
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

} // namespace

class NetWindowTest : public QObject {
    Q_OBJECT

private slots:
    void followsAServerGivenToAComName_data();
    void followsAServerGivenToAComName();
    void followsRealRigctldTypedIntoTheBox();
    void addressThatCannotConnectIsAMissingPort_data();
    void addressThatCannotConnectIsAMissingPort();
};

void NetWindowTest::followsAServerGivenToAComName_data() {
    QTest::addColumn<bool>("rigctl");
    QTest::newRow("rigctl://") << true;
    QTest::newRow("tcp:// with a greeting") << false;
}

// A COM name given to a server in [ports]: the choice is kept like a device's. A server that
// stops answering stops the poll; one that closes is marked, and Stop, Start connects again.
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
    ShownWindow rig(SettingsWithCom6(server.Address(rigctl ? "rigctl://" : "tcp://")));
    TForm1& f = *rig.form;
    QVERIFY(rig.exposed);
    QVERIFY2(rig.watcher.boxes.empty(), qPrintable(log.Text()));
    QCOMPARE(f.OutComSDR->text(), QStringLiteral("COM6"));
    QVERIFY(f.IsCatPortOpen());
    QVERIFY(server.WaitAccepted(1, 2s));

    QTest::mouseClick(f.Start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(LastWordIs(rig, WordFor(7'050'000, "0")), 3000);
    QCOMPARE(f.OutFrequency->text(), QStringLiteral(" 7.051240"));
    QCOMPARE(f.LabLedTx->text(), QStringLiteral("Rx"));

    tune(14'200'000, '1');
    QTRY_VERIFY_WITH_TIMEOUT(LastWordIs(rig, WordFor(14'200'000, "1")), 3000);
    QCOMPARE(f.LabLedTx->text(), QStringLiteral("Tx"));

    // Silent: the poll stops, the connection stays.
    silence(true);
    QTRY_COMPARE_WITH_TIMEOUT(f.OutFrequency->text(), QStringLiteral("Нет связи с Pow.SDR"), 3000);
    QVERIFY(!f.Timer1->isActive());
    QCOMPARE(f.OutComSDR->text(), QStringLiteral("COM6"));
    QVERIFY(f.IsCatPortOpen());
    silence(false);
    QTest::mouseClick(f.StopText, Qt::LeftButton);
    QTest::mouseClick(f.Start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(LastWordIs(rig, WordFor(14'200'000, "1")), 3000);
    QCOMPARE(server.Accepted(), 1);

    // Closed: the poll stops, the box is marked, and Start connects again.
    server.CloseConnections();
    QTRY_COMPARE_WITH_TIMEOUT(f.OutFrequency->text(), QStringLiteral("Нет связи с Pow.SDR"), 3000);
    QCOMPARE(f.OutComSDR->text(), QStringLiteral("Порт?!"));
    QCOMPARE(FontColour(f.OutComSDR), kRed);
    QVERIFY(!f.IsCatPortOpen());
    QCOMPARE(f.OutComSDR->toolTip(), QStringLiteral("COM6: closed by the server"));
    QVERIFY2(log.Text().contains(QStringLiteral("lost the CAT port COM6 - closed by the server")),
             qPrintable(log.Text()));
    tune(3'600'000, '0');
    QTest::mouseClick(f.StopText, Qt::LeftButton);
    QTest::mouseClick(f.Start, Qt::LeftButton);
    QVERIFY(server.WaitAccepted(2, 2s));
    QCOMPARE(f.OutComSDR->text(), QStringLiteral("COM6"));
    QCOMPARE(FontColour(f.OutComSDR), kBlack);
    QTRY_VERIFY_WITH_TIMEOUT(LastWordIs(rig, WordFor(3'600'000, "0")), 3000);
    QVERIFY(rig.watcher.boxes.empty());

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
    QVERIFY(rig.watcher.boxes.empty());
    QCOMPARE(f.OutComSDR->text(), address);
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
    QVERIFY(rig.watcher.boxes.empty());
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
    QVERIFY(rig.watcher.boxes.empty());
    TypeCatPortAndOk(f, address);
    QTRY_COMPARE(rig.watcher.boxes.size(), std::size_t{1});
    QCOMPARE(rig.watcher.boxes[0].text,
             QStringLiteral("Порт ") + address + QStringLiteral(" отсутствует, или занят!"));
    QCOMPARE(f.OutComSDR->text(), QStringLiteral("Порт?!"));
    QCOMPARE(FontColour(f.OutComSDR), kRed);
    QVERIFY(!f.IsCatPortOpen());
    QVERIFY2(log.Text().contains(cause), qPrintable(log.Text()));
}

QTEST_MAIN(NetWindowTest)
#include "test_net_window.moc"
