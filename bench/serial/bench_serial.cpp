// Prints figures for the serial layer: what one control word costs in line operations, system
// calls and time, and how soon a read returns after the last byte of a CAT answer arrives. It
// judges nothing; the tests do that.
#include "cat/cat_poll.h"
#include "cat_answer.h"
#include "cat_port.h"
#include "ioctl_count.h"
#include "pseudo_terminal.h"
#include "recording_port.h"
#include "serial/control_word_tx.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

using namespace varnok::cat;
using namespace varnok::serial;
using namespace varnok::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kWord = "101100111000101011110001";

double Microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

struct Spread {
    double median, p95, worst;
};

Spread SpreadOf(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double share) {
        return samples[static_cast<std::size_t>(share * static_cast<double>(samples.size() - 1))];
    };
    return {at(0.5), at(0.95), samples.back()};
}

void LineOperationsPerWord() {
    RecordingPort recorder;
    SendControlWord(&recorder, kWord, std::chrono::microseconds::zero());
    std::printf("line operations per 24-bit word:            %zu\n", recorder.Recorded().size());
}

void SystemCallsPerWord(SerialPort& port) {
    constexpr int kWords = 100;
    const std::size_t before = IoctlCalls();
    for (int i = 0; i < kWords; ++i) {
        SendControlWord(&port, kWord);
    }
    const double perWord = static_cast<double>(IoctlCalls() - before) / kWords;
    std::printf("ioctl calls per word on a pty port:          %.2f\n", perWord);
}

// The calling thread's processor time, as the scheduler counts it.
double ThreadCpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

void TimePerWord(SerialPort& port, std::chrono::microseconds pause, const char* label) {
    constexpr int kWords = 200;
    std::vector<double> samples;
    samples.reserve(kWords);
    const double cpuBefore = ThreadCpuMicroseconds();
    for (int i = 0; i < kWords; ++i) {
        const auto start = Clock::now();
        SendControlWord(&port, kWord, pause);
        samples.push_back(Microseconds(Clock::now() - start));
    }
    const double cpuPerWord = (ThreadCpuMicroseconds() - cpuBefore) / kWords;
    const Spread s = SpreadOf(samples);
    std::printf("time per word, %-28s median %8.1f us, p95 %8.1f us, worst %8.1f us; processor "
                "time %7.1f us\n",
                label, s.median, s.p95, s.worst, cpuPerWord);
}

// The peer writes `head`, then after `gap` the rest of a 38-byte answer; the figure is from just
// before the last write to the return of the read.
void ReadReturnAfterLastByte(SerialPort& port, const PseudoTerminal& terminal, std::size_t head,
                             std::chrono::microseconds gap, const char* label) {
    constexpr int kReads = 200;
    const std::string answer = IfAnswer(14195000, '0');
    std::vector<double> samples;
    samples.reserve(kReads);
    for (int i = 0; i < kReads; ++i) {
        Clock::time_point lastWrite;
        char buffer[kCatAnswerLength];
        std::size_t received = 0;
        Clock::time_point returned;
        {
            const std::jthread peer([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (head > 0) {
                    terminal.Send(std::string_view(answer).substr(0, head));
                    std::this_thread::sleep_for(gap);
                }
                lastWrite = Clock::now();
                terminal.Send(std::string_view(answer).substr(head));
            });
            port.ReadFile(buffer, sizeof buffer, received);
            returned = Clock::now();
        }
        if (received != kCatAnswerLength) {
            std::printf("  (read %d got %zu bytes)\n", i, received);
            continue;
        }
        samples.push_back(Microseconds(returned - lastWrite));
    }
    if (samples.empty()) {
        return;
    }
    const Spread s = SpreadOf(samples);
    std::printf("read return after the 38th byte, %-12s median %8.1f us, p95 %8.1f us, worst "
                "%8.1f us\n",
                label, s.median, s.p95, s.worst);
}

} // namespace

int main() {
    PseudoTerminal terminal;
    if (!terminal.IsOpen()) {
        std::printf("no pseudo-terminal\n");
        return 1;
    }
    auto port = OpenCatPort(terminal.SlavePath());
    if (!port) {
        std::printf("could not open %s\n", terminal.SlavePath().c_str());
        return 1;
    }

    std::printf("line pause: %lld us (73 pauses a word: %lld us of pausing)\n",
                static_cast<long long>(kLinePause.count()),
                static_cast<long long>(73 * kLinePause.count()));
    LineOperationsPerWord();
    SystemCallsPerWord(*port);
    TimePerWord(*port, kLinePause, "with the line pause:");
    TimePerWord(*port, std::chrono::microseconds::zero(), "system calls alone:");
    ReadReturnAfterLastByte(*port, terminal, 0, std::chrono::microseconds::zero(), "(one write)");
    ReadReturnAfterLastByte(*port, terminal, 37, std::chrono::microseconds(2000), "(37 + 1)");
    return 0;
}
