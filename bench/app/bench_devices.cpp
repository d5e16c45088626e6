// The shown window polling and tuning through the devices users have: a UART, a USB adapter whose
// every line change takes a millisecond, a CH341 (two transfers per break edge), and a rigctl
// server answering each command in 40 ms. For each it prints how long the window's event loop
// takes to answer (an event posted every 5 ms from another thread, timed to its delivery inside
// the program's own loop), polls and words a second, and the time from an answer's arrival to the
// first line change of its word. Prints figures; it passes or fails nothing.
// Run with VARNOK_BENCH_QPA=xcb on an X display (Xvfb), it also pings the window as a window
// manager does (_NET_WM_PING, from a connection of its own) and times each answer.
#include "app/window/main_window.h"
#include "cat/cat_source.h"
#include "cat_answer.h"
#include "radio_peer.h"
#include "tcp_radio.h"
#include "window_fixture.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#if VARNOK_BENCH_PING
#include <poll.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#endif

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

#if VARNOK_BENCH_PING
// Pings the window every 20 ms as a window manager does, each ping with a number of its own in
// its time stamp, which the answer carries back: the answer goes to the root window, where this
// connection listens. A ping not answered within a second is counted as lost.
class PingProbe {
public:
    explicit PingProbe(xcb_window_t window) : window_(window) {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            return;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        protocols_ = Atom("WM_PROTOCOLS");
        ping_ = Atom("_NET_WM_PING");
        // A client answers to the root with one of these masks; both may be listened to by many.
        const std::uint32_t mask =
            XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
        thread_ = std::thread([this] { Run(); });
    }
    ~PingProbe() {
        Stop();
        xcb_disconnect(connection_);
    }
    PingProbe(const PingProbe&) = delete;
    PingProbe& operator=(const PingProbe&) = delete;
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Read once stopped.
    const std::vector<double>& Delays() const { return delays_; }
    int Lost() const { return lost_; }

private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        xcb_atom_t atom = XCB_ATOM_NONE;
        if (reply != nullptr) {
            atom = reply->atom;
        }
        std::free(reply);
        return atom;
    }

    void Run() {
        std::uint32_t number = 0;
        while (!stop_.load()) {
            ++number;
            xcb_client_message_event_t ping{};
            ping.response_type = XCB_CLIENT_MESSAGE;
            ping.format = 32;
            ping.window = window_;
            ping.type = protocols_;
            ping.data.data32[0] = ping_;
            ping.data.data32[1] = number;
            ping.data.data32[2] = window_;
            const Clock::time_point sent = Clock::now();
            xcb_send_event(connection_, 0, window_, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&ping));
            xcb_flush(connection_);
            switch (AnswerTo(number, sent + 1s)) {
            case Answer::Came:
                delays_.push_back(Ms(Clock::now() - sent));
                break;
            case Answer::Lost:
                ++lost_;
                break;
            case Answer::Stopped:
                // The window's loop has ended before the probe: no answer is owed.
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    enum class Answer { Came, Lost, Stopped };
    Answer AnswerTo(std::uint32_t number, Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            if (stop_.load()) {
                return Answer::Stopped;
            }
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                bool answer = false;
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                    answer = message->type == protocols_ && message->data.data32[0] == ping_ &&
                             message->data.data32[1] == number;
                }
                std::free(event);
                if (answer) {
                    return Answer::Came;
                }
            }
            pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // Short, so that a stop is seen.
            ::poll(&descriptor, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, 50)));
        }
        return Answer::Lost;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_;
    xcb_window_t root_ = 0;
    xcb_atom_t protocols_ = XCB_ATOM_NONE;
    xcb_atom_t ping_ = XCB_ATOM_NONE;
    std::atomic<bool> stop_{false};
    std::vector<double> delays_;
    int lost_ = 0;
    std::thread thread_;
};
#endif

bool pinging = false;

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
#if VARNOK_BENCH_PING
    std::unique_ptr<PingProbe> ping;
    if (pinging) {
        ping = std::make_unique<PingProbe>(static_cast<xcb_window_t>(form.winId()));
    }
#endif
    QEventLoop loop;
    QTimer::singleShot(kRun, &loop, &QEventLoop::quit);
    loop.exec();
    probe.Stop();
#if VARNOK_BENCH_PING
    if (ping) {
        ping->Stop();
    }
#endif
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
#if VARNOK_BENCH_PING
    if (ping) {
        const Spread answered = SpreadOf(ping->Delays());
        std::printf("%-22s ping %5.1f / %5.1f / %6.1f ms  (%zu pings answered, %d lost)\n", "",
                    answered.median, answered.p95, answered.max, ping->Delays().size(),
                    ping->Lost());
    }
#endif
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    const bool onX = qgetenv("VARNOK_BENCH_QPA") == "xcb";
    qputenv("QT_QPA_PLATFORM", onX ? "xcb" : "offscreen");
    QApplication application(argc, argv);
#if VARNOK_BENCH_PING
    pinging = onX;
#endif
    std::printf("SDR-1000 polling for %lld s per row, the window shown (%s); loop = the\n"
                "window's event loop answering a posted event (median / p95 / max), word = RTS up\n"
                "to RTS down (median), answer->word = from a conversation's end to its word's\n"
                "first line change (median / p95)%s\n",
                static_cast<long long>(std::chrono::seconds(kRun).count()), onX ? "X" : "offscreen",
                pinging ? "; ping = a window manager's ping (_NET_WM_PING) to its answer"
                : onX   ? "; no ping: built without xcb"
                        : "");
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
