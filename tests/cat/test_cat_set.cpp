// A client's sets carried out by each CAT source and read back, against real peers: the scripted
// Kenwood radio on a pseudo-terminal and over TCP (taking, ignoring or refusing a set), the
// scripted rigctl server (answering a set as told) and Hamlib's own rigctld with the dummy rig;
// a link that dies under a set; and what an answer states for the rigctl server to answer from.
#include "cat/cat_source.h"
#include "cat/net_cat_source.h"
#include "cat_answer.h"
#include "cat_port.h"
#include "radio_peer.h"
#include "rigctl/rigctl_command.h"
#include "tcp_radio.h"

#include <QtTest>

#include <csignal>

using namespace varnok;
using namespace varnok::cat;
using namespace varnok::testing;
using namespace std::chrono_literals;

namespace {

QByteArray Bytes(const std::string& text) {
    return QByteArray::fromStdString(text);
}

// The set a client's line names, through the program's own parser.
rigctl::RadioSet SetOf(const QByteArray& line) {
    const rigctl::RigctlLine parsed = rigctl::ParseRigctlLine(line.toStdString());
    if (parsed.Commands.size() != 1 || !parsed.Commands.front().Set) {
        qFatal("not one set: %s", line.constData());
    }
    return *parsed.Commands.front().Set;
}

std::unique_ptr<CatSource> Open(const std::string& address) {
    CatOpenResult opened = OpenNetworkCatSource(address);
    if (!opened.Source) {
        qWarning("cannot open %s: %s", address.c_str(), opened.Cause.c_str());
    }
    return std::move(opened.Source);
}

// The scripted Kenwood radio behind its source: on a pseudo-terminal for the serial source, on a
// loopback port for the Kenwood-over-TCP one. It starts at 7,074,000 Hz, USB, receiving.
class KenwoodRig {
public:
    explicit KenwoodRig(bool tcp) {
        if (tcp) {
            server_ = std::make_unique<TcpRadioServer>(
                [this](std::string_view bytes) { return tcpScript_.Hear(bytes); });
            source_ = Open(server_->Address(kKenwoodTcpScheme));
        } else {
            peer_ = std::make_unique<RadioPeer>(terminal_);
            source_ = std::make_unique<SerialCatSource>(OpenCatPort(terminal_.SlavePath()));
        }
        Script().SetRecord(IfAnswer(7'074'000, '0'));
    }

    RadioScript& Script() { return server_ ? tcpScript_ : *peer_; }
    CatSource* Source() { return source_.get(); }
    // The cable pulled, or the server gone.
    void Kill() { server_ ? server_->CloseConnections() : terminal_.HangUp(); }

private:
    PseudoTerminal terminal_;
    RadioScript tcpScript_;
    std::unique_ptr<RadioPeer> peer_;
    std::unique_ptr<TcpRadioServer> server_;
    std::unique_ptr<CatSource> source_;
};

} // namespace

class CatSetTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void statedState_data();
    void statedState();
    void setCommands_data();
    void setCommands();
    void setsNoCommandCarries();

    void kenwoodSets_data();
    void kenwoodSets();
    void rigctlSetAnswers_data();
    void rigctlSetAnswers();
    void rigctlPollStatesTheMode_data();
    void rigctlPollStatesTheMode();
    void deadLinkDuringASet_data();
    void deadLinkDuringASet();

    void realRigctldTakesTheSets();
    void realRigctldRefusesPttWithoutIt();
};

void CatSetTest::initTestCase() {
    // The default action, so that a SIGPIPE would end the test instead of passing unseen.
    std::signal(SIGPIPE, SIG_DFL);
}

