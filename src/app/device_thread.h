// A thread of its own for one link's device: it runs the calls that may wait on the device (a
// word on an adapter's modem lines, a conversation with a radio), one job at a time, and hands
// each job's outcome back to the window's thread through the event loop. What to run, and what an
// outcome means, are the link's; the window's thread never waits here but for a job in flight.
#pragma once

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace varnok {

class DeviceThread {
public:
    // A job runs on the device thread and returns what is to be done with its outcome on the
    // window's thread.
    using Outcome = std::function<void()>;
    using Job = std::function<Outcome()>;

    // `name` names the thread for debuggers and the system's process lists.
    explicit DeviceThread(const char* name);
    DeviceThread(const DeviceThread&) = delete;
    DeviceThread& operator=(const DeviceThread&) = delete;
    // Asks the thread to end and waits for it up to `limit` (see Leave); a job stuck in a device
    // call beyond that is left to end on its own: its outcome is dropped, and what it holds (it
    // should hold its device by a shared pointer) goes when it returns.
    ~DeviceThread();

    // Starts `job`. Only while idle: one job at a time is the link's rule, so that no backlog of
    // device calls can build up behind a slow device.
    void Run(Job job);
    // A job is running on the thread (its outcome may still be on its way).
    bool Busy() const;
    // Waits until the job in flight has returned, at most `limit`; true when the thread is idle.
    // The job's outcome still arrives through the event loop, after this.
    bool WaitIdle(std::chrono::milliseconds limit);
    // Takes now, in order, the outcomes that have come back and are still on their way through
    // the event loop.
    void DeliverWaiting();
    // Asks the thread to end once its job returns, without waiting; the destructor waits.
    void Leave();
    // After Leave: waits for the thread to end, until Leave's limit has passed; true when it ended.
    bool WaitLeft();

    // The longest the destructor waits for a job in flight.
    static constexpr std::chrono::milliseconds kLeaveLimit{900};

private:
    struct Shared;
    static void Loop(const std::shared_ptr<Shared>& shared);
    void DeliverOne();

    std::shared_ptr<Shared> shared_;
    // Lives on the window's thread and receives the outcomes; gone with this object, so that an
    // outcome posted late is dropped by the event loop.
    std::unique_ptr<QObject> receiver_;
    std::thread thread_;
};

} // namespace varnok
