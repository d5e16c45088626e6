// A simulated day of SDR-1000 polling: the window's own tick handler, from the CAT query through
// the frequency plan to the word on the synthesizer port and the log lines, run back to back
// against the in-process radio of the test support and a word-counting synthesizer port. Prints
// resident memory at the start, every simulated hour and at the end, the tick rate, and the ticks
// that went wrong, each by how: no answer in time, an error raised (its box is read and closed),
// no word, or a word other than the one the frequency plan gives for what the radio reported.
#include "app/window/main_window.h"
#include "cat_answer.h"
#include "quiet_port.h"
#include "radio_peer.h"
#include "serial/serial_port.h"
#include "tick.h"
#include "tuning/frequency_plan.h"
#include "window_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QStringEncoder>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

using namespace varnok;
using Clock = std::chrono::steady_clock;

namespace {

constexpr long long kTicksPerHour = 36'000; // at one poll every 100 ms
constexpr long long kTicksPerDay = 24 * kTicksPerHour;
// The radio stays five minutes in a band, then moves on to the next of the three.
constexpr long long kQueriesPerBandVisit = 3'000;
// Transmit and receive alternate every five seconds.
constexpr long long kQueriesPerTxToggle = 50;
// Odd and prime, so the tuning walks every step of a band rather than a few of them.
constexpr long long kTuningStrideHz = 997;
constexpr std::array<std::int32_t, 3> kBands = {3, 7, 14};

// The run's setup: SDR-1000 mode on the default ports, quartz "8867"; the expected words are
// planned for that quartz.
constexpr std::string_view kQuartz = "8867";

// What the radio reports to the given query: the tuning walks through the three bands and the
// transmit flag toggles.
struct RadioState {
    std::int32_t hz;
    char txFlag;
};

RadioState StateAt(long long query) {
    const auto visit = static_cast<std::size_t>(query / kQueriesPerBandVisit);
    const std::int32_t band = kBands[visit % kBands.size()];
    const auto& edges = StepEdges(band);
    const long long span = edges.back() - edges.front() + 1;
    return {static_cast<std::int32_t>(edges.front() + (query * kTuningStrideHz) % span),
            (query / kQueriesPerTxToggle) % 2 == 0 ? '0' : '1'};
}

// The synthesizer board: latches one bit per break pulse inside an RTS frame and keeps the last
// word, so each tick's word can be held against the one the window meant to send.
class WordCountingSynthesizer final : public testing::QuietPort {
public:
    bool EscapeCommFunction(serial::LineFunction f) override {
        switch (f) {
        case serial::LineFunction::SETRTS:
            framing_ = true;
            bits_.clear();
            break;
        case serial::LineFunction::CLRRTS:
            if (framing_) {
                lastWord_ = bits_;
                ++words_;
            }
            framing_ = false;
            break;
        case serial::LineFunction::SETDTR:
            dtr_ = true;
            break;
        case serial::LineFunction::CLRDTR:
            dtr_ = false;
            break;
        }
        return true;
    }
    bool SetCommBreak() override {
        if (framing_) {
            bits_.push_back(dtr_ ? '1' : '0');
        }
        return true;
    }
    long long Words() const { return words_; }
    const std::string& LastWord() const { return lastWord_; }

private:
    bool framing_ = false;
    bool dtr_ = false;
    std::string bits_;
    std::string lastWord_;
    long long words_ = 0;
};

enum class TickOutcome { Latched, NoWord, WrongWord, Unanswered, Raised };

// One tick of the poll, judged by its own word: the tick must latch exactly one word on the board,
// and it must be the one the frequency plan gives for what the radio reported, not merely the one
// the window meant. What a tick is lives here alone: a poll whose answer and word come later
// changes this and nothing else.
TickOutcome RunTick(TForm1& form, const WordCountingSynthesizer& synthesizer,
                    const testing::BoxWatcher& boxes, const std::string& plannedWord) {
    const long long wordsBefore = synthesizer.Words();
    const std::size_t boxesBefore = boxes.boxes.size();
    // The question and the word run on the links' threads; the tick ends when the answer is
    // handled and its word is out.
    if (!varnok::testing::RunTick(form)) {
        return TickOutcome::Unanswered;
    }
    // The posted work of a tick (repaints, the logs' layout) runs before the next one, as in the
    // program's event loop.
    QApplication::processEvents();
    // An error escaping the tick's handler opens a box, which the watcher closes.
    if (boxes.boxes.size() != boxesBefore) {
        return TickOutcome::Raised;
    }
    if (synthesizer.Words() != wordsBefore + 1) {
        return TickOutcome::NoWord;
    }
    return synthesizer.LastWord() == plannedWord ? TickOutcome::Latched : TickOutcome::WrongWord;
}

double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

long long TickCount(int argc, char** argv) {
    if (argc < 2) {
        return kTicksPerDay;
    }
    char* end = nullptr;
    const long long ticks = std::strtoll(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || ticks < 1) {
        std::fprintf(stderr, "usage: %s [ticks, default %lld]\n", argv[0], kTicksPerDay);
        std::exit(2);
    }
    return ticks;
}

} // namespace

