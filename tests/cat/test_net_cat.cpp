// The CAT question over TCP against real peers on loopback: the scripted radio in both protocols
// (prompt, split, late, silent, closing, resetting, flooding, greeting, idle-dropping, records of
// other commands) and Hamlib's own rigctld with the dummy rig, tuned by rigctl as an operator
// would; connecting and its failures; what each answer makes the window send; the rigctl answer
// reader and the finding of the Kenwood answer on their own.
#include "cat/net_cat_source.h"
#include "cat_answer.h"
#include "tcp_radio.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <limits>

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
    void findKenwoodAnswer_data();
    void findKenwoodAnswer();

    void connectFailures_data();
    void connectFailures();
    void connectGivesUpOnAStalledServer();
    void hostNameIsResolved();

    void rigctlAnswers_data();
    void rigctlAnswers();
    void rigctlTransmitState_data();
    void rigctlTransmitState();
    void rigctlSilentServerEndsAtTheBudget();
    void unfinishedConversationClosesTheConnection_data();
    void unfinishedConversationClosesTheConnection();
    void closedOrResetConnectionIsGone_data();
    void closedOrResetConnectionIsGone();
    void idleDroppedConnectionIsNoticed();

    void kenwoodAnswers_data();
    void kenwoodAnswers();
    void kenwoodGreetingIsThrownAway_data();
    void kenwoodGreetingIsThrownAway();
    void kenwoodFloodIsBounded();

    void answerTunes_data();
    void answerTunes();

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
    QTest::addColumn<QByteArray>("highText");

    const int complete = int(RigctlVerdict::Complete);
    const int noState = int(RigctlVerdict::NoTransmitState);
    const int noFrequency = int(RigctlVerdict::NoFrequency);
    const int incomplete = int(RigctlVerdict::Incomplete);
    const int unreadable = int(RigctlVerdict::Unreadable);
    const QByteArray none;
    QTest::newRow("receive") << QByteArray("14200000\n0\n") << complete << QByteArray("14200000")
                             << QByteArray("0") << 11 << none;
    QTest::newRow("transmit") << QByteArray("7050000\n1\n") << complete << QByteArray("07050000")
                              << QByteArray("1") << 10 << none;
    QTest::newRow("PTT on by data is transmit")
        << QByteArray("3600000\n3\n") << complete << QByteArray("03600000") << QByteArray("1") << 10
        << none;
    QTest::newRow("144.3 MHz: the low digits, and the high one apart")
        << QByteArray("144300000\n0\n") << complete << QByteArray("44300000") << QByteArray("0")
        << 12 << QByteArray("1");
    QTest::newRow("above 4,294,967,295")
        << QByteArray("4307050000\n0\n") << complete << QByteArray("07050000") << QByteArray("0")
        << 13 << QByteArray("43");
    QTest::newRow("leading zeros")
        << QByteArray("0000000007050000\n0\n") << complete << QByteArray("07050000")
        << QByteArray("0") << 19 << QByteArray("00000000");
    QTest::newRow("fraction dropped") << QByteArray("14200000.000000\n0\n") << complete
                                      << QByteArray("14200000") << QByteArray("0") << 18 << none;
    QTest::newRow("CR LF") << QByteArray("14200000\r\n1\r\n") << complete << QByteArray("14200000")
                           << QByteArray("1") << 13 << none;
    QTest::newRow("no transmit state is receive")
        << QByteArray("14200000\nRPRT -11\n") << complete << QByteArray("14200000")
        << QByteArray("0") << 18 << none;
    QTest::newRow("zero hertz") << QByteArray("0\n0\n") << complete << QByteArray("00000000")
                                << QByteArray("0") << 4 << none;
    QTest::newRow("more after the answer")
        << QByteArray("14200000\n0\nRPRT 0\n") << complete << QByteArray("14200000")
        << QByteArray("0") << 11 << none;

    const auto row = [&](const char* name, QByteArray received, int verdict) {
        QTest::newRow(name) << received << verdict << none << none << 0 << none;
    };
    row("nothing", QByteArray(), incomplete);
    row("half a line", QByteArray("1420"), incomplete);
    row("one line", QByteArray("14200000\n"), incomplete);
    row("second line unfinished", QByteArray("14200000\n0"), incomplete);
    row("half an error report", QByteArray("RPRT -"), incomplete);
    row("negative frequency", QByteArray("-14200000\n0\n"), unreadable);
    row("empty frequency line", QByteArray("\n0\n"), unreadable);
    row("letters in the frequency", QByteArray("14.2MHz\n0\n"), unreadable);
    row("only a fraction", QByteArray(".5\n0\n"), unreadable);
    row("two points", QByteArray("14.2.0\n0\n"), unreadable);
    row("space before the number", QByteArray(" 14200000\n0\n"), unreadable);
    row("error text without a code to f", QByteArray("RPRT \n"), unreadable);
    row("error report with a word to f", QByteArray("RPRT busy\n"), unreadable);
    // Whole answers that state no tuning: the answer's bytes, no fields. An error report to "f"
    // is the whole answer, whatever follows it.
    const auto noTuningRow = [&](const char* name, QByteArray received, int verdict, int length) {
        QTest::newRow(name) << received << verdict << none << none << length << none;
    };
    noTuningRow("rig busy, to f", QByteArray("RPRT -5\n"), noFrequency, 8);
    noTuningRow("error to f, t answered", QByteArray("RPRT -1\n0\n"), noFrequency, 8);
    noTuningRow("no value to f", QByteArray("RPRT 0\r\n"), noFrequency, 8);
    noTuningRow("rig timed out, to t", QByteArray("14200000\nRPRT -5\n"), noState, 17);
    noTuningRow("the frequency again to t", QByteArray("7050000\r\n14200000\r\n"), noState, 19);
    noTuningRow("word to t", QByteArray("14200000\nyes\n"), noState, 13);
    noTuningRow("empty t line", QByteArray("14200000\n\n"), noState, 10);
    noTuningRow("error text without a code to t", QByteArray("14200000\nRPRT \n"), noState, 15);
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
    QFETCH(QByteArray, highText);

    const RigctlReading reading = ReadRigctlAnswer(
        std::string_view(received.data(), static_cast<std::size_t>(received.size())));
    QCOMPARE(int(reading.Verdict), verdict);
    QCOMPARE(Bytes(reading.Fields.CatFreqText), freqText);
    QCOMPARE(Bytes(reading.Fields.HighFreqText), highText);
    QCOMPARE(Bytes(reading.Fields.TxFlagText), txFlag);
    QCOMPARE(int(reading.Length), length);
    if (length != 0) {
        QCOMPARE(Bytes(reading.Fields.CatAnswer), received.left(length));
    }
    if (reading.Verdict == RigctlVerdict::Complete) {
        // The window reads the field as it reads an IF answer's.
        QVERIFY(ParseCatFrequency(reading.Fields.CatFreqText).has_value());
    }
}