// What an IF record states, field by field, and when a status states nothing current.
void CatSetTest::statedState_data() {
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("current");
    QTest::addColumn<qulonglong>("frequency");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("transmitting");
    QTest::addColumn<bool>("split");

    const QByteArray record = Bytes(IfAnswer(7'074'055, '0'));
    QTest::newRow("7,074,055 Hz, USB")
        << record << true << 7'074'055ull << QByteArray("USB") << false << false;
    QTest::newRow("144,300,000 Hz, transmit")
        << Bytes(IfAnswer(144'300'000, '1')) << true << 144'300'000ull << QByteArray("USB") << true
        << false;
    QByteArray split = record;
    split[int(kSplitOffset)] = '1';
    QTest::newRow("split on") << split << true << 7'074'055ull << QByteArray("USB") << false
                              << true;
    const char* const names[] = {"", "LSB", "USB", "CW", "FM", "AM", "RTTY", "CWR", "", "RTTYR"};
    for (char digit = '0'; digit <= '9'; ++digit) {
        QByteArray moded = record;
        moded[int(kModeOffset)] = digit;
        QTest::addRow("mode %c", digit)
            << moded << true << 7'074'055ull << QByteArray(names[digit - '0']) << false << false;
    }
    QByteArray modeBlank = record;
    modeBlank[int(kModeOffset)] = ' ';
    QTest::newRow("mode blank") << modeBlank << true << 7'074'055ull << QByteArray() << false
                                << false;
    const auto none = [&](const char* name, const QByteArray& received) {
        QTest::newRow(name) << received << false << 0ull << QByteArray() << false << false;
    };
    none("the radio's ?;", "?;");
    none("nothing", QByteArray());
    none("stray byte ahead", "\x7f" + record);
    none("transmit flag 2", Bytes(IfAnswer(7'074'055, '2')));
    none("cut short", record.left(20));
}

void CatSetTest::statedState() {
    QFETCH(QByteArray, received);
    CatStatus status;
    status.Outcome = received.isEmpty() ? CatOutcome::Silent : CatOutcome::Answered;
    status.Received = received.toStdString();
    CutIfAnswer(status);

    const rigctl::RigState state = StatedState(status);
    QTEST(state.Current, "current");
    QTEST(qulonglong(state.FrequencyHz), "frequency");
    QTEST(Bytes(state.Mode), "mode");
    QTEST(state.Transmitting, "transmitting");
    QTEST(state.Split, "split");
    QCOMPARE(state.PassbandHz, 0);
}

void CatSetTest::setCommands_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("kenwood"); // empty: no command
    QTest::addColumn<QByteArray>("rigctl");

    QTest::newRow("55 Hz off, with a fraction")
        << QByteArray("F 7074055.000000") << QByteArray("FA00007074055;")
        << QByteArray("F 7074055\n");
    QTest::newRow("eleven digits") << QByteArray("F 99999999999") << QByteArray("FA99999999999;")
                                   << QByteArray("F 99999999999\n");
    QTest::newRow("USB with a passband")
        << QByteArray("\\set_mode USB 2400") << QByteArray("MD2;") << QByteArray("M USB 2400\n");
    QTest::newRow("RTTYR, passband unchanged")
        << QByteArray("M RTTYR -1") << QByteArray("MD9;") << QByteArray("M RTTYR -1\n");
    QTest::newRow("PKTUSB: no Kenwood number")
        << QByteArray("M PKTUSB 0") << QByteArray() << QByteArray("M PKTUSB 0\n");
    QTest::newRow("PTT on") << QByteArray("T 1") << QByteArray("TX;") << QByteArray("T 1\n");
    QTest::newRow("PTT off") << QByteArray("T 0") << QByteArray("RX;") << QByteArray("T 0\n");
}

void CatSetTest::setCommands() {
    QFETCH(QByteArray, line);
    const rigctl::RadioSet set = SetOf(line);
    QTEST(Bytes(KenwoodSetCommand(set).value_or("")), "kenwood");
    QTEST(Bytes(RigctlSetCommand(set).value_or("")), "rigctl");
}

