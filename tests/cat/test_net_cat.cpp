// The CAT question over TCP against real peers on loopback: the scripted radio in both protocols
// (prompt, split, late, silent, closing, resetting, flooding, greeting) and Hamlib's own rigctld
// with the dummy rig, tuned by rigctl as an operator would; connecting and its failures; the
// rigctl answer reader on its own.
#include "cat/net_cat_source.h"
#include "cat_answer.h"
#include "tcp_radio.h"

#include <QtTest>

#include <cerrno>
#include <csignal>

using namespace varnok::cat;
using namespace varnok::net;
using namespace varnok::serial;
using namespace varnok::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::unique_ptr<CatSource> Open(const std::string& address) {
    CatOpenResult opened = OpenNetworkCatSource(address);
    if (!opened.Source) {
        qWarning("cannot open %s: %s", address.c_str(), opened.Cause.c_str());
    }
    return std::move(opened.Source);
}

QByteArray Bytes(const std::string& text) {
    return QByteArray::fromStdString(text);
}

} // namespace

class NetCatTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void readRigctlAnswer_data();
    void readRigctlAnswer();

    void connectFailures_data();
    void connectFailures();
    void connectGivesUpOnAStalledServer();
    void hostNameIsResolved();

    void rigctlAnswers_data();
    void rigctlAnswers();
    void rigctlSilentServerEndsAtTheBudget();
    void rigctlLateAnswerIsThrownAway();
    void closedOrResetConnectionIsGone_data();
    void closedOrResetConnectionIsGone();

    void kenwoodAnswers_data();
    void kenwoodAnswers();
    void kenwoodGreetingIsThrownAway();
    void kenwoodFloodIsBounded();

    void sendToAClosedPeerRaisesNoSignal();

    void realRigctldFollowsTheRig();
    void realRigctldWithoutTransmitStateIsReceive();
};

void NetCatTest::initTestCase() {
    // The default action, so that a SIGPIPE would end the test instead of passing unseen.
    std::signal(SIGPIPE, SIG_DFL);
}

void NetCatTest::readRigctlAnswer_data() {
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QByteArray>("freqText");
    QTest::addColumn<QByteArray>("txFlag");
    QTest::addColumn<int>("length");

    const int complete = int(RigctlVerdict::Complete);
    const int incomplete = int(RigctlVerdict::Incomplete);
    const int unreadable = int(RigctlVerdict::Unreadable);
    QTest::newRow("receive") << QByteArray("14200000\n0\n") << complete << QByteArray("14200000")
                             << QByteArray("0") << 11;
    QTest::newRow("transmit") << QByteArray("7050000\n1\n") << complete << QByteArray("07050000")
                              << QByteArray("1") << 10;
    QTest::newRow("PTT on by data is transmit") << QByteArray("3600000\n3\n") << complete
                                                << QByteArray("03600000") << QByteArray("1") << 10;
    QTest::newRow("144.3 MHz keeps the low digits")
        << QByteArray("144300000\n0\n") << complete << QByteArray("44300000") << QByteArray("0")
        << 12;
    QTest::newRow("fraction dropped") << QByteArray("14200000.000000\n0\n") << complete
                                      << QByteArray("14200000") << QByteArray("0") << 18;
    QTest::newRow("CR LF") << QByteArray("14200000\r\n1\r\n") << complete << QByteArray("14200000")
                           << QByteArray("1") << 13;
    QTest::newRow("error to t is receive") << QByteArray("14200000\nRPRT -11\n") << complete
                                           << QByteArray("14200000") << QByteArray("0") << 18;
    QTest::newRow("zero hertz") << QByteArray("0\n0\n") << complete << QByteArray("00000000")
                                << QByteArray("0") << 4;
    QTest::newRow("more after the answer") << QByteArray("14200000\n0\nRPRT 0\n") << complete
                                           << QByteArray("14200000") << QByteArray("0") << 11;

    const auto row = [](const char* name, QByteArray received, int verdict) {
        QTest::newRow(name) << received << verdict << QByteArray() << QByteArray() << 0;
    };
    row("nothing", QByteArray(), incomplete);
    row("half a line", QByteArray("1420"), incomplete);
    row("one line", QByteArray("14200000\n"), incomplete);
    row("second line unfinished", QByteArray("14200000\n0"), incomplete);
    row("error to f", QByteArray("RPRT -1\n"), unreadable);
    row("error to f, t answered", QByteArray("RPRT -1\n0\n"), unreadable);
    row("negative frequency", QByteArray("-14200000\n0\n"), unreadable);
    row("empty frequency line", QByteArray("\n0\n"), unreadable);
    row("letters in the frequency", QByteArray("14.2MHz\n0\n"), unreadable);
    row("only a fraction", QByteArray(".5\n0\n"), unreadable);
    row("two points", QByteArray("14.2.0\n0\n"), unreadable);
    row("space before the number", QByteArray(" 14200000\n0\n"), unreadable);
    row("word to t", QByteArray("14200000\nyes\n"), unreadable);
    row("empty t line", QByteArray("14200000\n\n"), unreadable);
    row("error text without a code", QByteArray("14200000\nRPRT \n"), unreadable);
    row("first line too long", QByteArray(kRigctlLineLimit, '1'), unreadable);
    row("second line too long", QByteArray("14200000\n") + QByteArray(kRigctlLineLimit, '0'),
        unreadable);
    row("NUL in the frequency",
        QByteArray("142\0"
                   "0000\n0\n",
                   11),
        unreadable);
}

