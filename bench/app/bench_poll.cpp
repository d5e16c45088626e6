// Steady SDR-1000 polling through the real, shown window: the radio on a pseudo-terminal answers
// one frequency, so every tick sends the same word, as the program does for hours while the
// operator listens. Prints what a tick costs (the processor time of the program's threads, per
// tick) beside the word's own floor, the duration of each word on the lines and the shortest pause
// between two line changes, and apart from both what the port watch's checks cost. Judges nothing.
// VARNOK_BENCH_POLL_SECONDS sets the seconds of polling (a minute unless given).
#include "adapter_port.h"
#include "app/window/main_window.h"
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
#include <atomic>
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

double Ms(std::chrono::nanoseconds spent) {
    return static_cast<double>(spent.count()) / 1e6;
}

// Processor time of the program's own threads, from the scheduler's per-thread count: the
// window's (the process's first thread), the synthesizer link's and the CAT link's. The scripted
// radio's thread, the floor's and Qt's helpers are left out.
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

// The word's own floor: the same word clocked out, with the program's pauses, on a recorded
// pseudo-terminal behind the same adapter stand-in as the window's, by a thread of the
// benchmark's that does nothing else. It runs over the same seconds as the ticks it is put
// beside, one word half a period after each tick, so that both meet the machine in the same
// state: measured apart, the floor moved with the load from run to run more than the ticks did.
// Each word begins from a thread that slept as long as the link's does between ticks.
class FloorWords {
public:
    FloorWords(std::string word, std::chrono::milliseconds period, const RadioScript& radio)
        : word_(std::move(word)), period_(period), radio_(radio) {
        names_["COM9"] = terminal_.SlavePath();
        serial::OpenResult opened = serial::OpenSerialPort("COM9", names_);
        if (opened.port) {
            port_ = std::make_unique<AdapterPort>(
                std::make_unique<RecordingPort>(std::move(opened.port)), AdapterTiming::Uart(),
                std::make_shared<AdapterGate>());
        }
    }
    bool IsOpen() const { return port_ != nullptr; }

