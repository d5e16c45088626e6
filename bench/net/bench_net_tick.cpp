// Times one CAT question, the part of a poll tick that talks to the radio, and the window's whole
// tick over each kind of link: the pseudo-terminal (the serial port's path), the scripted radio
// over loopback TCP in both protocols, and a real rigctld with the dummy rig; and the time to
// connect to a name whose first address never answers. Each round counts by its own outcome,
// and the failures are printed with their cause; the figures judge nothing.
#include "app/window/main_window.h"
#include "cat/cat_poll.h"
#include "cat/net_cat_source.h"
#include "cat_answer.h"
#include "cat_port.h"
#include "loopback_listener.h"
#include "net/tcp_connection.h"
#include "pseudo_terminal.h"
#include "radio_peer.h"
#include "tcp_radio.h"
#include "tick.h"
#include "tuning/frequency_plan.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

using namespace varnok;
using namespace varnok::cat;
using namespace varnok::serial;
using namespace varnok::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 1000;
// A connection through a silent first address waits for the attempt delay: fewer rounds.
constexpr int kConnectRounds = 20;
// What every scripted radio reports, and the frequency field the question must bring back.
constexpr std::int32_t kRadioHz = 14'200'000;
constexpr std::string_view kRadioField = "14200000";

// How one round went: its own outcome, not what an earlier round left behind.
struct Round {
    bool ok = false;
    std::string failure; // what went wrong, when not ok
};

// Times `round` `rounds` times. The figures are of the rounds that succeeded; the failures are
// counted and told by what went wrong. After a failure `recover` runs, untimed, so that a link a
// failure closed is open again for the next round, which then measures a question again.
void Measure(const char* label, const std::function<Round()>& round, int rounds = kRounds,
             const std::function<void()>& recover = {}) {
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(rounds));
    std::map<std::string, int> failures;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        const Round outcome = round();
        const double took = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (outcome.ok) {
            us.push_back(took);
            continue;
        }
        ++failures[outcome.failure];
        if (recover) {
            recover();
        }
    }
    const int failed = rounds - static_cast<int>(us.size());
    if (us.empty()) {
        std::printf("%-34s no round succeeded; failed %d of %d\n", label, failed, rounds);
    } else {
        std::sort(us.begin(), us.end());
        std::printf("%-34s median %7.1f us  p95 %7.1f us  failed %d of %d\n", label,
                    us[us.size() / 2], us[us.size() * 95 / 100], failed, rounds);
    }
    for (const auto& [failure, count] : failures) {
        std::printf("    %d x %s\n", count, failure.c_str());
    }
}

// A question answered with the radio's frequency field; otherwise the outcome, and the field
// when the answer brought another one.
Round FieldRound(const CatStatus& status) {
    if (status.Outcome == CatOutcome::Answered && status.Fields.CatFreqText == kRadioField) {
        return {true, {}};
    }
    std::string failure = OutcomeName(status.Outcome);
    if (status.Outcome == CatOutcome::Answered) {
        failure += ", field \"" + status.Fields.CatFreqText + "\"";
    }
    return {false, failure};
}

// A network source, opened again whenever a failed question closed its connection.
void MeasureNetQuestion(const char* label, const std::string& address) {
    CatOpenResult opened = OpenNetworkCatSource(address);
    if (!opened.Source) {
        std::printf("%-34s not measured: %s\n", label, opened.Cause.c_str());
        return;
    }
    Measure(
        label, [&] { return FieldRound(opened.Source->QueryStatus()); }, kRounds,
        [&] {
            if (!opened.Source->StillConnected()) {
                opened = OpenNetworkCatSource(address);
            }
        });
}

// What the window logged during a tick: a failed tick says why there.
std::vector<std::string>& LoggedLines() {
    static std::vector<std::string> lines;
    return lines;
}

// One tick of the window's poll, judged by its own word: the tuner state's word is cleared first,
// and the tick counts only if it built the word the frequency plan gives for what the radio
// reported. What a tick is lives here alone: a poll whose answer comes later changes this and
// nothing else.
Round WindowTick(TForm1& form, const std::string& expectedWord) {
    LoggedLines().clear();
    form.ControlWord.clear();
    // The question goes to the CAT link's thread; the tick ends when its answer is handled and
    // its word is out.
    if (!varnok::testing::RunTick(form)) {
        return {false, "no answer handled in time"};
    }
    if (form.ControlWord == expectedWord) {
        return {true, {}};
    }
    std::string failure = form.ControlWord.empty() ? "no word" : "another word";
    failure += ", showing \"" + form.OutFrequency->text().toStdString() + "\"";
    for (const std::string& line : LoggedLines()) {
        failure += "; " + line;
    }
    return {false, failure};
}

