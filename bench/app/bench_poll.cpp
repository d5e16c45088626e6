// A minute of steady SDR-1000 polling through the real, shown window: the radio on a
// pseudo-terminal answers one frequency, so every tick sends the same word, as the program does
// for hours while the operator listens. Prints the processor time the window's thread spent, in
// percent of one core, the duration of each word on the lines and the shortest pause between two
// line changes, and the processor time of the same ticks without the pauses. Judges nothing.
// The cost of a tick is put beside the word's own floor: the processor time of the program's
// threads (the window's and the links') per word sent, over that of the same word clocked out
// alone on a thread of the benchmark's, on the same kind of port, in the same run.
// VARNOK_BENCH_POLL_SECONDS shortens the minute for a quick look.
#include "adapter_port.h"
#include "app/main_window.h"
#include "cat_answer.h"
#include "pseudo_terminal.h"
#include "radio_peer.h"
#include "recording_port.h"
#include "serial/control_word_tx.h"
#include "window_fixture.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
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

// Processor time of the program's own threads, from the scheduler's per-thread count: the
// window's (the process's first thread), the synthesizer link's and the CAT link's. The scripted
// radio's thread and Qt's helpers are left out.
struct ProgramTimes {
    std::chrono::nanoseconds window{0};
    std::chrono::nanoseconds synthesizer{0};
    std::chrono::nanoseconds cat{0};
    std::chrono::nanoseconds Total() const { return window + synthesizer + cat; }
    ProgramTimes operator-(const ProgramTimes& other) const {
        return {window - other.window, synthesizer - other.synthesizer, cat - other.cat};
    }
};

ProgramTimes ProgramCpuTimes() {
    const std::string self = std::to_string(::getpid());
    ProgramTimes times;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string name;
        std::ifstream(task.path() / "comm") >> name;
        std::chrono::nanoseconds* slot = task.path().filename() == self ? &times.window
                                         : name == "varnok-synth"       ? &times.synthesizer
                                         : name == "varnok-cat"         ? &times.cat
                                                                        : nullptr;
        if (slot == nullptr) {
            continue;
        }
        long long onCpu = 0;
        std::ifstream(task.path() / "schedstat") >> onCpu;
        *slot += std::chrono::nanoseconds(onCpu);
    }
    return times;
}

// The word's own floor: the processor time of clocking `word` out alone, with the program's
// pauses, on a recorded pseudo-terminal behind the same adapter stand-in as the window's, from a
// thread that does nothing else. Words a few milliseconds apart, as the ticks are far apart, so
// that every word begins from a sleeping thread.
double FloorPerWordMs(const std::string& word, int words) {
    PseudoTerminal terminal;
    serial::PortNameMap names;
    names["COM9"] = terminal.SlavePath();
    serial::OpenResult opened = serial::OpenSerialPort("COM9", names);
    if (!opened.port) {
        return 0;
    }
    AdapterPort port(std::make_unique<RecordingPort>(std::move(opened.port)), AdapterTiming::Uart(),
                     std::make_shared<AdapterGate>());
    double spentMs = 0;
    std::thread([&] {
        const auto before = CpuTime(CLOCK_THREAD_CPUTIME_ID);
        std::chrono::nanoseconds between{0};
        for (int i = 0; i < words; ++i) {
            serial::SendControlWord(&port, word);
            const auto idle = CpuTime(CLOCK_THREAD_CPUTIME_ID);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            between += CpuTime(CLOCK_THREAD_CPUTIME_ID) - idle;
        }
        const auto spent = CpuTime(CLOCK_THREAD_CPUTIME_ID) - before - between;
        spentMs = static_cast<double>(spent.count()) / 1e6 / words;
    }).join();
    return spentMs;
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
    // No box is expected; the watcher's looks are the fixture's, not the program's.
    rig.watcher.Stop();
    RecordingPort* synthesizer = rig.ports.recorders["COM1"];
    if (synthesizer == nullptr || rig.Words().empty()) {
        std::fprintf(stderr, "no word reached the synthesizer port\n");
        return 1;
    }

    struct Spent {
        double threadPercent;
        double processPercent;
        double threadMs;
        ProgramTimes program;
    };
    const auto poll = [&](int pollSeconds) {
        synthesizer->ClearRecording();
        const auto threadBefore = CpuTime(CLOCK_THREAD_CPUTIME_ID);
        const auto processBefore = CpuTime(CLOCK_PROCESS_CPUTIME_ID);
        const ProgramTimes programBefore = ProgramCpuTimes();
        const auto wallBefore = Clock::now();
        // The program's own event loop, as exec() runs it: QTest::qWait naps 10 ms between looks,
        // which would wake the window's thread a hundred times a second on top of the ticks.
        QEventLoop loop;
        QTimer::singleShot(pollSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double wall =
            std::chrono::duration<double, std::nano>(Clock::now() - wallBefore).count();
        const auto thread = CpuTime(CLOCK_THREAD_CPUTIME_ID) - threadBefore;
        const auto process = CpuTime(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
        const ProgramTimes program = ProgramCpuTimes() - programBefore;
        return Spent{100.0 * static_cast<double>(thread.count()) / wall,
                     100.0 * static_cast<double>(process.count()) / wall,
                     static_cast<double>(thread.count()) / 1e6, program};
    };

    const Spent spent = poll(seconds);
    const WordFigures words = FiguresOf(synthesizer->Recorded());
    // Measured in the same run, so that the machine is in the same state for both.
    const double floorMs = FloorPerWordMs(rig.form->ControlWord, 200);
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
        const auto perWordMs = [&](std::chrono::nanoseconds spentThere) {
            return static_cast<double>(spentThere.count()) / 1e6 / static_cast<double>(words.words);
        };
        const double tickMs = perWordMs(spent.program.Total());
        std::printf("a tick's cost:             %.3f ms of processor time per word sent: window "
                    "%.3f, synthesizer link %.3f, CAT link %.3f\n",
                    tickMs, perWordMs(spent.program.window), perWordMs(spent.program.synthesizer),
                    perWordMs(spent.program.cat));
        std::printf("the word's own floor:      %.3f ms of processor time per word (its line "
                    "changes and pauses alone, on a thread of its own)\n",
                    floorMs);
        if (floorMs > 0) {
            std::printf("cost of steady polling:    %.2f x floor\n", tickMs / floorMs);
        }
    }
    rig.Close();
    return 0;
}
