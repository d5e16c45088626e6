// A thread of its own for one link's device: it runs the calls that may wait on the device (a
// word on an adapter's modem lines, a conversation with a radio), one job at a time, and hands
// each job's outcome back to the window's thread through the event loop. What to run, and what an
// outcome means, are the link's; the window's thread never waits here while the program runs.
// Steady polling hands a job over every tick, so a hand-over costs one wake each way at most: the
// thread is woken only by a job, the window only when its queue of outcomes goes non-empty, and
// not at all by a routine outcome no one follows.
#pragma once

#include <QEvent>
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

namespace varnok {

class DeviceThread {
public:
    // A job runs on the device thread and returns what is to be done with its outcome on the
    // window's thread.
    struct Outcome {
        Outcome() = default;
        template <typename F, typename = std::enable_if_t<std::is_invocable_v<F&>>>
        Outcome(F handle) : Handle(std::move(handle)) {} // NOLINT: any handler is an outcome
        std::function<void()> Handle;
        // The outcome changes nothing unless the window follows the job (see Follow): a word
        // that went out whole with nothing waiting behind it. It then ends the job where it
        // returns, without waking the window.
        bool Routine = false;
    };
    using Job = std::function<Outcome()>;
    // An outcome that is handled only when the window follows its job.
    template <typename F> static Outcome Routine(F handle) {
        Outcome outcome(std::move(handle));
        outcome.Routine = true;
        return outcome;
    }

    // `name` names the thread for debuggers and the system's process lists.
    explicit DeviceThread(const char* name);
    DeviceThread(const DeviceThread&) = delete;
    DeviceThread& operator=(const DeviceThread&) = delete;
    // Asks the thread to end and waits for it up to `limit` (see Leave); a job stuck in a device
    // call beyond that is left to end on its own: its outcome is dropped, and what it holds (it
    // should hold its device by a shared pointer) goes when it returns.
    ~DeviceThread();

    // Starts `job`. One job at a time, so that no backlog of device calls can build up behind a
    // slow device: refused (false, and logged, as a fault of the caller's) while a job is
    // outstanding; refused quietly once the thread is leaving.
    bool Run(Job job);
    // A job is outstanding: from Run until its outcome is being handled on the window's thread
    // (the outcome may start the next job), so that an event the window handles between a job's
    // end and its outcome never finds the thread idle; or until the job returns, for a routine
    // outcome the window does not follow.
    bool Busy() const;
    // Busy, and if so the window waits for the job's outcome (a word waiting behind it, an
    // opening): the outcome is then handled on the window's thread even when routine. One step, so
    // that a routine outcome cannot end the job between the look and the wish.
    bool Follow();
    // Asks the thread to end once its job returns, without waiting; the destructor waits. From
    // then on no outcome is handled: those not yet handled, and the running job's, are dropped.
    // A `last` job runs after the job still running, in place of one not yet begun, and before
    // the thread ends (its outcome is dropped too): what must reach a device before the end.
    void Leave(Job last = {});
    // After Leave: waits for the thread to end, until Leave's limit has passed; true when it ended.
    bool WaitLeft();
    // After Leave: waits for the thread to end, at most `limit` more; true when it ended.
    bool WaitLeftFor(std::chrono::milliseconds limit);

    // The longest the destructor waits for a job in flight.
    static constexpr std::chrono::milliseconds kLeaveLimit{900};

    // Tests step the links' threads by hand: while a HandSteps lives, a DeviceThread made runs no
    // thread of its own. Its job waits until the test ends it, and its outcome until the test hands
    // it over, so that the test can put the window's own events between them in any order.
    class HandSteps {
    public:
        HandSteps();
        ~HandSteps();
        HandSteps(const HandSteps&) = delete;
        HandSteps& operator=(const HandSteps&) = delete;
        // The thread made last under `name` while this lives; null when there is none.
        DeviceThread* Thread(std::string_view name) const;

    private:
        friend class DeviceThread;
        std::map<std::string, DeviceThread*, std::less<>> threads_;
    };
    // Stepped by hand: whether a job has been handed over and not yet run.
    bool JobWaiting() const;
    // Stepped by hand: runs the job handed over, here and now, and keeps its outcome (a routine
    // one no one follows ends the job here, as on the thread).
    void EndJob();
    // Stepped by hand: handles the oldest outcome kept, as the event loop would; false when none.
    bool HandOver();

private:
    struct Shared;
    static void Loop(const std::shared_ptr<Shared>& shared);
    // The job has returned: its outcome is kept for the window's thread, posted there unless the
    // thread is stepped by hand.
    static void Returned(Shared& shared, Outcome outcome, bool post);
    void DeliverOne();

    // Lives on the window's thread and receives the outcomes, one event for every time the queue
    // of outcomes goes non-empty; gone with this object, so that an event posted late is dropped
    // by the event loop.
    class Receiver final : public QObject {
    public:
        explicit Receiver(DeviceThread& owner) : owner_(owner) {}
        static const QEvent::Type kOutcomes;

    protected:
        bool event(QEvent* event) override;

    private:
        DeviceThread& owner_;
    };

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Receiver> receiver_;
    std::thread thread_;
    std::string name_;
    // Stepped by hand (see HandSteps), and where the thread is listed while that lives.
    bool stepped_ = false;
    HandSteps* steps_ = nullptr;
    static HandSteps* handSteps_;
};

} // namespace varnok