int main(int argc, char** argv) {
    const long long ticks = TickCount(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(style);
    }

    QTemporaryDir settingsFolder;
    {
        QFile settings(settingsFolder.filePath(QStringLiteral("soak.INI")));
        QStringEncoder cp1251("windows-1251");
        const QByteArray text =
            cp1251.encode(QStringLiteral("[setting]\r\nРежим=0\r\nКварц=0\r\n"));
        if (!settings.open(QIODevice::WriteOnly) || settings.write(text) != text.size()) {
            std::fprintf(stderr, "cannot write the settings file\n");
            return 1;
        }
    }
    testing::InProcessRadio* radio = nullptr;
    WordCountingSynthesizer* synthesizer = nullptr;
    auto form = std::make_unique<TForm1>(settingsFolder.filePath(QStringLiteral("soak.INI")));
    // The settings leave the synthesizer on the first item of the port list and the radio on the
    // second, the default ports. Called on the links' threads, which read no widget.
    form->SetPortOpener([&](std::string_view name) {
        serial::OpenResult result;
        if (name == "COM2") {
            auto port = std::make_unique<testing::InProcessRadio>();
            radio = port.get();
            result.port = std::move(port);
        } else {
            auto port = std::make_unique<WordCountingSynthesizer>();
            synthesizer = port.get();
            result.port = std::move(port);
        }
        return result;
    });
    form->SetLinePause(std::chrono::microseconds::zero());
    form->show();
    // The start-up (settings, port openings) runs once the window is on the screen.
    const Clock::time_point startUpDeadline = Clock::now() + std::chrono::seconds(10);
    while ((!form->IsStartedUp() || form->ArePortsOpening()) && Clock::now() < startUpDeadline) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (radio == nullptr || synthesizer == nullptr) {
        std::fprintf(stderr, "the window did not open both ports in SDR-1000 mode\n");
        return 1;
    }
    if (form->EdQuartz->currentText() != QString::fromLatin1(kQuartz.data(), kQuartz.size())) {
        std::fprintf(stderr, "the settings file did not set the quartz\n");
        return 1;
    }

    std::printf("soak: %lld ticks (%.2f simulated hours of 100 ms polls), line pause 0\n", ticks,
                static_cast<double>(ticks) / kTicksPerHour);
    std::printf("%-6s %9s %9s %12s\n", "hour", "ticks", "RSS MiB", "ticks/s");
    const double startMiB = ResidentMiB();
    std::printf("%-6s %9d %9.1f\n", "start", 0, startMiB);
    std::fflush(stdout);

    // Reads and closes every box the window opens, so that a tick that raised is counted as such
    // and the run goes on.
    const testing::BoxWatcher boxes;
    long long missedWords = 0, wrongWords = 0, unanswered = 0, raised = 0;
    double firstHourMiB = startMiB;
    const Clock::time_point start = Clock::now();
    Clock::time_point hourStart = start;
    for (long long tick = 1; tick <= ticks; ++tick) {
        const RadioState state = StateAt(radio->Queries());
        radio->SetRecord(testing::IfAnswer(static_cast<std::uint64_t>(state.hz), state.txFlag));
        const std::string planned =
            ComputeFrequencyPlan(kQuartz, state.hz, std::string(1, state.txFlag), ".").ControlWord;
        const TickOutcome outcome = RunTick(*form, *synthesizer, boxes, planned);
        if (outcome != TickOutcome::Latched && missedWords + wrongWords + unanswered + raised < 5) {
            const std::string what = outcome == TickOutcome::Unanswered ? "no answer in time"
                                     : outcome == TickOutcome::Raised
                                         ? "raised: " + boxes.boxes.back().text.toStdString()
                                     : outcome == TickOutcome::NoWord ? "no word"
                                                                      : "a word not as planned";
            std::printf("tick %lld at %d Hz, flag %c: %s\n", tick, state.hz, state.txFlag,
                        what.c_str());
        }
        missedWords += outcome == TickOutcome::NoWord ? 1 : 0;
        wrongWords += outcome == TickOutcome::WrongWord ? 1 : 0;
        unanswered += outcome == TickOutcome::Unanswered ? 1 : 0;
        raised += outcome == TickOutcome::Raised ? 1 : 0;
        if (tick % kTicksPerHour == 0) {
            const Clock::time_point now = Clock::now();
            const double mib = ResidentMiB();
            if (tick == kTicksPerHour) {
                firstHourMiB = mib;
            }
            std::printf("%-6lld %9lld %9.1f %12.0f\n", tick / kTicksPerHour, tick, mib,
                        kTicksPerHour / Seconds(now - hourStart));
            std::fflush(stdout);
            hourStart = now;
        }
    }
    const double elapsed = Seconds(Clock::now() - start);
    const double endMiB = ResidentMiB();
    std::printf("%-6s %9lld %9.1f\n", "end", ticks, endMiB);

    std::printf("duration:                 %.1f s\n", elapsed);
    std::printf("ticks per second:         %.0f (%.1f us a tick)\n",
                static_cast<double>(ticks) / elapsed, elapsed * 1e6 / static_cast<double>(ticks));
    std::printf("RSS growth:               %+.1f MiB from start, %+.1f MiB after the first hour\n",
                endMiB - startMiB, endMiB - firstHourMiB);
    std::printf("queries answered:         %lld\n", radio->Queries());
    std::printf("words latched:            %lld\n", synthesizer->Words());
    std::printf("no answer within 5 s:     %lld ticks\n", unanswered);
    std::printf("an error raised:          %lld ticks (each opened an error box)\n", raised);
    std::printf("answered, no word:        %lld ticks\n", missedWords);
    std::printf(
        "words not as planned:     %lld (the frequency plan's word for the radio's report)\n",
        wrongWords);
    // The adjustment panel, opened, shows the lines its logs kept.
    form->AdjustPanel->show();
    QApplication::processEvents();
    std::printf("log lines kept:           %d / %d / %d\n", form->MemoKd->document()->blockCount(),
                form->MemoBit->document()->blockCount(),
                form->MemoAdjust->document()->blockCount());
    return missedWords == 0 && wrongWords == 0 && unanswered == 0 && raised == 0 ? 0 : 1;
}