void NetCatTest::findKenwoodAnswer_data() {
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("length"); // 0: no answer in yet

    const QByteArray full = Bytes(IfAnswer(14'195'000, '1'));
    QTest::newRow("nothing") << QByteArray() << 0 << 0;
    QTest::newRow("half the head") << QByteArray("I") << 0 << 0;
    QTest::newRow("half an answer") << full.left(20) << 0 << 0;
    QTest::newRow("an answer") << full << 0 << 38;
    QTest::newRow("a short one") << QByteArray("IF0001419;") << 0 << 10;
    QTest::newRow("no ';' in 38 characters") << "IF" + QByteArray(40, '1') << 0 << 38;
    QTest::newRow("the error answer") << QByteArray("?;") << 0 << 2;
    QTest::newRow("another record, whole") << QByteArray("FA00014200000;") << 14 << 0;
    QTest::newRow("another record, half") << QByteArray("FA000142") << 0 << 0;
    QTest::newRow("another record first") << "FA00014200000;" + full << 14 << 38;
    QTest::newRow("a greeting first") << "#Thetis TCP/IP Cat - 2.9.0#;" + full << 28 << 38;
    QTest::newRow("empty records first") << ";;" + full << 2 << 38;
    // A record is read from its start: "IF" inside another record begins nothing.
    QTest::newRow("IF inside a record") << "X" + full << 39 << 0;
    QTest::newRow("a long record without ';'") << QByteArray(600, 'x') << 0 << 0;
}

