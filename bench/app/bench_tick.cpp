// Times one poll tick of the real window (the question on the CAT link's thread, then on the
// window's thread the cut, plan, displays and logs) against a radio that answers at once on a
// pseudo-terminal, next to the bare query round trip on the same line, so the difference is what
// the window and the hand-over between the threads add. Only rounds that did their work are timed:
// a question that brought the radio's field back, a tick that built the radio's word. Prints
// figures and the rounds that failed; it passes or fails nothing.
#include "app/window/main_window.h"
#include "cat/cat_poll.h"
#include "cat_answer.h"
#include "cat_port.h"
#include "pseudo_terminal.h"
#include "radio_peer.h"
#include "tick.h"
#include "tuning/frequency_plan.h"

#include <QApplication>
#include <QComboBox>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t kRadioHz = 14'200'000;

// Times `run` `rounds` times and prints the figures of the rounds it called done.
template <typename F> void Measure(const char* label, int rounds, F&& run) {
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(rounds));
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        const bool done = run();
        const double took = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (done) {
            us.push_back(took);
        }
    }
    const int failed = rounds - static_cast<int>(us.size());
    if (us.empty()) {
        std::printf("%-27s: no round succeeded; failed %d of %d\n", label, failed, rounds);
        return;
    }
    std::sort(us.begin(), us.end());
    std::printf("%-27s: median %8.1f us  p95 %8.1f us  failed %d of %d\n", label, us[us.size() / 2],
                us[us.size() * 95 / 100], failed, rounds);
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    constexpr int kRounds = 300;

    varnok::testing::PseudoTerminal terminal;
    varnok::testing::RadioPeer radio(terminal);
    radio.SetRecord(varnok::testing::IfAnswer(kRadioHz, '1'));
    {
        std::unique_ptr<varnok::serial::SerialPort> port =
            varnok::testing::OpenCatPort(terminal.SlavePath());
        if (!port) {
            std::fprintf(stderr, "cannot open the CAT port %s\n", terminal.SlavePath().c_str());
            return 1;
        }
        const std::string field = std::to_string(kRadioHz);
        Measure("bare query round trip", kRounds, [&] {
            const varnok::cat::CatQueryResult asked = varnok::cat::QueryCatStatus(port.get());
            return asked.Outcome == varnok::cat::CatOutcome::Answered &&
                   varnok::cat::CutCatAnswer(asked.Received).CatFreqText == field;
        });
    }

    QTemporaryDir dir;
    varnok::TForm1 form(dir.filePath(QStringLiteral("bench.INI")));
    // Never shown, so no settings are read or written and only the CAT port is opened here; the
    // synthesizer port stays unopened, so no word goes out: the words' own cost is bench_poll's
    // and bench_devices'.
    form.SetPortOpener([&terminal](std::string_view) {
        return varnok::serial::OpenSerialPort(terminal.SlavePath(), {});
    });
    form.EdQuartz->setCurrentIndex(form.EdQuartz->findText(QStringLiteral("8867")));
    form.OpenComSDR();
    // The port opens on the CAT link's thread.
    while (form.ArePortsOpening()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (!form.IsCatPortOpen()) {
        std::fprintf(stderr, "the window cannot open the CAT port %s\n",
                     terminal.SlavePath().c_str());
        return 1;
    }

    // A tick counts when it built the word the radio's tuning gives; the word is cleared first,
    // so that one tick's word never counts for the next.
    const std::string expected =
        varnok::ComputeFrequencyPlan("8867", kRadioHz, "1", ".").ControlWord;
    Measure("window tick to its answer", kRounds, [&] {
        form.ControlWord.clear();
        return varnok::testing::RunTick(form) && form.ControlWord == expected;
    });
    return 0;
}
