// Prints figures for the serial layer: what one control word costs in line operations, system
// calls and time, and how soon a read returns after the last byte of a CAT answer arrives. The
// word is sent on a pseudo-terminal unless a device is named: a pseudo-terminal has no modem
// lines, so its modem-line calls fail at once and its figures are of the calls and pauses alone;
// a real adapter's are measured by naming it. It judges nothing; the tests do that.
#include "cat/cat_poll.h"
#include "cat_answer.h"
#include "cat_port.h"
#include "ioctl_count.h"
#include "pseudo_terminal.h"
#include "recording_port.h"
#include "serial/control_word_tx.h"
#include "serial/port_profile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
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

// How the device answers each kind of line call a word makes, and how long one call takes: on a
// pseudo-terminal the modem-line calls fail at once, and the break calls do nothing.
void LineCalls(SerialPort& port, const char* where) {
    constexpr int kCalls = 200;
    struct Call {
        const char* name;
        std::function<bool()> make;
    };
    const Call calls[] = {
        {"SETRTS", [&] { return port.EscapeCommFunction(LineFunction::SETRTS); }},
        {"CLRRTS", [&] { return port.EscapeCommFunction(LineFunction::CLRRTS); }},
        {"SETDTR", [&] { return port.EscapeCommFunction(LineFunction::SETDTR); }},
        {"CLRDTR", [&] { return port.EscapeCommFunction(LineFunction::CLRDTR); }},
        {"SetCommBreak", [&] { return port.SetCommBreak(); }},
        {"ClearCommBreak", [&] { return port.ClearCommBreak(); }},
    };
    std::printf("line calls on %s:\n", where);
    for (const Call& call : calls) {
        std::vector<double> samples;
        // Every call is judged: the failures are counted by their system code.
        std::map<int, int> failures;
        for (int i = 0; i < kCalls; ++i) {
            const auto start = Clock::now();
            const bool succeeded = call.make();
            samples.push_back(Microseconds(Clock::now() - start));
            if (!succeeded) {
                ++failures[port.GetLastError()];
            }
        }
        std::string verdict;
        for (const auto& [error, count] : failures) {
            verdict += verdict.empty() ? "" : ", ";
            verdict += count == kCalls
                           ? std::string("fails")
                           : std::to_string(count) + " of " + std::to_string(kCalls) + " fail";
            verdict +=
                std::string(": ") + std::strerror(error) + " (" + std::to_string(error) + ")";
        }
        if (failures.empty()) {
            verdict = "succeeds";
        }
        std::printf("  %-15s %-48s median %6.1f us\n", call.name, verdict.c_str(),
                    SpreadOf(samples).median);
    }
}

void SystemCallsPerWord(SerialPort& port, const char* where) {
    constexpr int kWords = 100;
    const std::size_t before = IoctlCalls();
    for (int i = 0; i < kWords; ++i) {
        SendControlWord(&port, kWord);
    }
    const double perWord = static_cast<double>(IoctlCalls() - before) / kWords;
    std::printf("ioctl calls per word on %s: %.2f\n", where, perWord);
}

// The calling thread's processor time, as the scheduler counts it.
double ThreadCpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

void TimePerWord(SerialPort& port, std::chrono::microseconds pause, const char* where,
                 const char* label) {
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
    std::printf("time per word on %s, %-28s median %8.1f us, p95 %8.1f us, worst %8.1f us; "
                "processor time %7.1f us\n",
                where, label, s.median, s.p95, s.worst, cpuPerWord);
}

// The peer writes `head`, then after `gap` the rest of a 38-byte answer; the figure is from just
// before the last write to the return of the read. Only reads that brought the answer whole
// count: a read the gap cut short (the peer held up past the 4 ms limit between bytes) is counted
// apart, and its late tail is thrown away before the next read, so that it cannot make a later
// read look as if it returned before the last byte was written.
void ReadReturnAfterLastByte(SerialPort& port, const PseudoTerminal& terminal, std::size_t head,
                             std::chrono::microseconds gap, const char* label) {
    constexpr int kReads = 200;
    const std::string answer = IfAnswer(14195000, '0');
    std::vector<double> samples;
    samples.reserve(kReads);
    int cutShort = 0;
    for (int i = 0; i < kReads; ++i) {
        port.PurgeComm();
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
        if (std::string_view(buffer, received) != answer) {
            ++cutShort;
            continue;
        }
        samples.push_back(Microseconds(returned - lastWrite));
    }
    if (samples.empty()) {
        std::printf("read return after the 38th byte, %-12s no read brought the answer whole\n",
                    label);
        return;
    }
    const Spread s = SpreadOf(samples);
    std::printf("read return after the 38th byte, %-12s median %8.1f us, p95 %8.1f us, worst "
                "%8.1f us; %d of %d reads cut short, not counted\n",
                label, s.median, s.p95, s.worst, cutShort, kReads);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [serial device for the words, default a pseudo-terminal]\n",
                     argv[0]);
        return 2;
    }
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
    // The words go to the named device, set up as the synthesizer's port, or to the
    // pseudo-terminal.
    const std::string where = argc == 2 ? argv[1] : "a pseudo-terminal";
    std::unique_ptr<SerialPort> device;
    if (argc == 2) {
        OpenResult opened = OpenSerialPort(argv[1], {});
        LineSettings state;
        PortTimeouts timeouts;
        if (!opened.port ||
            !ConfigurePort(*opened.port, kSynthesizerPortProfile, state, timeouts).Succeeded) {
            std::printf("could not open and set up %s (error %d)\n", argv[1], opened.error);
            return 1;
        }
        device = std::move(opened.port);
    }
    SerialPort& wordPort = device ? *device : *port;

    std::printf("line pause: %lld us (73 pauses a word: %lld us of pausing)\n",
                static_cast<long long>(kLinePause.count()),
                static_cast<long long>(73 * kLinePause.count()));
    LineOperationsPerWord();
    LineCalls(wordPort, where.c_str());
    SystemCallsPerWord(wordPort, where.c_str());
    TimePerWord(wordPort, kLinePause, where.c_str(), "with the line pause:");
    TimePerWord(wordPort, std::chrono::microseconds::zero(), where.c_str(), "system calls alone:");
    ReadReturnAfterLastByte(*port, terminal, 0, std::chrono::microseconds::zero(), "(one write)");
    ReadReturnAfterLastByte(*port, terminal, 37, std::chrono::microseconds(2000), "(37 + 1)");
    return 0;
}