void NetCatTest::readRigctlAnswer() {
    QFETCH(QByteArray, received);
    QFETCH(int, verdict);
    QFETCH(QByteArray, freqText);
    QFETCH(QByteArray, txFlag);
    QFETCH(int, length);

    const RigctlReading reading = ReadRigctlAnswer(
        std::string_view(received.data(), static_cast<std::size_t>(received.size())));
    QCOMPARE(int(reading.Verdict), verdict);
    QCOMPARE(Bytes(reading.Fields.CatFreqText), freqText);
    QCOMPARE(Bytes(reading.Fields.TxFlagText), txFlag);
    QCOMPARE(int(reading.Length), length);
    if (reading.Verdict == RigctlVerdict::Complete) {
        QCOMPARE(Bytes(reading.Fields.CatAnswer), received.left(length));
        // The window reads the field as it reads an IF answer's.
        QVERIFY(ParseCatFrequency(reading.Fields.CatFreqText).has_value());
    }
}

void NetCatTest::connectFailures_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("error");
    const QByteArray refused = QByteArray::number(UnusedLoopbackPort());
    QTest::newRow("refused, rigctl") << "rigctl://127.0.0.1:" + refused << ECONNREFUSED;
    QTest::newRow("refused, tcp") << "tcp://127.0.0.1:" + refused << ECONNREFUSED;
    QTest::newRow("refused, IPv6 loopback") << "rigctl://[::1]:" + refused << -1;
    // A reserved name that never resolves (RFC 6761).
    QTest::newRow("host that does not resolve") << QByteArray("rigctl://no-such-rig.invalid") << -1;
    QTest::newRow("malformed") << QByteArray("tcp://127.0.0.1") << 0;
    QTest::newRow("malformed port") << QByteArray("rigctl://127.0.0.1:99999") << 0;
}

void NetCatTest::connectFailures() {
    QFETCH(QByteArray, address);
    QFETCH(int, error);
    const auto start = Clock::now();
    const CatOpenResult opened = OpenNetworkCatSource(address.toStdString());
    QVERIFY(!opened.Source);
    QVERIFY2(!opened.Cause.empty(), "a failure says why in the log");
    if (error >= 0) {
        QCOMPARE(opened.Error, error);
    }
    // The budget is a second; what is checked is that nothing waits for a resolver's or a
    // connection's own time-outs, which run to many seconds.
    QVERIFY(Clock::now() - start < 5s);
}

void NetCatTest::connectGivesUpOnAStalledServer() {
    StalledListener stalled;
    QVERIFY(stalled.Port() != 0);
    const auto start = Clock::now();
    const CatOpenResult opened =
        OpenNetworkCatSource("tcp://127.0.0.1:" + std::to_string(stalled.Port()));
    const auto took = Clock::now() - start;
    QVERIFY(!opened.Source);
    QCOMPARE(opened.Error, ETIMEDOUT);
    QVERIFY(took >= kNetConnectBudget - 10ms);
    QVERIFY(took < 5s);
}

void NetCatTest::hostNameIsResolved() {
    RigctlScript script;
    TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
    // "localhost" is no numeric address: it goes through the resolver on its helper thread.
    std::unique_ptr<CatSource> source = Open("rigctl://localhost:" + std::to_string(server.Port()));
    if (!source) {
        // Some systems map localhost to ::1 alone, where the server does not listen.
        QSKIP("localhost does not resolve to 127.0.0.1 here");
    }
    QCOMPARE(source->QueryStatus().Fields.CatFreqText, std::string("14200000"));
}

