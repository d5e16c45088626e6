// Times one poll tick of the real window (the question on the CAT link's thread, then on the
// window's thread the cut, plan, displays and logs) against a radio that answers at once on a
// pseudo-terminal, next to the bare query round trip on the same line, so the difference is what
// the window and the hand-over between the threads add. Prints figures; it passes or fails nothing.
#include "app/main_window.h"
#include "cat/cat_poll.h"
#include "cat_answer.h"
#include "cat_port.h"
#include "pseudo_terminal.h"
#include "radio_peer.h"
#include "tick.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double median;
    double p95;
};

template <typename F> Figures Measure(int rounds, F&& run) {
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(rounds));
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        run();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 95 / 100]};
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    constexpr int kRounds = 300;

    varnok::testing::PseudoTerminal terminal;
    varnok::testing::RadioPeer radio(terminal);
    radio.SetRecord(varnok::testing::IfAnswer(14'200'000, '1'));
    {
        std::unique_ptr<varnok::serial::SerialPort> port =
            varnok::testing::OpenCatPort(terminal.SlavePath());
        if (!port) {
            std::fprintf(stderr, "cannot open the CAT port %s\n", terminal.SlavePath().c_str());
            return 1;
        }
        const Figures bare =
            Measure(kRounds, [&] { (void)varnok::cat::QueryCatStatus(port.get()).Received; });
        std::printf("bare query round trip      : median %8.1f us  p95 %8.1f us\n", bare.median,
                    bare.p95);
    }

    QTemporaryDir dir;
    varnok::TForm1 form(dir.filePath(QStringLiteral("bench.INI")));
    // Never shown, so no settings are read or written and only the CAT port is opened here; the
    // synthesizer port stays unopened, so no word goes out: the words' own cost is bench_poll's
    // and bench_devices'.
    form.SetPortOpener([&terminal](std::string_view) {
        return varnok::serial::OpenSerialPort(terminal.SlavePath(), {});
    });
    form.OpenComSDR();
    if (!form.IsCatPortOpen()) {
        std::fprintf(stderr, "the window cannot open the CAT port %s\n",
                     terminal.SlavePath().c_str());
        return 1;
    }

    const Figures tick = Measure(kRounds, [&] { varnok::testing::RunTick(form); });
    std::printf("window tick to its answer  : median %8.1f us  p95 %8.1f us\n", tick.median,
                tick.p95);
    return 0;
}