// The window's tick (question, plan, word, displays, logs) with the CAT box naming `port`; the
// window is never shown, its synthesizer port stays unopened and the word's pauses are left out,
// so what differs between the links is the question alone. A tick that fails closes or stops
// nothing the next one needs: the link is opened again if it was closed.
void MeasureWindowTick(const char* label, const std::string& port,
                       const TForm1::PortOpener& serialOpener = {}) {
    QTemporaryDir dir;
    TForm1 form(dir.filePath(QStringLiteral("bench.INI")));
    form.SetLinePause(std::chrono::microseconds{0});
    if (serialOpener) {
        form.SetPortOpener(serialOpener);
    }
    form.EdQuartz->setCurrentIndex(form.EdQuartz->findText(QStringLiteral("8867")));
    form.EdComSDR->setEditText(QString::fromStdString(port));
    // The link opens (or connects) on its own thread.
    const auto open = [&form] {
        form.OpenComSDR();
        while (form.ArePortsOpening()) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
    };
    open();
    if (!form.IsCatPortOpen()) {
        std::printf("%-34s not measured: the window cannot open %s\n", label, port.c_str());
        return;
    }
    const std::string expectedWord = ComputeFrequencyPlan("8867", kRadioHz, "0", ".").ControlWord;
    Measure(
        label, [&] { return WindowTick(form, expectedWord); }, kRounds,
        [&] {
            if (!form.IsCatPortOpen()) {
                open();
            }
        });
}

// Connecting to a name whose addresses (on one port) are `hosts`, through a stand-in resolver on
// the resolving thread, or to the one numeric address in `hosts` when `name` is empty: 127.0.0.1
// is a listener with a full queue, which never answers, 127.0.0.2 one that serves, and 127.0.0.3
// has nothing listening, so it refuses.
void MeasureConnect(const char* label, const std::string& name,
                    const std::vector<std::string>& hosts) {
    StalledListener silent;
    LoopbackListener serving("127.0.0.2", silent.Port());
    if (silent.Port() == 0 || !serving.Listening()) {
        std::printf("%-34s not measured: no loopback listeners\n", label);
        return;
    }
    Measure(
        label,
        [&] {
            const net::ConnectResult connected =
                name.empty() ? net::ConnectTcp(hosts.front(), silent.Port(), kNetConnectBudget)
                             : net::ConnectTcp(name, silent.Port(), kNetConnectBudget,
                                               [hosts](const std::string&) { return hosts; });
            if (!connected.Connection) {
                return Round{false, connected.Cause};
            }
            ::close(serving.Accept());
            return Round{true, {}};
        },
        kConnectRounds);
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // A failed tick's cause is in the program's log; a good tick logs nothing.
    QLoggingCategory::setFilterRules(QStringLiteral("varnok.*=true"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
        LoggedLines().push_back(std::string(context.category) + ": " + text.toStdString());
    });
    {
        PseudoTerminal terminal;
        RadioPeer radio(terminal);
        radio.SetRecord(IfAnswer(kRadioHz, '0'));
        std::unique_ptr<SerialPort> port = OpenCatPort(terminal.SlavePath());
        if (!port) {
            std::fprintf(stderr, "cannot open the CAT port %s\n", terminal.SlavePath().c_str());
            return 1;
        }
        Measure("serial, pseudo-terminal", [&] {
            const CatQueryResult query = QueryCatStatus(port.get());
            return FieldRound({query, CutCatAnswer(query.Received), false});
        });
        port.reset();
        MeasureWindowTick("  window tick", terminal.SlavePath(), [&terminal](std::string_view) {
            return OpenSerialPort(terminal.SlavePath(), {});
        });
    }
    {
        RadioScript script;
        script.SetRecord(IfAnswer(kRadioHz, '0'));
        TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
        MeasureNetQuestion("tcp:// (Kenwood), scripted radio", server.Address(kKenwoodTcpScheme));
        MeasureWindowTick("  window tick", server.Address(kKenwoodTcpScheme));
    }
    {
        RigctlScript script;
        script.SetFrequencyLine(std::string(kRadioField));
        script.SetTransmitLine("0");
        TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
        MeasureNetQuestion("rigctl://, scripted radio", server.Address(kRigctlScheme));
        MeasureWindowTick("  window tick", server.Address(kRigctlScheme));
    }
    MeasureConnect("connect, numeric address", {}, {"127.0.0.2"});
    MeasureConnect("connect, name of one address", "radio.test", {"127.0.0.2"});
    MeasureConnect("connect, name, first refuses", "radio.test", {"127.0.0.3", "127.0.0.2"});
    MeasureConnect("connect, name, first silent", "radio.test", {"127.0.0.1", "127.0.0.2"});
    {
        RigctldProcess rigctld({"-P", "RIG"});
        if (!rigctld.Ready()) {
            std::printf("rigctl://, rigctld: not measured (%s)\n", rigctld.Failure().c_str());
            return 0;
        }
        // The dummy rig starts at 145 MHz, outside every band: tuned as an operator would.
        if (!rigctld.Rigctl({"F", std::to_string(kRadioHz)}) || !rigctld.Rigctl({"T", "0"})) {
            std::printf("rigctl://, rigctld: not measured (rigctl could not tune it)\n");
            return 0;
        }
        MeasureNetQuestion("rigctl://, rigctld dummy rig", rigctld.Address());
        MeasureWindowTick("  window tick", rigctld.Address());
    }
    return 0;
}
