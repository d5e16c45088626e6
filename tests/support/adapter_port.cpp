// The adapter stand-in's timings and gate. The times are slept, as a thread waiting for a USB
// control transfer sleeps.
#include "adapter_port.h"

#include <cerrno>
#include <thread>

namespace varnok::testing {

using std::chrono::microseconds;
using std::chrono::milliseconds;

AdapterTiming AdapterTiming::OneMillisecond() {
    return {milliseconds(1), milliseconds(1), milliseconds(1), 0, 0};
}

AdapterTiming AdapterTiming::Ch341() {
    return {milliseconds(1), milliseconds(2), milliseconds(2), 0, 0};
}

AdapterTiming AdapterTiming::RefusesBreak() {
    return {milliseconds(1), milliseconds(1), milliseconds(1), ENOTTY, 0};
}

AdapterTiming AdapterTiming::FakesBreak() {
    return {milliseconds(1), milliseconds(2), milliseconds(210), 0, 0};
}

void AdapterGate::Hold() {
    const std::lock_guard lock(mutex_);
    held_ = true;
    // Clearing this makes a Hold() after HoldWordStarts() stop every change again.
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
    // The lock is dropped first, so a woken thread need not block on the mutex still held here.
    released_.notify_all();
}

bool AdapterGate::SomeoneWaiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_ > 0;
}

// This wakes nobody: a change already held at the gate meets the error only after Release(), when
// Take() reads it.
void AdapterGate::Pull(int error) {
    const std::lock_guard lock(mutex_);
    pulled_ = error;
}

int AdapterGate::PulledError() const {
    const std::lock_guard lock(mutex_);
    return pulled_;
}

void AdapterGate::Pass(bool wordStart) {
    std::unique_lock lock(mutex_);
    // This is checked once, on entry, so a change already waiting under Hold() stays there if
    // HoldWordStarts() follows.
    if (onlyWordStarts_ && !wordStart) {
        return;
    }
    // The mutex is given up only inside the wait, so SomeoneWaiting() never counts a change that
    // passes straight through.
    ++waiting_;
    released_.wait(lock, [this] { return !held_; });
    --waiting_;
}

AdapterPort::AdapterPort(std::unique_ptr<serial::SerialPort> inner, AdapterTiming timing,
                         std::shared_ptr<AdapterGate> gate)
    : inner_(std::move(inner)), timing_(timing), gate_(std::move(gate)) {}

bool AdapterPort::Take(microseconds span, bool wordStart) {
    if (gate_) {
        gate_->Pass(wordStart);
        // Read after the gate, so a pull during the hold counts. A 0 clears an earlier refusal,
        // and GetLastError() then asks the inner port.
        refused_ = gate_->PulledError();
        if (refused_ != 0) {
            return false;
        }
    }
    if (span > microseconds::zero()) {
        std::this_thread::sleep_for(span);
    }
    return true;
}

bool AdapterPort::SetCommState(const serial::LineSettings& s) {
    // Line settings skip Take(), so neither the gate nor a pull affects them.
    refused_ = timing_.refuseLineSettings;
    return refused_ == 0 && inner_->SetCommState(s);
}

bool AdapterPort::EscapeCommFunction(serial::LineFunction f) {
    if (!Take(timing_.lineChange, f == serial::LineFunction::SETRTS)) {
        return false;
    }
    return inner_->EscapeCommFunction(f);
}

bool AdapterPort::SetCommBreak() {
    if (!Take(timing_.breakOn)) {
        return false;
    }
    // The refusal comes after the transfer's time: with RefusesBreak() the call sleeps 1 ms, then
    // fails with ENOTTY.
    refused_ = timing_.refuseBreak;
    return refused_ == 0 && inner_->SetCommBreak();
}

bool AdapterPort::ClearCommBreak() {
    if (!Take(timing_.breakOff)) {
        return false;
    }
    refused_ = timing_.refuseBreak;
    return refused_ == 0 && inner_->ClearCommBreak();
}

} // namespace varnok::testing