void NetCatTest::rigctlAnswers_data() {
    QTest::addColumn<QByteArray>("frequencyLine");
    QTest::addColumn<QByteArray>("transmitLine");
    QTest::addColumn<int>("splitAt");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("freqText");
    QTest::addColumn<QByteArray>("txFlag");

    const int answered = int(CatOutcome::Answered);
    const int unreadable = int(CatOutcome::Unreadable);
    QTest::newRow("prompt") << QByteArray("14200000") << QByteArray("1") << 0 << answered
                            << QByteArray("14200000") << QByteArray("1");
    QTest::newRow("split inside the frequency")
        << QByteArray("7050000") << QByteArray("0") << 3 << answered << QByteArray("07050000")
        << QByteArray("0");
    QTest::newRow("split before the line end")
        << QByteArray("14200000") << QByteArray("0") << 8 << answered << QByteArray("14200000")
        << QByteArray("0");
    QTest::newRow("split inside the transmit state")
        << QByteArray("3600000") << QByteArray("RPRT -11") << 3 << answered
        << QByteArray("03600000") << QByteArray("0");
    QTest::newRow("no transmit state") << QByteArray("14200000") << QByteArray("RPRT -11") << 0
                                       << answered << QByteArray("14200000") << QByteArray("0");
    QTest::newRow("error to f") << QByteArray("RPRT -5") << QByteArray("0") << 0 << unreadable
                                << QByteArray() << QByteArray();
    QTest::newRow("garbage") << QByteArray("\x01\xff garbage") << QByteArray("0") << 0 << unreadable
                             << QByteArray() << QByteArray();
    QTest::newRow("overlong line") << QByteArray(10'000, '7') << QByteArray("0") << 0 << unreadable
                                   << QByteArray() << QByteArray();
}

void NetCatTest::rigctlAnswers() {
    QFETCH(QByteArray, frequencyLine);
    QFETCH(QByteArray, transmitLine);
    QFETCH(int, splitAt);
    QFETCH(int, outcome);
    QFETCH(QByteArray, freqText);
    QFETCH(QByteArray, txFlag);

    RigctlScript script;
    script.SetFrequencyLine(frequencyLine.toStdString());
    script.SetTransmitLine(transmitLine.toStdString());
    script.SetShape(SplitAnswer(static_cast<std::size_t>(splitAt), 30ms));
    TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
    std::unique_ptr<CatSource> source = Open(server.Address(kRigctlScheme));
    QVERIFY(source);

    // Twice on one connection: the second answer is read as cleanly as the first.
    for (int round = 0; round < 2; ++round) {
        const CatStatus status = source->QueryStatus();
        QCOMPARE(int(status.Outcome), outcome);
        QVERIFY(!status.LinkGone);
        QCOMPARE(Bytes(status.Fields.CatFreqText), freqText);
        QCOMPARE(Bytes(status.Fields.TxFlagText), txFlag);
        QVERIFY(status.Received.size() <= kRigctlAnswerLimit);
    }
    QCOMPARE(script.Queries(), 2);
}

void NetCatTest::rigctlSilentServerEndsAtTheBudget() {
    RigctlScript script;
    script.SetShape(SilentAnswer());
    TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
    std::unique_ptr<CatSource> source = Open(server.Address(kRigctlScheme));
    QVERIFY(source);
    const auto start = Clock::now();
    const CatStatus status = source->QueryStatus();
    QVERIFY(Clock::now() - start >= kNetCatBudget - 10ms);
    QCOMPARE(status.Outcome, CatOutcome::Silent);
    QVERIFY(status.Fields.CatFreqText.empty());
    QVERIFY(!status.LinkGone);

    // Half an answer is a server that stopped answering too.
    script.SetShape({});
    script.SetTransmitLine("");
    const CatStatus half = source->QueryStatus();
    QCOMPARE(half.Outcome, CatOutcome::Silent);
    QCOMPARE(Bytes(half.Received), QByteArray("14200000\n"));
    QVERIFY(half.Fields.CatFreqText.empty());
}

void NetCatTest::rigctlLateAnswerIsThrownAway() {
    RigctlScript script;
    script.SetFrequencyLine("7050000");
    script.SetShape(LateAnswer(700ms));
    TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
    std::unique_ptr<CatSource> source = Open(server.Address(kRigctlScheme));
    QVERIFY(source);
    QCOMPARE(source->QueryStatus().Outcome, CatOutcome::Silent);

    // The late answer comes in before the next question, which must not take it for its own.
    QTest::qWait(400);
    script.SetFrequencyLine("14200000");
    script.SetShape({});
    const CatStatus status = source->QueryStatus();
    QCOMPARE(status.Outcome, CatOutcome::Answered);
    QCOMPARE(Bytes(status.Fields.CatFreqText), QByteArray("14200000"));
}

void NetCatTest::closedOrResetConnectionIsGone_data() {
    QTest::addColumn<bool>("rigctl");
    QTest::addColumn<bool>("reset");
    QTest::newRow("rigctl, closed") << true << false;
    QTest::newRow("rigctl, reset") << true << true;
    QTest::newRow("tcp, closed") << false << false;
    QTest::newRow("tcp, reset") << false << true;
}

void NetCatTest::closedOrResetConnectionIsGone() {
    QFETCH(bool, rigctl);
    QFETCH(bool, reset);
    RigctlScript rigctlScript;
    RadioScript kenwoodScript;
    kenwoodScript.SetRecord(IfAnswer(14'200'000, '0'));
    TcpRadioServer server([&](std::string_view bytes) {
        return rigctl ? rigctlScript.Hear(bytes) : kenwoodScript.Hear(bytes);
    });
    std::unique_ptr<CatSource> source =
        Open(server.Address(rigctl ? kRigctlScheme : kKenwoodTcpScheme));
    QVERIFY(source);
    QCOMPARE(source->QueryStatus().Outcome, CatOutcome::Answered);

    reset ? server.ResetConnections() : server.CloseConnections();
    const CatStatus status = source->QueryStatus();
    QVERIFY(status.LinkGone);
    QVERIFY(status.Fields.CatFreqText.empty());
    if (reset) {
        QVERIFY2(status.Outcome == CatOutcome::Closed ||
                     (status.Outcome == CatOutcome::ReadFailed && status.Error == ECONNRESET),
                 OutcomeName(status.Outcome));
    } else {
        QCOMPARE(status.Outcome, CatOutcome::Closed);
    }
}

void NetCatTest::kenwoodAnswers_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("splitAt");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("freqText");
    QTest::addColumn<QByteArray>("txFlag");

    const QByteArray full = Bytes(IfAnswer(14'195'000, '1'));
    const int answered = int(CatOutcome::Answered);
    QTest::newRow("prompt") << full << 0 << answered << full << QByteArray("14195000")
                            << QByteArray("1");
    QTest::newRow("split in the frequency")
        << full << 9 << answered << full << QByteArray("14195000") << QByteArray("1");
    QTest::newRow("split before the ';'")
        << full << 37 << answered << full << QByteArray("14195000") << QByteArray("1");
    QTest::newRow("two answers in one piece: the first counts")
        << full + Bytes(IfAnswer(7'050'000, '0')) << 0 << answered << full << QByteArray("14195000")
        << QByteArray("1");
    QTest::newRow("short answer with its ';'")
        << QByteArray("IF0001419;") << 0 << answered << QByteArray("IF0001419;")
        << QByteArray("1419;") << QByteArray();
    QTest::newRow("error answer") << QByteArray("?;") << 0 << answered << QByteArray("?;")
                                  << QByteArray() << QByteArray();
    QTest::newRow("no ';' in 38 characters")
        << QByteArray(60, '1') << 0 << answered << QByteArray(38, '1') << QByteArray(8, '1')
        << QByteArray("1");
}

