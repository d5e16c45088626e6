// The adapter stand-in's timings and gate. The times are slept, as a thread waiting for a USB
// control transfer sleeps.
#include "adapter_port.h"

#include <cerrno>
#include <thread>

namespace varnok::testing {

using std::chrono::microseconds;
using std::chrono::milliseconds;

AdapterTiming AdapterTiming::OneMillisecond() {
    return {milliseconds(1), milliseconds(1), milliseconds(1), 0};
}

AdapterTiming AdapterTiming::Ch341() {
    return {milliseconds(1), milliseconds(2), milliseconds(2), 0};
}

AdapterTiming AdapterTiming::RefusesBreak() {
    return {milliseconds(1), milliseconds(1), milliseconds(1), ENOTTY};
}

AdapterTiming AdapterTiming::FakesBreak() {
    return {milliseconds(1), milliseconds(2), milliseconds(210), 0};
}

void AdapterGate::Hold() {
    const std::lock_guard lock(mutex_);
    held_ = true;
    onlyWordStarts_ = false;
}

void AdapterGate::HoldWordStarts() {
    const std::lock_guard lock(mutex_);
    held_ = true;
    onlyWordStarts_ = true;
}

void AdapterGate::Release() {
    {
        const std::lock_guard lock(mutex_);
        held_ = false;
    }
    released_.notify_all();
}

bool AdapterGate::SomeoneWaiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_ > 0;
}

void AdapterGate::Pass(bool wordStart) {
    std::unique_lock lock(mutex_);
    if (onlyWordStarts_ && !wordStart) {
        return;
    }
    ++waiting_;
    released_.wait(lock, [this] { return !held_; });
    --waiting_;
}

AdapterPort::AdapterPort(std::unique_ptr<serial::SerialPort> inner, AdapterTiming timing,
                         std::shared_ptr<AdapterGate> gate)
    : inner_(std::move(inner)), timing_(timing), gate_(std::move(gate)) {}

void AdapterPort::Take(microseconds span, bool wordStart) {
    if (gate_) {
        gate_->Pass(wordStart);
    }
    if (span > microseconds::zero()) {
        std::this_thread::sleep_for(span);
    }
}

bool AdapterPort::EscapeCommFunction(serial::LineFunction f) {
    Take(timing_.lineChange, f == serial::LineFunction::SETRTS);
    refused_ = false;
    return inner_->EscapeCommFunction(f);
}

bool AdapterPort::SetCommBreak() {
    Take(timing_.breakOn);
    refused_ = timing_.refuseBreak != 0;
    return !refused_ && inner_->SetCommBreak();
}

bool AdapterPort::ClearCommBreak() {
    Take(timing_.breakOff);
    refused_ = timing_.refuseBreak != 0;
    return !refused_ && inner_->ClearCommBreak();
}

} // namespace varnok::testing