// Values the parser never lets through still build no command: nothing malformed reaches a radio.
void CatSetTest::setsNoCommandCarries() {
    for (const rigctl::RadioSet& set :
         {rigctl::RadioSet{rigctl::FrequencySet{100'000'000'000}},
          rigctl::RadioSet{rigctl::ModeSet{"USB\nT 1", 0}},
          rigctl::RadioSet{rigctl::ModeSet{"USB", -2}}, rigctl::RadioSet{rigctl::ModeSet{"", 0}}}) {
        QVERIFY(!KenwoodSetCommand(set) || std::holds_alternative<rigctl::ModeSet>(set));
        QVERIFY(!RigctlSetCommand(set));
    }
    QVERIFY(!KenwoodSetCommand(rigctl::ModeSet{"USB\nT 1", 0}));
    QVERIFY(!KenwoodSetCommand(rigctl::ModeSet{"", 0}));
}

// Each set through the serial and the TCP Kenwood source, to a radio that takes, ignores or
// refuses it: the report, what the radio heard, and the state read back, which the next poll
// states too (a refusal leaves nothing behind to spoil it).
void CatSetTest::kenwoodSets_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("handling");
    QTest::addColumn<int>("report");
    QTest::addColumn<QByteArray>("heard"); // the set the radio heard; empty: nothing sent
    QTest::addColumn<qulonglong>("frequency");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("transmitting");

    const int take = int(SetHandling::Take);
    for (const bool tcp : {false, true}) {
        const auto row = [&](const char* name, const char* line, int handling, int report,
                             const char* heard, qulonglong frequency, const char* mode,
                             bool transmitting) {
            QTest::addRow("%s, %s", tcp ? "tcp" : "serial", name)
                << tcp << QByteArray(line) << handling << report << QByteArray(heard) << frequency
                << QByteArray(mode) << transmitting;
        };
        row("55 Hz off", "F 7074055.000000", take, kSetConfirmed, "FA00007074055", 7'074'055, "USB",
            false);
        row("144.3 MHz", "F 144300000", take, kSetConfirmed, "FA00144300000", 144'300'000, "USB",
            false);
        row("CW", "M CW 0", take, kSetConfirmed, "MD3", 7'074'000, "CW", false);
        row("RTTYR, passband given", "M RTTYR 500", take, kSetConfirmed, "MD9", 7'074'000, "RTTYR",
            false);
        row("PTT on", "T 1", take, kSetConfirmed, "TX", 7'074'000, "USB", true);
        row("frequency not taken", "F 7074055", int(SetHandling::Ignore), kSetRefused,
            "FA00007074055", 7'074'000, "USB", false);
        row("PTT refused", "T 1", int(SetHandling::Refuse), kSetRefused, "TX", 7'074'000, "USB",
            false);
        row("mode refused", "M FM 0", int(SetHandling::Refuse), kSetRefused, "MD4", 7'074'000,
            "USB", false);
        row("mode with no number", "M PKTUSB -1", take, kSetInvalid, "", 7'074'000, "USB", false);
    }
}

void CatSetTest::kenwoodSets() {
    QFETCH(bool, tcp);
    QFETCH(QByteArray, line);
    QFETCH(int, handling);
    QFETCH(QByteArray, heard);
    QFETCH(qulonglong, frequency);
    QFETCH(QByteArray, mode);
    QFETCH(bool, transmitting);

    KenwoodRig rig(tcp);
    QVERIFY(rig.Source());
    rig.Script().SetSetHandling(SetHandling(handling));
    const CatSetResult result = rig.Source()->Apply(SetOf(line));
    QTEST(result.Report, "report");
    const std::vector<std::string> sets = rig.Script().Sets();
    QCOMPARE(sets, heard.isEmpty() ? std::vector<std::string>{}
                                   : std::vector<std::string>{heard.toStdString()});

    rigctl::RigState expected;
    expected.Current = true;
    expected.FrequencyHz = frequency;
    expected.Mode = mode.toStdString();
    expected.Transmitting = transmitting;
    QCOMPARE(result.Status.Outcome, CatOutcome::Answered);
    QVERIFY(!result.Status.LinkGone && !result.Status.Disconnected);
    QVERIFY(StatedState(result.Status) == expected);
    // The window tunes by the read-back as by any answer.
    QCOMPARE(StatedTuning(result.Status), int(frequency));
    QVERIFY(StatedState(rig.Source()->QueryStatus()) == expected);
}

// A frequency set to the scripted rigctl server, answered as told, then read back with the poll.
void CatSetTest::rigctlSetAnswers_data() {
    QTest::addColumn<QByteArray>("setAnswer"); // empty: none
    QTest::addColumn<QByteArray>("readBack");  // the answer to "f" after it
    QTest::addColumn<int>("report");
    QTest::addColumn<bool>("disconnected");

    QTest::newRow("taken, stated")
        << QByteArray("RPRT 0") << QByteArray("7074055") << kSetConfirmed << false;
    QTest::newRow("taken, another stated")
        << QByteArray("RPRT 0") << QByteArray("7074000") << kSetRefused << false;
    QTest::newRow("taken, rig busy on f")
        << QByteArray("RPRT 0") << QByteArray("RPRT -5") << kSetRefused << false;
    QTest::newRow("refused: the server's code")
        << QByteArray("RPRT -1") << QByteArray("7074000") << -1 << false;
    QTest::newRow("gqrx's RPRT 1")
        << QByteArray("RPRT 1") << QByteArray("7074000") << kSetRefused << false;
    QTest::newRow("no report") << QByteArray("7074055") << QByteArray("7074055") << kSetGarbled
                               << true;
    QTest::newRow("no answer") << QByteArray() << QByteArray("7074055") << kSetTimedOut << true;
}

void CatSetTest::rigctlSetAnswers() {
    QFETCH(QByteArray, setAnswer);
    QFETCH(QByteArray, readBack);
    QFETCH(bool, disconnected);
    RigctlScript script;
    script.SetFrequencyLine(readBack.toStdString());
    script.SetModeLines("USB\n2400");
    script.SetSetAnswer(setAnswer.toStdString());
    TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
    std::unique_ptr<CatSource> source = Open(server.Address(kRigctlScheme));
    QVERIFY(source);

    const CatSetResult result = source->Apply(SetOf("F 7074055.000000"));
    QTEST(result.Report, "report");
    QCOMPARE(script.Sets(), std::vector<std::string>{"F 7074055"});
    QCOMPARE(result.Status.Disconnected, disconnected);
    QVERIFY(!result.Status.LinkGone);
    if (disconnected) {
        // Out of step: nothing is read back on the connection, and it is closed.
        QCOMPARE(script.Queries(), 0);
        QVERIFY(result.Status.Fields.CatFreqText.empty());
        QCOMPARE(source->QueryStatus().Outcome, CatOutcome::NoPort);
    } else {
        QCOMPARE(script.Queries(), 1);
        QCOMPARE(Bytes(result.Status.Received).left(readBack.size()), readBack);
        QCOMPARE(StatedState(result.Status).Current, readBack != "RPRT -5");
    }
}

// The poll's answer to "m": the mode and passband the status states, or none. A server that
// leaves it unanswered, whole or in part, keeps no mode: the tuning stands without one and "m" is
// not asked again; an answer that is none leaves the conversation out of step.
void CatSetTest::rigctlPollStatesTheMode_data() {
    QTest::addColumn<QByteArray>("modeLines"); // empty: unanswered
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<int>("passband");
    QTest::addColumn<bool>("askedAgain");

    const int answered = int(CatOutcome::Answered);
    const int unreadable = int(CatOutcome::Unreadable);
    QTest::newRow("USB 2400") << QByteArray("USB\n2400") << answered << QByteArray("USB") << 2400
                              << true;
    QTest::newRow("PKTUSB 3000, CR LF")
        << QByteArray("PKTUSB\r\n3000\r") << answered << QByteArray("PKTUSB") << 3000 << true;
    QTest::newRow("gqrx's WFM_ST")
        << QByteArray("WFM_ST\n160000") << answered << QByteArray("WFM_ST") << 160000 << true;
    QTest::newRow("not implemented")
        << QByteArray("RPRT -4") << answered << QByteArray() << 0 << true;
    QTest::newRow("rig busy") << QByteArray("RPRT -5") << answered << QByteArray() << 0 << true;
    QTest::newRow("no passband line")
        << QByteArray("USB") << answered << QByteArray() << 0 << false;
    QTest::newRow("unanswered") << QByteArray() << answered << QByteArray() << 0 << false;
    QTest::newRow("passband no number")
        << QByteArray("USB\nwide") << unreadable << QByteArray() << 0 << false;
    QTest::newRow("a frequency for a mode")
        << QByteArray("7074000\n0") << unreadable << QByteArray() << 0 << false;
}

void CatSetTest::rigctlPollStatesTheMode() {
    QFETCH(QByteArray, modeLines);
    QFETCH(int, outcome);
    QFETCH(QByteArray, mode);
    QFETCH(int, passband);
    QFETCH(bool, askedAgain);
    RigctlScript script;
    script.SetFrequencyLine("7074000");
    script.SetTransmitLine("1");
    script.SetModeLines(modeLines.toStdString());
    TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
    std::unique_ptr<CatSource> source = Open(server.Address(kRigctlScheme));
    QVERIFY(source);

    const CatStatus status = source->QueryStatus();
    QCOMPARE(int(status.Outcome), outcome);
    const rigctl::RigState state = StatedState(status);
    const bool whole = outcome == int(CatOutcome::Answered);
    QCOMPARE(state.Current, whole);
    QCOMPARE(status.Disconnected, !whole);
    QCOMPARE(Bytes(state.Mode), mode);
    QCOMPARE(state.PassbandHz, passband);
    QCOMPARE(script.ModeQueries(), 1);
    if (whole) {
        QCOMPARE(state.FrequencyHz, std::uint64_t{7'074'000});
        QVERIFY(state.Transmitting);
        // The conversation is in step: the next poll reads as cleanly.
        QVERIFY(StatedState(source->QueryStatus()) == state);
        QCOMPARE(script.ModeQueries(), askedAgain ? 2 : 1);
    } else {
        // No tuning from a conversation out of step: the window takes the link as lost.
        QVERIFY(status.Fields.CatFreqText.empty());
    }
}

// The radio goes away between polls; the set finds the link gone as a poll would.
void CatSetTest::deadLinkDuringASet_data() {
    QTest::addColumn<int>("kind"); // 0 serial, 1 Kenwood over TCP, 2 rigctl
    QTest::newRow("serial, cable pulled") << 0;
    QTest::newRow("tcp, server closed") << 1;
    QTest::newRow("rigctl, server closed") << 2;
}

void CatSetTest::deadLinkDuringASet() {
    QFETCH(int, kind);
    std::optional<KenwoodRig> kenwood;
    RigctlScript rigctlScript;
    std::optional<TcpRadioServer> rigctlServer;
    std::unique_ptr<CatSource> rigctlSource;
    CatSource* source = nullptr;
    if (kind < 2) {
        kenwood.emplace(kind == 1);
        source = kenwood->Source();
    } else {
        rigctlServer.emplace([&](std::string_view bytes) { return rigctlScript.Hear(bytes); });
        rigctlSource = Open(rigctlServer->Address(kRigctlScheme));
        source = rigctlSource.get();
    }
    QVERIFY(source);
    QVERIFY(StatedState(source->QueryStatus()).Current);

    kenwood ? kenwood->Kill() : rigctlServer->CloseConnections();
    const CatSetResult result = source->Apply(SetOf("F 7074055"));
    QCOMPARE(result.Report, kSetLinkFailed);
    QVERIFY(result.Status.LinkGone);
    QVERIFY(!result.Status.Disconnected);
    QVERIFY2(result.Status.Outcome == CatOutcome::Closed ||
                 result.Status.Outcome == CatOutcome::ReadFailed ||
                 result.Status.Outcome == CatOutcome::WriteFailed,
             OutcomeName(result.Status.Outcome));
    QVERIFY(result.Status.Fields.CatFreqText.empty());
    QVERIFY(!StatedState(result.Status).Current);
    if (kind == 0) {
        // As the poll reports a gone device (the read's failure after the write's).
        QCOMPARE(result.Status.Outcome, CatOutcome::ReadFailed);
        QCOMPARE(result.Status.Error, EIO);
    } else {
        // The connection is dropped: nothing more is sent on it.
        QCOMPARE(source->Apply(SetOf("T 1")).Report, kSetLinkFailed);
        QCOMPARE(source->QueryStatus().Outcome, CatOutcome::NoPort);
    }
}

// Hamlib's rigctld and its dummy rig: every set is taken, the read-back states it, and Hamlib's
// own rigctl, asking the rig on another connection, finds it so. WSJT-X's resolution test first.
void CatSetTest::realRigctldTakesTheSets() {
    RigctldProcess rigctld({"-P", "RIG"});
    QVERIFY2(rigctld.Ready(), rigctld.Failure().c_str());
    std::unique_ptr<CatSource> source = Open(rigctld.Address());
    QVERIFY(source);

    struct Step {
        const char* line;
        const char* asked; // rigctl's command that reads the value back
        const char* value; // the first line rigctl prints
    };
    for (const Step& step :
         {Step{"F 7074055.000000", "f", "7074055"}, Step{"F 7074000.000000", "f", "7074000"},
          Step{"M CW 0", "m", "CW"}, Step{"M PKTUSB -1", "m", "PKTUSB"},
          Step{"M USB 2400", "m", "USB"}, Step{"T 1", "t", "1"}, Step{"T 0", "t", "0"}}) {
        const rigctl::RadioSet set = SetOf(step.line);
        const CatSetResult result = source->Apply(set);
        QVERIFY2(result.Report == kSetConfirmed, step.line);
        QCOMPARE(result.Status.Outcome, CatOutcome::Answered);
        QVERIFY(StatesSet(StatedState(result.Status), set));
        const RigctlRun run = RunRigctl(rigctld.Port(), {step.asked}, 10s);
        QVERIFY2(run.Finished && run.ExitCode == 0, run.Output.c_str());
        QCOMPARE(Bytes(run.Output).split('\n').value(0).trimmed(), QByteArray(step.value));
    }
    const rigctl::RigState state = StatedState(source->QueryStatus());
    QVERIFY(state.Current);
    QCOMPARE(state.FrequencyHz, std::uint64_t{7'074'000});
    QCOMPARE(state.Mode, std::string("USB"));
    QCOMPARE(state.PassbandHz, 2400);
    QVERIFY(!state.Transmitting);
}

// Without -P RIG the dummy keeps no PTT and refuses T: the client gets rigctld's own code, and
// the status read back is fresh all the same.
void CatSetTest::realRigctldRefusesPttWithoutIt() {
    RigctldProcess rigctld;
    QVERIFY2(rigctld.Ready(), rigctld.Failure().c_str());
    std::unique_ptr<CatSource> source = Open(rigctld.Address());
    QVERIFY(source);
    const CatSetResult result = source->Apply(rigctl::PttSet{true});
    QVERIFY2(result.Report < 0, QByteArray::number(result.Report));
    QCOMPARE(result.Status.Outcome, CatOutcome::Answered);
    const rigctl::RigState state = StatedState(result.Status);
    QVERIFY(state.Current);
    QVERIFY(!state.Transmitting);
}

QTEST_GUILESS_MAIN(CatSetTest)
#include "test_cat_set.moc"