void NetCatTest::kenwoodAnswers() {
    QFETCH(QByteArray, record);
    QFETCH(int, splitAt);
    QFETCH(int, outcome);
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, freqText);
    QFETCH(QByteArray, txFlag);

    RadioScript script;
    script.SetRecord(record.toStdString());
    script.SetShape(SplitAnswer(static_cast<std::size_t>(splitAt), 30ms));
    TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
    std::unique_ptr<CatSource> source = Open(server.Address(kKenwoodTcpScheme));
    QVERIFY(source);
    for (int round = 0; round < 2; ++round) {
        // What followed the first answer is thrown away before the second question.
        QTest::qWait(50);
        const CatStatus status = source->QueryStatus();
        QCOMPARE(int(status.Outcome), outcome);
        QCOMPARE(Bytes(status.Received), received);
        QCOMPARE(Bytes(status.Fields.CatFreqText), freqText);
        QCOMPARE(Bytes(status.Fields.TxFlagText), txFlag);
        QVERIFY(!status.LinkGone);
    }
}

void NetCatTest::kenwoodGreetingIsThrownAway() {
    RadioScript script;
    script.SetRecord(IfAnswer(3'600'000, '0'));
    TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
    server.SetGreeting("#Thetis TCP/IP Cat - 2.9.0#;");
    std::unique_ptr<CatSource> source = Open(server.Address(kKenwoodTcpScheme));
    QVERIFY(source);
    QVERIFY(server.WaitAccepted(1, 2s));
    // The first tick comes a timer period after the connection, as in the window.
    QTest::qWait(100);
    const CatStatus status = source->QueryStatus();
    QCOMPARE(status.Outcome, CatOutcome::Answered);
    QCOMPARE(Bytes(status.Received), Bytes(IfAnswer(3'600'000, '0')));
}

