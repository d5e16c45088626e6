// The radio's answers, and the two ways they reach the program: through a pseudo-terminal from a
// thread, or straight from a port object on a simulated clock.
#include "radio_peer.h"

#include "cat/cat_poll.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <optional>

#include <poll.h>

namespace varnok::testing {

void RadioScript::SetRecord(std::string record) {
    const std::lock_guard lock(mutex_);
    record_ = std::move(record);
}

void RadioScript::SetShape(AnswerShape shape) {
    const std::lock_guard lock(mutex_);
    shape_ = std::move(shape);
}

std::vector<PeerStep> RadioScript::Hear(std::string_view bytes) {
    const std::lock_guard lock(mutex_);
    heard_.append(bytes);
    std::vector<PeerStep> steps;
    for (std::size_t at; (at = heard_.find(cat::kCatQuery)) != std::string::npos;) {
        heard_.erase(0, at + cat::kCatQuery.size());
        ++queries_;
        queryTimes_.push_back(Clock::now());
        if (queryTimes_.size() > kQueryTimesKept) {
            queryTimes_.pop_front();
        }
        const std::vector<PeerStep> answer = Answer();
        steps.insert(steps.end(), answer.begin(), answer.end());
    }
    // Only the start of a query still to be completed is worth keeping.
    const std::size_t keep = cat::kCatQuery.size() - 1;
    if (heard_.size() > keep) {
        heard_.erase(0, heard_.size() - keep);
    }
    return steps;
}

AnswerShape SplitAnswer(std::size_t at, std::chrono::milliseconds gap) {
    AnswerShape shape;
    shape.splitAt = at;
    shape.gap = gap;
    return shape;
}

AnswerShape NoisyAnswer(std::string noise, std::size_t at) {
    AnswerShape shape;
    shape.noise = std::move(noise);
    shape.noiseAt = at;
    return shape;
}

AnswerShape LateAnswer(std::chrono::milliseconds delay) {
    AnswerShape shape;
    shape.delay = delay;
    return shape;
}

AnswerShape SilentAnswer() {
    AnswerShape shape;
    shape.silent = true;
    return shape;
}

std::vector<PeerStep> ShapeAnswer(std::string text, const AnswerShape& shape) {
    if (shape.silent || text.empty()) {
        return {};
    }
    text.insert(std::min(shape.noiseAt, text.size()), shape.noise);
    if (shape.splitAt == 0 || shape.splitAt >= text.size()) {
        return {{shape.delay, std::move(text)}};
    }
    return {{shape.delay, text.substr(0, shape.splitAt)}, {shape.gap, text.substr(shape.splitAt)}};
}

std::vector<PeerStep> RadioScript::Answer() const {
    return ShapeAnswer(record_, shape_);
}

long long RadioScript::Queries() const {
    const std::lock_guard lock(mutex_);
    return queries_;
}

int RadioScript::QueriesBetween(Clock::time_point from, Clock::time_point to) const {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(queryTimes_.begin(), queryTimes_.end(),
                                          [&](auto at) { return at >= from && at <= to; }));
}

RadioPeer::RadioPeer(PseudoTerminal& terminal)
    : terminal_(terminal), thread_([this](std::stop_token stop) { Serve(stop); }) {}

RadioPeer::~RadioPeer() = default;

void RadioPeer::Serve(std::stop_token stop) {
    std::mutex pausing;
    std::condition_variable_any woken;
    // True when the pause ran its course, false when the peer is being stopped.
    const auto pause = [&](std::chrono::milliseconds span) {
        std::unique_lock lock(pausing);
        // Nothing notifies: the wait ends at the span or at the stop request.
        woken.wait_for(lock, stop, span, [] { return false; });
        return !stop.stop_requested();
    };
    while (!stop.stop_requested()) {
        pollfd watched{terminal_.Master(), POLLIN, 0};
        if (::poll(&watched, 1, 10) <= 0) {
            continue;
        }
        const std::string heard = terminal_.Drain();
        if (heard.empty()) {
            // The slave is closed between two openings of the port, or the line was hung up:
            // nothing to hear yet.
            pause(std::chrono::milliseconds(5));
            continue;
        }
        for (const PeerStep& step : Hear(heard)) {
            if (!pause(step.after)) {
                return;
            }
            terminal_.Send(step.bytes);
        }
    }
}

