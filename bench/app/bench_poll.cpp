// A minute of steady SDR-1000 polling through the real, shown window: the radio on a
// pseudo-terminal answers one frequency, so every tick sends the same word, as the program does
// for hours while the operator listens. Prints the processor time the window's thread spent, in
// percent of one core, the duration of each word on the lines and the shortest pause between two
// line changes, and the processor time of the same ticks without the pauses. Judges nothing.
// VARNOK_BENCH_POLL_SECONDS shortens the minute for a quick look.
#include "app/main_window.h"
#include "cat_answer.h"
#include "radio_peer.h"
#include "recording_port.h"
#include "window_fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <ctime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace varnok;
using namespace varnok::testing;
using Clock = std::chrono::steady_clock;

namespace {

// Processor time of the calling thread or of the whole process, as the scheduler counts it.
std::chrono::nanoseconds CpuTime(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

int SecondsToPoll() {
    const char* text = std::getenv("VARNOK_BENCH_POLL_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 60;
}

struct WordFigures {
    std::size_t words = 0;
    std::vector<double> durationsMs;
    double shortestPauseUs = 0;
};

// Cuts the recording into words, each from SETRTS to the first CLRRTS after it; the port watch's
// lone CLRRTS between words is no word. Every gap inside a word but its last, between CLRDTR and
// CLRRTS, holds a pause.
WordFigures FiguresOf(const std::vector<RecordedLineOperation>& recorded) {
    WordFigures figures;
    double shortest = 1e12;
    std::size_t begin = 0;
    bool inWord = false;
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        if (recorded[i].operation == LineOperation::SETRTS) {
            begin = i;
            inWord = true;
        } else if (recorded[i].operation == LineOperation::CLRRTS && inWord) {
            ++figures.words;
            figures.durationsMs.push_back(
                std::chrono::duration<double, std::milli>(recorded[i].at - recorded[begin].at)
                    .count());
            for (std::size_t at = begin; at + 2 <= i; ++at) {
                shortest = std::min(shortest, std::chrono::duration<double, std::micro>(
                                                  recorded[at + 1].at - recorded[at].at)
                                                  .count());
            }
            inWord = false;
        }
    }
    std::sort(figures.durationsMs.begin(), figures.durationsMs.end());
    figures.shortestPauseUs = figures.words > 0 ? shortest : 0;
    return figures;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int seconds = SecondsToPoll();

    // SDR-1000 mode, the CAT port on COM2 and the synthesizer on COM1, both pseudo-terminals.
    ShownWindow rig;
    if (!rig.exposed) {
        std::fprintf(stderr, "the window did not start up\n");
        return 1;
    }
    RadioPeer radio(rig.ports.cat);
    radio.SetRecord(IfAnswer(7'050'000, '0'));
    QTest::mouseClick(rig.form->Start, Qt::LeftButton);
    // Past the first words and the first layout of the displays.
    QTest::qWait(2000);
    RecordingPort* synthesizer = rig.ports.recorders["COM1"];
    if (synthesizer == nullptr || rig.Words().empty()) {
        std::fprintf(stderr, "no word reached the synthesizer port\n");
        return 1;
    }

    struct Spent {
        double threadPercent;
        double processPercent;
        double threadMs;
    };
    const auto poll = [&](int pollSeconds) {
        synthesizer->ClearRecording();
        const auto threadBefore = CpuTime(CLOCK_THREAD_CPUTIME_ID);
        const auto processBefore = CpuTime(CLOCK_PROCESS_CPUTIME_ID);
        const auto wallBefore = Clock::now();
        QTest::qWait(pollSeconds * 1000);
        const double wall =
            std::chrono::duration<double, std::nano>(Clock::now() - wallBefore).count();
        const auto thread = CpuTime(CLOCK_THREAD_CPUTIME_ID) - threadBefore;
        const auto process = CpuTime(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
        return Spent{100.0 * static_cast<double>(thread.count()) / wall,
                     100.0 * static_cast<double>(process.count()) / wall,
                     static_cast<double>(thread.count()) / 1e6};
    };

    const Spent spent = poll(seconds);
    const WordFigures words = FiguresOf(synthesizer->Recorded());
    // The same ticks with no pause in the words: what everything but the pauses costs.
    rig.form->SetLinePause(std::chrono::microseconds::zero());
    const Spent unpaused = poll(seconds);

    std::printf("steady polling for %d s: %zu words sent\n", seconds, words.words);
    std::printf("window thread CPU:         %6.3f %% of one core (%.1f ms)\n", spent.threadPercent,
                spent.threadMs);
    std::printf("  the same without pauses: %6.3f %% of one core (%.1f ms)\n",
                unpaused.threadPercent, unpaused.threadMs);
    std::printf("whole process CPU:         %6.3f %% of one core (the scripted radio's thread "
                "included)\n",
                spent.processPercent);
    if (words.words > 0) {
        const auto& d = words.durationsMs;
        std::printf("word on the lines:         median %.2f ms, p99 %.2f ms, longest %.2f ms\n",
                    d[d.size() / 2], d[d.size() * 99 / 100], d.back());
        std::printf("shortest pause seen:       %.1f us (each pause at least 50 us)\n",
                    words.shortestPauseUs);
    }
    rig.Close();
    return 0;
}