void NetCatTest::kenwoodFloodIsBounded() {
    RadioScript script;
    // Far more than one question's clearing takes: each tick reads its 38 characters of it and
    // sees no field it can read, and the one after clears what it can and does the same.
    script.SetRecord(std::string(4 * kNetDiscardLimit, 'x'));
    TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
    std::unique_ptr<CatSource> source = Open(server.Address(kKenwoodTcpScheme));
    QVERIFY(source);
    for (int tick = 0; tick < 4; ++tick) {
        const auto start = Clock::now();
        const CatStatus status = source->QueryStatus();
        QVERIFY(Clock::now() - start <= kNetCatBudget + 200ms);
        QVERIFY(status.Received.size() <= kCatAnswerLength);
        QVERIFY(!ParseCatFrequency(status.Fields.CatFreqText).has_value());
    }
}

void NetCatTest::sendToAClosedPeerRaisesNoSignal() {
    RadioScript script;
    TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
    ConnectResult connected = ConnectTcp("127.0.0.1", server.Port(), 1s);
    QVERIFY(connected.Connection);
    QVERIFY(server.WaitAccepted(1, 2s));
    server.ResetConnections();
    // The first send may still go out; a later one meets the reset connection.
    NetResult sent;
    for (int i = 0; i < 5 && sent.Status != NetStatus::Failed; ++i) {
        sent = connected.Connection->Send("IF;", Clock::now() + 200ms);
        QTest::qWait(20);
    }
    QCOMPARE(sent.Status, NetStatus::Failed);
    QVERIFY2(sent.Error == EPIPE || sent.Error == ECONNRESET, std::strerror(sent.Error));
}

void NetCatTest::realRigctldFollowsTheRig() {
    RigctldProcess rigctld({"-P", "RIG"});
    QVERIFY2(rigctld.Ready(), rigctld.Failure().c_str());
    std::unique_ptr<CatSource> source = Open(rigctld.Address());
    QVERIFY(source);

    struct Step {
        const char* frequency;
        const char* ptt;
        const char* freqText;
        const char* txFlag;
    };
    for (const Step& step :
         {Step{"14200000", "1", "14200000", "1"}, Step{"7050000", "0", "07050000", "0"},
          Step{"144300000", "0", "44300000", "0"}}) {
        QVERIFY(rigctld.Rigctl({"F", step.frequency}));
        QVERIFY(rigctld.Rigctl({"T", step.ptt}));
        const CatStatus status = source->QueryStatus();
        QCOMPARE(status.Outcome, CatOutcome::Answered);
        QCOMPARE(Bytes(status.Fields.CatFreqText), QByteArray(step.freqText));
        QCOMPARE(Bytes(status.Fields.TxFlagText), QByteArray(step.txFlag));
    }
}

void NetCatTest::realRigctldWithoutTransmitStateIsReceive() {
    RigctldProcess rigctld;
    QVERIFY2(rigctld.Ready(), rigctld.Failure().c_str());
    QVERIFY(rigctld.Rigctl({"F", "3600000"}));
    std::unique_ptr<CatSource> source = Open(rigctld.Address());
    QVERIFY(source);
    const CatStatus status = source->QueryStatus();
    QCOMPARE(status.Outcome, CatOutcome::Answered);
    QVERIFY2(QByteArray::fromStdString(status.Received).contains("RPRT"), status.Received.c_str());
    QCOMPARE(Bytes(status.Fields.CatFreqText), QByteArray("03600000"));
    QCOMPARE(Bytes(status.Fields.TxFlagText), QByteArray("0"));
}

QTEST_GUILESS_MAIN(NetCatTest)
#include "test_net_cat.moc"