bool InProcessRadio::GetCommState(serial::LineSettings& s) {
    s = line_;
    return true;
}

bool InProcessRadio::SetCommState(const serial::LineSettings& s) {
    line_ = s;
    return true;
}

bool InProcessRadio::GetCommTimeouts(serial::PortTimeouts& t) {
    t = timeouts_;
    return true;
}

bool InProcessRadio::SetCommTimeouts(const serial::PortTimeouts& t) {
    timeouts_ = t;
    return true;
}

bool InProcessRadio::WriteFile(const void* data, std::size_t count, std::size_t& written) {
    written = count;
    // The radio answers one query after the other.
    std::chrono::milliseconds at = arriving_.empty() ? now_ : std::max(now_, arriving_.back().at);
    for (PeerStep& step : Hear(std::string_view(static_cast<const char*>(data), count))) {
        at += step.after;
        if (!step.bytes.empty()) {
            arriving_.push_back({at, std::move(step.bytes)});
        }
    }
    return true;
}

bool InProcessRadio::ReadFile(void* buffer, std::size_t count, std::size_t& received) {
    using std::chrono::milliseconds;
    received = 0;
    const std::uint32_t intervalSet = timeouts_.ReadIntervalTimeout;
    const std::uint32_t multiplier = timeouts_.ReadTotalTimeoutMultiplier;
    const std::uint32_t constant = timeouts_.ReadTotalTimeoutConstant;
    // The two special settings of the interval: at once with what is waiting, or wait for the
    // first bytes up to the constant and return with them.
    const bool atOnce = intervalSet == serial::kMaxTimeout && multiplier == 0 && constant == 0;
    const bool firstBytes = intervalSet == serial::kMaxTimeout &&
                            multiplier == serial::kMaxTimeout && constant > 0 &&
                            constant < serial::kMaxTimeout;
    std::optional<milliseconds> deadline;
    milliseconds interval(0);
    if (atOnce) {
        deadline = now_;
    } else if (firstBytes) {
        deadline = now_ + milliseconds(constant);
    } else {
        interval = milliseconds(intervalSet);
        const milliseconds total(std::uint64_t{multiplier} * count + constant);
        if (total.count() > 0) {
            deadline = now_ + total;
        }
    }
    milliseconds last = now_;
    while (received < count && !arriving_.empty()) {
        Arrival& next = arriving_.front();
        // Bytes that came before the read are waiting for it.
        const milliseconds at = std::max(next.at, now_);
        if ((deadline && at > *deadline) ||
            (received > 0 && interval.count() > 0 && at - last > interval)) {
            break;
        }
        const std::size_t taken = std::min(count - received, next.bytes.size());
        std::memcpy(static_cast<char*>(buffer) + received, next.bytes.data(), taken);
        next.bytes.erase(0, taken);
        if (next.bytes.empty()) {
            arriving_.pop_front();
        }
        received += taken;
        last = at;
        if (firstBytes) {
            deadline = last;
        }
    }
    if (received == count || (firstBytes && received > 0)) {
        now_ = last;
    } else if (received > 0 && interval.count() > 0) {
        now_ = deadline ? std::min(last + interval, *deadline) : last + interval;
    } else {
        now_ = deadline.value_or(last);
    }
    return true;
}

bool InProcessRadio::PurgeComm() {
    // Only what has come in by now goes; bytes still on their way arrive after the purge.
    while (!arriving_.empty() && arriving_.front().at <= now_) {
        arriving_.pop_front();
    }
    return true;
}

bool InProcessRadio::EscapeCommFunction(serial::LineFunction) {
    return true;
}

bool InProcessRadio::SetCommBreak() {
    return true;
}

bool InProcessRadio::ClearCommBreak() {
    return true;
}

int InProcessRadio::GetLastError() const {
    return 0;
}

} // namespace varnok::testing
