// Times one CAT question, the part of a poll tick that talks to the radio, and the window's whole
// tick over each kind of link: the pseudo-terminal (the serial port's path), the scripted radio
// over loopback TCP in both protocols, and a real rigctld with the dummy rig; and the time to
// connect to a name whose first address never answers. Prints figures; it judges nothing.
#include "app/main_window.h"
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

#include <QApplication>
#include <QComboBox>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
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

// Median and 95th percentile in microseconds; a question that did not answer is counted apart.
void Measure(const char* label, const std::function<bool()>& question, int rounds = kRounds) {
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(rounds));
    int unanswered = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        const bool answered = question();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        unanswered += answered ? 0 : 1;
    }
    std::sort(us.begin(), us.end());
    std::printf("%-34s median %7.1f us  p95 %7.1f us  unanswered %d of %d\n", label,
                us[us.size() / 2], us[us.size() * 95 / 100], unanswered, rounds);
}

bool Answered(CatSource& source) {
    return !source.QueryStatus().Fields.CatFreqText.empty();
}

// The window's tick (question, plan, word, displays, logs) with the CAT box naming `port`; the
// window is never shown, its synthesizer port stays unopened and the word's pauses are left out,
// so what differs between the links is the question alone.
void MeasureWindowTick(const char* label, const std::string& port,
                       const TForm1::PortOpener& serialOpener = {}) {
    QTemporaryDir dir;
    TForm1 form(dir.filePath(QStringLiteral("bench.INI")));
    form.SetLinePause(std::chrono::microseconds{0});
    if (serialOpener) {
        form.SetPortOpener(serialOpener);
    }
    form.EdComSDR->setEditText(QString::fromStdString(port));
    form.OpenComSDR();
    if (!form.IsCatPortOpen()) {
        std::printf("%-34s not measured: the window cannot open %s\n", label, port.c_str());
        return;
    }
    Measure(label, [&] {
        varnok::testing::RunTick(form);
        return form.TuneFreqHz != 0;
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
            if (connected.Connection) {
                ::close(serving.Accept());
            }
            return connected.Connection != nullptr;
        },
        kConnectRounds);
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    {
        PseudoTerminal terminal;
        RadioPeer radio(terminal);
        radio.SetRecord(IfAnswer(14'200'000, '0'));
        std::unique_ptr<SerialPort> port = OpenCatPort(terminal.SlavePath());
        if (!port) {
            std::fprintf(stderr, "cannot open the CAT port %s\n", terminal.SlavePath().c_str());
            return 1;
        }
        Measure("serial, pseudo-terminal", [&] {
            return !CutCatAnswer(QueryCatStatus(port.get()).Received).CatFreqText.empty();
        });
        port.reset();
        MeasureWindowTick("  window tick", terminal.SlavePath(), [&terminal](std::string_view) {
            return OpenSerialPort(terminal.SlavePath(), {});
        });
    }
    {
        RadioScript script;
        script.SetRecord(IfAnswer(14'200'000, '0'));
        TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
        CatOpenResult opened = OpenNetworkCatSource(server.Address(kKenwoodTcpScheme));
        if (!opened.Source) {
            std::fprintf(stderr, "cannot connect: %s\n", opened.Cause.c_str());
            return 1;
        }
        Measure("tcp:// (Kenwood), scripted radio", [&] { return Answered(*opened.Source); });
        opened.Source.reset();
        MeasureWindowTick("  window tick", server.Address(kKenwoodTcpScheme));
    }
    {
        RigctlScript script;
        TcpRadioServer server([&](std::string_view bytes) { return script.Hear(bytes); });
        CatOpenResult opened = OpenNetworkCatSource(server.Address(kRigctlScheme));
        if (!opened.Source) {
            std::fprintf(stderr, "cannot connect: %s\n", opened.Cause.c_str());
            return 1;
        }
        Measure("rigctl://, scripted radio", [&] { return Answered(*opened.Source); });
        opened.Source.reset();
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
        CatOpenResult opened = OpenNetworkCatSource(rigctld.Address());
        if (!opened.Source) {
            std::fprintf(stderr, "cannot connect: %s\n", opened.Cause.c_str());
            return 1;
        }
        Measure("rigctl://, rigctld dummy rig", [&] { return Answered(*opened.Source); });
        opened.Source.reset();
        MeasureWindowTick("  window tick", rigctld.Address());
    }
    return 0;
}
