// The device thread: a job slot, a queue of outcomes for the window's thread, and an ending that
// never waits longer than its limit for a device that does not return.
#include "app/links/device_thread.h"

#include <QCoreApplication>

#include <utility>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace varnok {

struct DeviceThread::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    Job job;                  // handed over, not yet taken by the thread
    bool outstanding = false; // from Run until its outcome is handled, or can no longer be
    bool leaving = false;
    bool ended = false;
    std::chrono::steady_clock::time_point leaveBy{};
    // The window waits for the outstanding job's outcome, routine or not.
    bool followed = false;
    std::deque<Outcome> outcomes;
    // An event is on its way to the receiver for the outcomes queued.
    bool posted = false;
    // Where outcomes go; null once the owner is gone. Posting happens under the mutex, so the
    // owner cannot be destroyed halfway through a post.
    QObject* receiver = nullptr;
};

const QEvent::Type DeviceThread::Receiver::kOutcomes =
    static_cast<QEvent::Type>(QEvent::registerEventType());

bool DeviceThread::Receiver::event(QEvent* event) {
    if (event->type() != kOutcomes) {
        return QObject::event(event);
    }
    owner_.DeliverOne();
    return true;
}

DeviceThread::HandSteps* DeviceThread::handSteps_ = nullptr;

DeviceThread::HandSteps::HandSteps() {
    handSteps_ = this;
}

DeviceThread::HandSteps::~HandSteps() {
    for (auto& [name, thread] : threads_) {
        thread->steps_ = nullptr;
    }
    handSteps_ = nullptr;
}

DeviceThread* DeviceThread::HandSteps::Thread(std::string_view name) const {
    const auto found = threads_.find(name);
    return found == threads_.end() ? nullptr : found->second;
}

DeviceThread::DeviceThread(const char* name)
    : shared_(std::make_shared<Shared>()), receiver_(std::make_unique<Receiver>(*this)),
      name_(name) {
    shared_->receiver = receiver_.get();
    if (handSteps_ != nullptr) {
        stepped_ = true;
        steps_ = handSteps_;
        steps_->threads_[name_] = this;
        return;
    }
    thread_ = std::thread([shared = shared_] { Loop(shared); });
#if defined(__linux__)
    // The system keeps at most 15 characters of a thread's name.
    ::pthread_setname_np(thread_.native_handle(), std::string(name).substr(0, 15).c_str());
#else
    (void)name;
#endif
}

DeviceThread::~DeviceThread() {
    if (stepped_) {
        if (steps_ != nullptr && steps_->Thread(name_) == this) {
            steps_->threads_.erase(name_);
        }
        return;
    }
    Leave();
    bool ended = false;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->receiver = nullptr;
        ended =
            shared_->changed.wait_until(lock, shared_->leaveBy, [this] { return shared_->ended; });
    }
    if (ended) {
        thread_.join();
    } else {
        // Stuck in a device call: the thread holds its own share of what it needs, and ends
        // when the call returns (or with the process).
        thread_.detach();
    }
}

bool DeviceThread::Run(Job job) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->leaving) {
            return false;
        }
        if (shared_->outstanding) {
            qCritical("%s: a job was handed over while another is outstanding; refused",
                      name_.c_str());
            return false;
        }
        shared_->outstanding = true;
        shared_->followed = false;
        shared_->job = std::move(job);
    }
    // Woken after the lock is let go, so that the thread does not wake only to wait for it.
    shared_->changed.notify_one();
    return true;
}

bool DeviceThread::Busy() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->outstanding;
}

bool DeviceThread::Follow() {
    std::lock_guard lock(shared_->mutex);
    shared_->followed = shared_->outstanding;
    return shared_->outstanding;
}

