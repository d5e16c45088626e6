// What waking a sleeping thread costs on this machine, in the sleeping thread's processor time:
// the part of a poll tick that no code of the program's can make smaller. A tick wakes threads
// that have slept for most of the period: one by a timer (the period's end), the others by a
// thread that hands them something (the question, the answer, the word). Each row wakes a thread
// 50 times, every 100 ms as polling does, and divides the woken thread's processor time by the
// wakes; the thread does nothing else when it wakes.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPeriod = std::chrono::milliseconds(100);
constexpr int kWakes = 50;

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A thread waiting on a condition variable until the period's end, woken by the system's timer.
double TimedWait() {
    std::mutex mutex;
    std::condition_variable never;
    const auto start = Clock::now();
    const double before = ThreadCpuMs();
    for (int i = 1; i <= kWakes; ++i) {
        std::unique_lock lock(mutex);
        never.wait_until(lock, start + i * kPeriod, [] { return false; });
    }
    return (ThreadCpuMs() - before) / kWakes;
}

// A thread waiting on a condition variable, woken by another thread that wakes at the period's
// end (the woken thread's time only).
double WokenByThread() {
    std::mutex mutex;
    std::condition_variable changed;
    int handed = 0;
    const auto start = Clock::now();
    std::thread waker([&] {
        for (int i = 1; i <= kWakes; ++i) {
            std::this_thread::sleep_until(start + i * kPeriod);
            {
                const std::lock_guard lock(mutex);
                ++handed;
            }
            changed.notify_one();
        }
    });
    const double before = ThreadCpuMs();
    for (int taken = 0; taken < kWakes; ++taken) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return handed > taken; });
    }
    const double spent = ThreadCpuMs() - before;
    waker.join();
    return spent / kWakes;
}

// The toolkit's event loop woken by its own timer, as a window's poll timer wakes it.
double EventLoopTimer() {
    int ticks = 0;
    double before = 0;
    double spent = 0;
    QTimer timer;
    timer.setInterval(kPeriod);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (ticks == 0) {
            before = ThreadCpuMs();
        }
        if (++ticks > kWakes) {
            spent = ThreadCpuMs() - before;
            timer.stop();
            QCoreApplication::exit();
        }
    });
    timer.start();
    QCoreApplication::exec();
    return spent / kWakes;
}

// The toolkit's event loop woken by an event another thread posts, as an answer or an outcome
// wakes the window.
class Counter final : public QObject {
public:
    static const QEvent::Type kPosted;
    int count = 0;
    double before = 0;
    double spent = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() != kPosted) {
            return QObject::event(event);
        }
        if (count == 0) {
            before = ThreadCpuMs();
        }
        if (++count > kWakes) {
            spent = ThreadCpuMs() - before;
            QCoreApplication::exit();
        }
        return true;
    }
};

const QEvent::Type Counter::kPosted = static_cast<QEvent::Type>(QEvent::registerEventType());

double EventLoopPosted() {
    Counter counter;
    const auto start = Clock::now();
    std::thread poster([&] {
        for (int i = 1; i <= kWakes + 1; ++i) {
            std::this_thread::sleep_until(start + i * kPeriod);
            QCoreApplication::postEvent(&counter, new QEvent(Counter::kPosted));
        }
    });
    QCoreApplication::exec();
    poster.join();
    return counter.spent / kWakes;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("processor time of the woken thread per wake, %d wakes %lld ms apart:\n", kWakes,
                static_cast<long long>(kPeriod.count()));
    std::printf("a thread's timed wait, woken by the timer:      %.4f ms\n", TimedWait());
    std::printf("a thread's wait, woken by another thread:       %.4f ms\n", WokenByThread());
    std::printf("the event loop, woken by its timer:             %.4f ms\n", EventLoopTimer());
    std::printf("the event loop, woken by an event posted to it: %.4f ms\n", EventLoopPosted());
    return 0;
}