void NetCatTest::findKenwoodAnswer() {
    QFETCH(QByteArray, received);
    const KenwoodAnswerPlace place = FindKenwoodAnswer(
        std::string_view(received.data(), static_cast<std::size_t>(received.size())));
    QTEST(int(place.Offset), "offset");
    QTEST(int(place.Length), "length");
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
    const int noFrequency = int(CatOutcome::NoFrequency);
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
    // An error report to "f" is a whole answer: no fields, and the connection stays.
    QTest::newRow("error to f") << QByteArray("RPRT -5") << QByteArray("0") << 0 << noFrequency
                                << QByteArray() << QByteArray();
    QTest::newRow("error to f, split") << QByteArray("RPRT -5") << QByteArray("0") << 4
                                       << noFrequency << QByteArray() << QByteArray();
    QTest::newRow("garbage") << QByteArray("\x01\xff garbage") << QByteArray("0") << 0 << unreadable
                             << QByteArray() << QByteArray();
    QTest::newRow("overlong line") << QByteArray(10'000, '7') << QByteArray("0") << 0 << unreadable
                                   << QByteArray() << QByteArray();
}

void NetCatTest::rigctlAnswers() {
    const int unreadable = int(CatOutcome::Unreadable);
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

    // Twice on one connection: the second answer is read as cleanly as the first. An unreadable
    // one closes the connection, since what follows it cannot be told apart from a next answer.
    const bool whole = outcome != unreadable;
    const int rounds = whole ? 2 : 1;
    for (int round = 0; round < rounds; ++round) {
        const CatStatus status = source->QueryStatus();
        QCOMPARE(int(status.Outcome), outcome);
        QVERIFY(!status.LinkGone);
        QCOMPARE(status.Disconnected, !whole);
        QCOMPARE(Bytes(status.Fields.CatFreqText), freqText);
        QCOMPARE(Bytes(status.Fields.TxFlagText), txFlag);
        QVERIFY(status.Received.size() <= kRigctlAnswerLimit);
    }
    QCOMPARE(script.Queries(), rounds);
}

// Each answer to "t", whole, after a good frequency line: Hamlib's PTT states and the reports of a
// server with no transmit state give a flag; anything else gives no field to tune by, and the
// conversation being whole, the connection stays for the next question.
void NetCatTest::rigctlTransmitState_data() {
    QTest::addColumn<QByteArray>("transmitLine");
    QTest::addColumn<QByteArray>("txFlag"); // empty: no transmit state, no word

    QTest::newRow("0, receive") << QByteArray("0") << QByteArray("0");
    QTest::newRow("1, transmit") << QByteArray("1") << QByteArray("1");
    QTest::newRow("2, transmit by microphone") << QByteArray("2") << QByteArray("1");
    QTest::newRow("3, transmit by data") << QByteArray("3") << QByteArray("1");
    QTest::newRow("RPRT -4, not implemented") << QByteArray("RPRT -4") << QByteArray("0");
    QTest::newRow("RPRT -11, not available") << QByteArray("RPRT -11") << QByteArray("0");
    QTest::newRow("RPRT 1, gqrx's unknown command") << QByteArray("RPRT 1") << QByteArray("0");
    QTest::newRow("RPRT -5, the rig timed out") << QByteArray("RPRT -5") << QByteArray();
    QTest::newRow("RPRT 0, no value") << QByteArray("RPRT 0") << QByteArray();
    QTest::newRow("4") << QByteArray("4") << QByteArray();
    QTest::newRow("-1") << QByteArray("-1") << QByteArray();
    QTest::newRow("a frequency") << QByteArray("14100000") << QByteArray();
    QTest::newRow("text") << QByteArray("on") << QByteArray();
    // An empty line, in the CR LF some servers end their lines with.
    QTest::newRow("empty") << QByteArray("\r") << QByteArray();
}

void NetCatTest::rigctlTransmitState() {
    QFETCH(QByteArray, transmitLine);
    QFETCH(QByteArray, txFlag);
    RigctlScript script;
    script.SetFrequencyLine("7050000");
    script.SetTransmitLine(transmitLine.toStdString());
    TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
    std::unique_ptr<CatSource> source = Open(server.Address(kRigctlScheme));
    QVERIFY(source);

    const CatStatus status = source->QueryStatus();
    QVERIFY(!status.LinkGone && !status.Disconnected);
    QCOMPARE(Bytes(status.Fields.TxFlagText), txFlag);
    if (txFlag.isEmpty()) {
        QCOMPARE(status.Outcome, CatOutcome::NoTransmitState);
        QVERIFY(status.Fields.CatFreqText.empty());
        QCOMPARE(Bytes(status.Received), "7050000\n" + transmitLine + "\n");
    } else {
        QCOMPARE(status.Outcome, CatOutcome::Answered);
        QCOMPARE(Bytes(status.Fields.CatFreqText), QByteArray("07050000"));
    }

    // The next question goes on the same connection and is read as cleanly.
    script.SetTransmitLine("1");
    const CatStatus next = source->QueryStatus();
    QCOMPARE(next.Outcome, CatOutcome::Answered);
    QCOMPARE(Bytes(next.Fields.TxFlagText), QByteArray("1"));
    QCOMPARE(server.Accepted(), 1);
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
}

// A conversation left unfinished closes the connection: whatever the server sends late goes
// nowhere, and the source asks nothing more until it is opened again.
void NetCatTest::unfinishedConversationClosesTheConnection_data() {
    QTest::addColumn<bool>("rigctl");
    QTest::addColumn<bool>("half");
    QTest::addColumn<QByteArray>("received");
    QTest::newRow("rigctl, f answered late") << true << false << QByteArray();
    QTest::newRow("rigctl, t unanswered") << true << true << QByteArray("7050000\n");
    QTest::newRow("tcp, answered late") << false << false << QByteArray();
    QTest::newRow("tcp, half an answer")
        << false << true << Bytes(IfAnswer(7'050'000, '1')).left(20);
}

void NetCatTest::unfinishedConversationClosesTheConnection() {
    QFETCH(bool, rigctl);
    QFETCH(bool, half);
    QFETCH(QByteArray, received);
    RigctlScript rigctlScript;
    RadioScript kenwoodScript;
    rigctlScript.SetFrequencyLine("7050000");
    rigctlScript.SetTransmitLine("1");
    kenwoodScript.SetRecord(IfAnswer(7'050'000, '1'));
    if (!half) {
        rigctlScript.HoldNextFrequency(700ms);
        kenwoodScript.SetShape(LateAnswer(700ms));
    } else {
        rigctlScript.SetTransmitLine("");
        kenwoodScript.SetShape(SplitAnswer(20, 700ms));
    }
    TcpRadioServer server([&](std::string_view bytes) {
        return rigctl ? rigctlScript.Hear(bytes) : kenwoodScript.Hear(bytes);
    });
    const std::string address = server.Address(rigctl ? kRigctlScheme : kKenwoodTcpScheme);
    std::unique_ptr<CatSource> source = Open(address);
    QVERIFY(source);

    const CatStatus status = source->QueryStatus();
    QCOMPARE(status.Outcome, CatOutcome::Silent);
    QCOMPARE(Bytes(status.Received), received);
    QVERIFY(status.Fields.CatFreqText.empty());
    QVERIFY(status.Disconnected);
    QVERIFY(!status.LinkGone);
    QVERIFY(!source->StillConnected());
    // The server sees the connection closed once it has sent what it held.
    QTRY_COMPARE_WITH_TIMEOUT(server.Open(), 0, 3000);
    QCOMPARE(source->QueryStatus().Outcome, CatOutcome::NoPort);

    // Opened again, the source hears only the answers to its own questions.
    rigctlScript.SetFrequencyLine("14200000");
    rigctlScript.SetTransmitLine("0");
    rigctlScript.SetShape({});
    kenwoodScript.SetRecord(IfAnswer(14'200'000, '0'));
    kenwoodScript.SetShape({});
    source = Open(address);
    QVERIFY(source);
    const CatStatus again = source->QueryStatus();
    QCOMPARE(again.Outcome, CatOutcome::Answered);
    QCOMPARE(Bytes(again.Fields.CatFreqText), QByteArray("14200000"));
    QCOMPARE(Bytes(again.Fields.TxFlagText), QByteArray("0"));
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

// A server that drops an idle connection (Thetis after 30 s) is noticed without a question. The
// server gets its limit only once the question is answered, so that however long this thread is
// held up before asking, the connection is idle only when the test says so.
void NetCatTest::idleDroppedConnectionIsNoticed() {
    RadioScript script;
    script.SetRecord(IfAnswer(14'200'000, '0'));
    TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
    server.SetGreeting("#Thetis TCP/IP Cat - 2.9.0#;");
    std::unique_ptr<CatSource> source = Open(server.Address(kKenwoodTcpScheme));
    QVERIFY(source);
    // Accepted counts once the greeting is sent, which over loopback puts it on our side.
    QVERIFY(server.WaitAccepted(1, 2s));
    // A greeting waiting is no sign of a dead connection.
    QVERIFY(source->StillConnected());
    QCOMPARE(source->QueryStatus().Outcome, CatOutcome::Answered);
    QVERIFY(source->StillConnected());

    server.SetIdleLimit(100ms);
    QTRY_COMPARE_WITH_TIMEOUT(server.Open(), 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!source->StillConnected(), 5000);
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
        << QByteArray("IF0001419;") << 0 << int(CatOutcome::NoTransmitState)
        << QByteArray("IF0001419;") << QByteArray("1419;") << QByteArray();
    QTest::newRow("error answer") << QByteArray("?;") << 0 << answered << QByteArray("?;")
                                  << QByteArray() << QByteArray();
    // Thirty-eight characters of an IF record that never ends are not one record: its fields
    // cannot be trusted where they stand.
    const QByteArray unended = "IF" + QByteArray(58, '1');
    QTest::newRow("no ';' in 38 characters")
        << unended << 0 << int(CatOutcome::NoFrequency) << unended.left(38) << QByteArray(8, '1')
        << QByteArray("1");
    // A digit pushed into the frequency field reads as 14.1955 MHz, in the band with another word.
    const QByteArray digitInside = full.left(9) + "5" + full.mid(9);
    QTest::newRow("stray digit inside the frequency")
        << digitInside << 0 << int(CatOutcome::NoFrequency) << digitInside.left(38)
        << QByteArray("14195500") << QByteArray("0");
    // Records of other commands ahead of the answer are passed over, in whatever pieces they come.
    const QByteArray pushed = "FA00007050000;" + full;
    QTest::newRow("another command's record first")
        << pushed << 0 << answered << full << QByteArray("14195000") << QByteArray("1");
    QTest::newRow("split inside the other record")
        << pushed << 5 << answered << full << QByteArray("14195000") << QByteArray("1");
    QTest::newRow("split after the other record")
        << pushed << 14 << answered << full << QByteArray("14195000") << QByteArray("1");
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

// Thetis greets each connection. A greeting in before the first question is thrown away with
// what waits; one that comes after it, from a server slower to greet than the program is to
// ask, arrives where the answer is awaited and is passed over as no IF record.
void NetCatTest::kenwoodGreetingIsThrownAway_data() {
    QTest::addColumn<bool>("late");
    QTest::newRow("in before the question") << false;
    QTest::newRow("after the question") << true;
}

void NetCatTest::kenwoodGreetingIsThrownAway() {
    QFETCH(bool, late);
    constexpr std::string_view kGreeting = "#Thetis TCP/IP Cat - 2.9.0#;";
    RadioScript script;
    script.SetRecord(IfAnswer(3'600'000, '0'));
    TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
    late ? server.SetLateGreeting(std::string(kGreeting))
         : server.SetGreeting(std::string(kGreeting));
    std::unique_ptr<CatSource> source = Open(server.Address(kKenwoodTcpScheme));
    QVERIFY(source);
    QVERIFY(server.WaitAccepted(1, 2s));
    if (!late) {
        // The first tick comes a timer period after the connection, as in the window.
        QTest::qWait(100);
    }
    const CatStatus status = source->QueryStatus();
    QCOMPARE(status.Outcome, CatOutcome::Answered);
    QCOMPARE(Bytes(status.Received), Bytes(IfAnswer(3'600'000, '0')));
    QCOMPARE(StatedTuning(status), 3'600'000);
}

void NetCatTest::kenwoodFloodIsBounded() {
    RadioScript script;
    // Far more than one conversation takes, with no record end in it: the tick reads what the
    // conversation may hold, finds no answer there, and closes the connection; the ticks after
    // it ask nothing.
    script.SetRecord(std::string(4 * kNetDiscardLimit, 'x'));
    TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
    std::unique_ptr<CatSource> source = Open(server.Address(kKenwoodTcpScheme));
    QVERIFY(source);
    for (int tick = 0; tick < 4; ++tick) {
        // Bounded by the budget; the check is only for a tick that would never end, so it
        // leaves room for a machine that holds this thread up.
        const auto start = Clock::now();
        const CatStatus status = source->QueryStatus();
        QVERIFY(Clock::now() - start <= kNetCatBudget + 5s);
        QCOMPARE(status.Outcome, tick == 0 ? CatOutcome::Unreadable : CatOutcome::NoPort);
        QCOMPARE(status.Disconnected, tick == 0);
        QVERIFY(status.Received.size() <= kKenwoodConversationLimit);
        // No frequency field: the window takes the link as lost.
        QVERIFY(status.Fields.CatFreqText.empty());
    }
}

// Each answer of a server in either protocol, through the source as the window polls it: the
// outcome, and the frequency it states to tune by. Frequencies are judged whole,
// however large (gqrx and SDR++ tuned to FM broadcast give nine digits); over tcp:// only an IF
// record is an answer.
void NetCatTest::answerTunes_data() {
    QTest::addColumn<bool>("rigctl");
    QTest::addColumn<QByteArray>("answer"); // rigctl: the line to "f"; tcp: what "IF;" brings
    QTest::addColumn<QByteArray>("transmitLine");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("stated"); // -1: no frequency to tune by (see StatedTuning)

    const int answered = int(CatOutcome::Answered);
    const int noState = int(CatOutcome::NoTransmitState);
    const int largest = std::numeric_limits<std::int32_t>::max();
    const auto rigctl = [&](const char* name, QByteArray frequencyLine, const char* transmitLine,
                            int outcome, int stated) {
        QTest::addRow("rigctl, %s", name)
            << true << frequencyLine << QByteArray(transmitLine) << outcome << stated;
    };
    rigctl("7,050,000 Hz", "7050000", "0", answered, 7'050'000);
    rigctl("99,999,999 Hz", "99999999", "0", answered, 99'999'999);
    for (const int hz : {100'000'000, 103'500'000, 107'100'000, 114'200'000, 144'300'000}) {
        rigctl(qPrintable(QLocale(QLocale::English).toString(hz) + " Hz"), QByteArray::number(hz),
               "0", answered, hz);
    }
    rigctl("107,100,000.5 Hz, transmit", "107100000.5", "1", answered, 107'100'000);
    rigctl("4,307,050,000 Hz", "4307050000", "0", answered, largest);
    rigctl("forty digits ending in 7,050,000", QByteArray(32, '9') + "07050000", "0", answered,
           largest);
    rigctl("leading zeros", "0000000007050000", "1", answered, 7'050'000);
    // The rig is busy: an error report to either question builds no word, and polling goes on.
    rigctl("RPRT -5 to f", "RPRT -5", "0", int(CatOutcome::NoFrequency), -1);
    rigctl("RPRT -5 to t", "7050000", "RPRT -5", noState, -1);
    rigctl("no number to f", "busy", "0", int(CatOutcome::Unreadable), -1);

    const auto tcp = [&](const char* name, QByteArray record, int outcome, int stated) {
        QTest::addRow("tcp, %s", name) << false << record << QByteArray() << outcome << stated;
    };
    const auto answer = [](std::uint64_t hz, char flag) { return Bytes(IfAnswer(hz, flag)); };
    tcp("7,050,000 Hz", answer(7'050'000, '0'), answered, 7'050'000);
    tcp("107,100,000 Hz", answer(107'100'000, '0'), answered, 107'100'000);
    tcp("144,300,000 Hz, transmit", answer(144'300'000, '1'), answered, 144'300'000);
    tcp("flag 2", answer(7'050'000, '2'), noState, -1);
    tcp("flag blank", answer(7'050'000, ' '), noState, -1);
    tcp("cut at 20, with its ';'", answer(7'050'000, '0').left(20) + ";", noState, -1);
    // Auto-information pushes the new frequency ahead of the answer: the answer still tunes.
    tcp("FA record first", "FA00014200000;" + answer(7'050'000, '0'), answered, 7'050'000);
    tcp("FB record first", "FB00014200000;" + answer(7'050'000, '1'), answered, 7'050'000);
    tcp("FA and FB records first", "FA00014200000;FB00003500000;" + answer(7'050'000, '0'),
        answered, 7'050'000);
    // No IF record at all within the tick: no answer, as from a silent radio.
    tcp("FA record alone", "FA00014200000;", int(CatOutcome::Silent), -1);
    // The radio's error answer is its answer, too short for a frequency field, as on the serial
    // port.
    tcp("?;", "?;", answered, -1);
    tcp("FA record, then ?;", "FA00014200000;?;", answered, -1);
}

void NetCatTest::answerTunes() {
    QFETCH(bool, rigctl);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, transmitLine);
    QFETCH(int, outcome);
    QFETCH(int, stated);
    RigctlScript rigctlScript;
    RadioScript kenwoodScript;
    rigctlScript.SetFrequencyLine(answer.toStdString());
    rigctlScript.SetTransmitLine(transmitLine.toStdString());
    kenwoodScript.SetRecord(answer.toStdString());
    TcpRadioServer server([&](std::string_view bytes) {
        return rigctl ? rigctlScript.Hear(bytes) : kenwoodScript.Hear(bytes);
    });
    std::unique_ptr<CatSource> source =
        Open(server.Address(rigctl ? kRigctlScheme : kKenwoodTcpScheme));
    QVERIFY(source);
    const CatStatus status = source->QueryStatus();
    QCOMPARE(int(status.Outcome), outcome);
    QCOMPARE(StatedTuning(status), stated);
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
