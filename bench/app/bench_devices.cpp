// The shown window polling and tuning through the devices users have: a UART, a USB adapter whose
// every line change takes a millisecond, a CH341 (two transfers per break edge), and a rigctl
// server answering each command in 40 ms. For each it prints how long the window's event loop
// takes to answer (an event posted every 5 ms from another thread, timed to its delivery inside
// the program's own loop), polls and words a second, and the time from an answer's arrival to the
// first line change of its word. Prints figures; it passes or fails nothing.
#include "app/main_window.h"
#include "cat/cat_source.h"
#include "cat_answer.h"
#include "radio_peer.h"
#include "tcp_radio.h"
#include "window_fixture.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace varnok;
using namespace varnok::testing;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto kRun = 8s;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Spread {
    double median = 0, p95 = 0, max = 0;
};

Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values[values.size() * 95 / 100], values.back()};
}

// Notes when each conversation with the radio came to its end, on the CAT link's thread.
class TimedSource final : public cat::CatSource {
public:
    TimedSource(std::unique_ptr<cat::CatSource> inner, std::shared_ptr<std::mutex> mutex,
                std::shared_ptr<std::vector<Clock::time_point>> answers)
        : inner_(std::move(inner)), mutex_(std::move(mutex)), answers_(std::move(answers)) {}
    cat::CatStatus QueryStatus() override {
        cat::CatStatus status = inner_->QueryStatus();
        const std::lock_guard lock(*mutex_);
        answers_->push_back(Clock::now());
        return status;
    }
    bool StillConnected() override { return inner_->StillConnected(); }

private:
    std::unique_ptr<cat::CatSource> inner_;
    std::shared_ptr<std::mutex> mutex_;
    std::shared_ptr<std::vector<Clock::time_point>> answers_;
};

// Posts an event to the window's thread every 5 ms and times its delivery.
class LoopProbe {
public:
    explicit LoopProbe(QObject* context) : context_(context) {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                const Clock::time_point sent = Clock::now();
                QMetaObject::invokeMethod(
                    context_, [this, sent] { delays_.push_back(Ms(Clock::now() - sent)); },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    ~LoopProbe() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Read on the window's thread, where they are written.
    const std::vector<double>& Delays() const { return delays_; }

private:
    QObject* context_;
    std::atomic<bool> stop_{false};
    std::vector<double> delays_;
    std::thread thread_;
};

struct Case {
    const char* label;
    AdapterTiming adapter;
    bool server;
};

void Run(const Case& c) {
    PortBench ports;
    ports.synthesizerAdapter = c.adapter;
    RadioPeer radio(ports.cat);
    radio.SetRecord(IfAnswer(7'050'000, '0'));
    RigctlScript script;
    script.SetFrequencyLine("7050000");
    script.SetShape(LateAnswer(40ms));
    TcpRadioServer server([&script](std::string_view bytes) { return script.Hear(bytes); });
    const serial::PortNameMap map{{"COM6", server.Address("rigctl://")}};

    SettingsFolder folder;
    folder.Write(QStringLiteral("[setting]\r\nРежим=0\r\nComSynt=0\r\nComSDR=%1\r\nКварц=0\r\n")
                     .arg(c.server ? 5 : 1));
    TForm1 form(folder.Path());
    form.SetPortOpener(ports.Opener());
    auto mutex = std::make_shared<std::mutex>();
    auto answers = std::make_shared<std::vector<Clock::time_point>>();
    form.SetCatOpener([&ports, &map, mutex, answers](std::string_view name) {
        cat::CatOpenResult opened = cat::OpenCatSource(name, map, ports.Opener());
        if (opened.Source) {
            opened.Source = std::make_unique<TimedSource>(std::move(opened.Source), mutex, answers);
        }
        return opened;
    });
    if (!ShowAndStartUp(form) || !form.IsCatPortOpen() || !form.IsSynthesizerPortOpen()) {
        std::printf("%-22s not measured: the window did not start with both ports open\n", c.label);
        return;
    }

    const long long queriesBefore = c.server ? script.Queries() : radio.Queries();
    form.StartClick();
    const Clock::time_point start = Clock::now();
    LoopProbe probe(&form);
    QEventLoop loop;
    QTimer::singleShot(kRun, &loop, &QEventLoop::quit);
    loop.exec();
    probe.Stop();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    form.StopTextClick();
    const long long polls = (c.server ? script.Queries() : radio.Queries()) - queriesBefore;
    const std::vector<RecordedLineOperation> lines = ports.recorders.at("COM1")->Recorded();

    // Each word begins with RTS rising; its answer is the last one in before that.
    std::vector<double> answerToWord;
    std::vector<double> wordLength;
    long long words = 0;
    {
        const std::lock_guard lock(*mutex);
        Clock::time_point wordStart{};
        for (const RecordedLineOperation& entry : lines) {
            if (entry.at < start) {
                continue;
            }
            if (entry.operation == LineOperation::CLRRTS && wordStart != Clock::time_point{}) {
                wordLength.push_back(Ms(entry.at - wordStart));
                wordStart = {};
            }
            if (entry.operation != LineOperation::SETRTS) {
                continue;
            }
            wordStart = entry.at;
            ++words;
            const auto answer = std::upper_bound(answers->begin(), answers->end(), entry.at);
            if (answer != answers->begin()) {
                answerToWord.push_back(Ms(entry.at - *(answer - 1)));
            }
        }
    }
    const Spread loopDelay = SpreadOf(probe.Delays());
    const Spread toWord = SpreadOf(answerToWord);
    const Spread length = SpreadOf(wordLength);
    std::printf("%-22s loop %5.1f / %5.1f / %6.1f ms  polls/s %5.2f  words/s %5.2f  "
                "word %6.1f ms  answer->word %5.2f / %5.2f ms\n",
                c.label, loopDelay.median, loopDelay.p95, loopDelay.max,
                static_cast<double>(polls) / seconds, static_cast<double>(words) / seconds,
                length.median, toWord.median, toWord.p95);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::printf("SDR-1000 polling for %lld s per row, the window shown (offscreen); loop = the\n"
                "window's event loop answering a posted event (median / p95 / max), word = RTS up\n"
                "to RTS down (median), answer->word = from a conversation's end to its word's\n"
                "first line change (median / p95)\n",
                static_cast<long long>(std::chrono::seconds(kRun).count()));
    const Case cases[] = {
        {"UART", AdapterTiming::Uart(), false},
        {"1 ms adapter (FTDI)", AdapterTiming::OneMillisecond(), false},
        {"CH341-like", AdapterTiming::Ch341(), false},
        {"rigctl, 40 ms/command", AdapterTiming::Uart(), true},
    };
    for (const Case& c : cases) {
        Run(c);
    }
    return 0;
}