    void Start() {
        words_ = 0;
        spent_ = std::chrono::nanoseconds{0};
        thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    }
    void Stop() {
        thread_.request_stop();
        thread_.join();
    }
    int Words() const { return words_; }
    std::chrono::nanoseconds Spent() const { return spent_; }
    // All the thread's processor time, its waits for the ticks included: what it adds to the
    // process's count.
    std::chrono::nanoseconds Whole() const { return whole_; }

private:
    void Run(const std::stop_token& stop) {
        const auto begun = CpuTime(CLOCK_THREAD_CPUTIME_ID);
        // Finds the tick by the radio's question; the ticks' timer and this thread's clock keep
        // the same period after that.
        const long long asked = radio_.Queries();
        const auto giveUp = Clock::now() + 4 * period_;
        while (radio_.Queries() == asked && Clock::now() < giveUp && !stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        auto next = Clock::now() + period_ / 2;
        while (!stop.stop_requested()) {
            std::this_thread::sleep_until(next);
            if (stop.stop_requested()) {
                break;
            }
            const auto before = CpuTime(CLOCK_THREAD_CPUTIME_ID);
            serial::SendControlWord(port_.get(), word_);
            spent_ += CpuTime(CLOCK_THREAD_CPUTIME_ID) - before;
            ++words_;
            next += period_;
        }
        whole_ = CpuTime(CLOCK_THREAD_CPUTIME_ID) - begun;
    }

    std::string word_;
    std::chrono::milliseconds period_;
    const RadioScript& radio_;
    PseudoTerminal terminal_;
    serial::PortNameMap names_;
    std::unique_ptr<serial::SerialPort> port_;
    std::jthread thread_;
    int words_ = 0;
    std::chrono::nanoseconds spent_{0};
    std::chrono::nanoseconds whole_{0};
};

int SecondsToPoll() {
    const char* text = std::getenv("VARNOK_BENCH_POLL_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 60;
}

struct WordFigures {
    std::size_t words = 0;
    // Line changes outside any word: the port watch's checks.
    std::size_t lone = 0;
    std::vector<double> durationsMs;
    double shortestPauseUs = 0;
};

// Cuts the recording into words, each from SETRTS to the first CLRRTS after it; a CLRRTS outside a
// word is a port watch's check. Every gap inside a word but its last, between CLRDTR and CLRRTS,
// holds a pause.
WordFigures FiguresOf(const std::vector<RecordedLineOperation>& recorded) {
    WordFigures figures;
    double shortest = 1e12;
    std::size_t begin = 0;
    bool inWord = false;
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        if (recorded[i].operation == LineOperation::SETRTS) {
            begin = i;
            inWord = true;
        } else if (recorded[i].operation == LineOperation::CLRRTS && !inWord) {
            ++figures.lone;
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

// The window's timer that runs the port watch: the form's own timer besides the poll timer, at
// the watch's once a second. Found rather than reached, so the program keeps it to itself.
QTimer* PortWatchTimer(TForm1& form) {
    QTimer* found = nullptr;
    for (QTimer* timer : form.findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
        if (timer != form.Timer1 && timer->interval() == 1000) {
            if (found != nullptr) {
                return nullptr;
            }
            found = timer;
        }
    }
    return found;
}

struct Spent {
    std::chrono::nanoseconds wall{0};
    std::chrono::nanoseconds windowThread{0};
    std::chrono::nanoseconds process{0};
    ProgramTimes program;
    double Percent(std::chrono::nanoseconds part) const {
        return 100.0 * static_cast<double>(part.count()) / static_cast<double>(wall.count());
    }
};

// Runs the program's own event loop for `seconds`, as exec() runs it: QTest::qWait naps 10 ms
// between looks, which would wake the window's thread a hundred times a second on top of the
// ticks.
Spent RunEventLoop(int seconds) {
    const auto threadBefore = CpuTime(CLOCK_THREAD_CPUTIME_ID);
    const auto processBefore = CpuTime(CLOCK_PROCESS_CPUTIME_ID);
    const ProgramTimes programBefore = ProgramCpuTimes();
    const auto wallBefore = Clock::now();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    Spent spent;
    spent.wall = Clock::now() - wallBefore;
    spent.windowThread = CpuTime(CLOCK_THREAD_CPUTIME_ID) - threadBefore;
    spent.process = CpuTime(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
    spent.program = ProgramCpuTimes() - programBefore;
    return spent;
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
    QTimer* portWatch = PortWatchTimer(*rig.form);
    if (portWatch == nullptr) {
        std::fprintf(stderr, "the port watch's timer is not the one timer of a second\n");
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
    const auto period = std::chrono::milliseconds(rig.form->Timer1->interval());
    FloorWords floor(rig.form->ControlWord, period, radio);
    if (!floor.IsOpen()) {
        std::fprintf(stderr, "the floor's pseudo-terminal did not open\n");
        return 1;
    }

    // The ticks alone: the port watch's checks, once a second, are counted apart below.
    portWatch->stop();
    synthesizer->ClearRecording();
    const long long asked = radio.Queries();
    floor.Start();
    const Spent spent = RunEventLoop(seconds);
    floor.Stop();
    const long long ticks = radio.Queries() - asked;
    const WordFigures words = FiguresOf(synthesizer->Recorded());

    // The port watch alone: polling stopped, once the last tick's work is done.
    rig.form->Timer1->stop();
    if (!QTest::qWaitFor(
            [&] { return !rig.form->IsCatAsking() && !rig.form->IsSynthesizerSending(); }, 5000)) {
        std::fprintf(stderr, "the last tick's work did not end once polling stopped\n");
        rig.Close();
        return 1;
    }
    synthesizer->ClearRecording();
    portWatch->start();
    const int watchSeconds = std::min(seconds, 10);
    const Spent watching = RunEventLoop(watchSeconds);
    const WordFigures checks = FiguresOf(synthesizer->Recorded());

    std::printf("steady polling for %d s: %lld ticks (questions the radio heard), %zu words "
                "sent\n",
                seconds, ticks, words.words);
    if (ticks <= 0 || words.words == 0 || floor.Words() == 0) {
        std::fprintf(stderr, "nothing to measure: no tick, no word or no floor word\n");
        rig.Close();
        return 1;
    }
    const double perTick = static_cast<double>(ticks);
    const auto perTickMs = [&](std::chrono::nanoseconds part) { return Ms(part) / perTick; };
    const double tickMs = perTickMs(spent.program.Total());
    const double floorMs = Ms(floor.Spent()) / floor.Words();
    std::printf("a tick's cost:             %.3f ms of processor time per tick: window %.3f, "
                "synthesizer link %.3f, CAT link %.3f\n",
                tickMs, perTickMs(spent.program.window), perTickMs(spent.program.synthesizer),
                perTickMs(spent.program.cat));
    std::printf("the word's own floor:      %.3f ms of processor time per word (%d words, its "
                "line changes and pauses alone, on a thread of its own, between the ticks)\n",
                floorMs, floor.Words());
    std::printf("cost of steady polling:    %.2f x floor\n", tickMs / floorMs);
    std::printf("window thread CPU:         %6.3f %% of one core (%.1f ms)\n",
                spent.Percent(spent.windowThread), Ms(spent.windowThread));
    std::printf("whole process CPU:         %6.3f %% of one core (the scripted radio's thread "
                "included, the floor's left out)\n",
                spent.Percent(spent.process - floor.Whole()));
    const auto& d = words.durationsMs;
    std::printf("word on the lines:         median %.2f ms, p99 %.2f ms, longest %.2f ms\n",
                d[d.size() / 2], d[d.size() * 99 / 100], d.back());
    std::printf("shortest pause seen:       %.1f us (each pause at least 50 us)\n",
                words.shortestPauseUs);
    if (checks.lone > 0) {
        std::printf("the port watch alone:      %zu checks in %d s, %.3f ms of processor time "
                    "each: window %.3f, synthesizer link %.3f\n",
                    checks.lone, watchSeconds,
                    Ms(watching.program.Total()) / static_cast<double>(checks.lone),
                    Ms(watching.program.window) / static_cast<double>(checks.lone),
                    Ms(watching.program.synthesizer) / static_cast<double>(checks.lone));
    } else {
        std::printf("the port watch alone:      no check reached the port in %d s\n", watchSeconds);
    }
    rig.Close();
    return 0;
}