void DeviceThread::Leave(Job last) {
    // What the dropped job and outcomes hold goes after the lock is let go.
    Job unbegun;
    std::deque<Outcome> unheard;
    std::lock_guard lock(shared_->mutex);
    if (shared_->leaving) {
        return;
    }
    shared_->leaving = true;
    shared_->leaveBy = std::chrono::steady_clock::now() + kLeaveLimit;
    // A job not yet begun never begins; the last one takes its place.
    if (shared_->job) {
        unbegun = std::move(shared_->job);
        shared_->job = nullptr;
        shared_->outstanding = false;
    }
    shared_->job = std::move(last);
    // An outcome not yet handled is never handled, nor is the outcome of the job still running:
    // whatever they would open, send or say comes after the end.
    unheard.swap(shared_->outcomes);
    // With no thread of its own there is nothing to wait for (a last job waits for EndJob).
    shared_->ended = stepped_;
    shared_->changed.notify_all();
}

bool DeviceThread::WaitLeft() {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_until(lock, shared_->leaveBy, [this] { return shared_->ended; });
}

bool DeviceThread::WaitLeftFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, limit, [this] { return shared_->ended; });
}

void DeviceThread::Loop(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(shared->mutex);
            shared->changed.wait(lock, [&] { return shared->leaving || shared->job; });
            if (!shared->job) {
                shared->ended = true;
                shared->changed.notify_all();
                return;
            }
            job = std::move(shared->job);
            shared->job = nullptr;
        }
        Outcome outcome = job();
        // What the job held (a port, a connection) goes before its outcome is posted, so that an
        // opening that waits for the outcome finds the device let go of.
        job = nullptr;
        Returned(*shared, std::move(outcome), true);
    }
}

void DeviceThread::Returned(Shared& shared, Outcome outcome, bool post) {
    // A routine outcome no one follows goes here, after the lock is let go.
    Outcome unheard;
    std::lock_guard lock(shared.mutex);
    if (shared.leaving) {
        unheard = std::move(outcome);
        return;
    }
    if (outcome.Routine && !shared.followed) {
        // Handling it would change nothing: the job ends here, and the window sleeps on.
        shared.outstanding = false;
        unheard = std::move(outcome);
        return;
    }
    if (shared.receiver != nullptr) {
        shared.outcomes.push_back(std::move(outcome));
        // One event wakes the window for the whole queue; the next is posted once it is empty.
        if (post && !shared.posted) {
            shared.posted = true;
            QCoreApplication::postEvent(shared.receiver, new QEvent(Receiver::kOutcomes));
        }
    }
    // Nothing waits for a job to return: the outcome is the news.
}

bool DeviceThread::JobWaiting() const {
    std::lock_guard lock(shared_->mutex);
    return stepped_ && static_cast<bool>(shared_->job);
}

void DeviceThread::EndJob() {
    Job job;
    {
        std::lock_guard lock(shared_->mutex);
        if (!stepped_ || !shared_->job) {
            return;
        }
        job = std::move(shared_->job);
        shared_->job = nullptr;
    }
    Outcome outcome = job();
    job = nullptr;
    Returned(*shared_, std::move(outcome), false);
}

bool DeviceThread::HandOver() {
    {
        std::lock_guard lock(shared_->mutex);
        if (!stepped_ || shared_->outcomes.empty()) {
            return false;
        }
    }
    DeliverOne();
    return true;
}

void DeviceThread::DeliverOne() {
    Outcome outcome;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->outcomes.empty()) {
            return;
        }
        outcome = std::move(shared_->outcomes.front());
        shared_->outcomes.pop_front();
        // Handled from here on: the outcome may hand over the next job, whose outcome, and any
        // left in the queue, need an event of their own.
        shared_->outstanding = false;
        shared_->followed = false;
        shared_->posted = !shared_->outcomes.empty() && !stepped_;
        if (shared_->posted) {
            QCoreApplication::postEvent(receiver_.get(), new QEvent(Receiver::kOutcomes));
        }
    }
    if (outcome.Handle) {
        outcome.Handle();
    }
}

} // namespace varnok
