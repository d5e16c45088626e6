// The radio's answers, and the two ways they reach the program: through a pseudo-terminal from a
// thread, or straight from a port object on a simulated clock.
#include "radio_peer.h"

#include "cat/cat_poll.h"
#include "cat_answer.h"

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

void RadioScript::SetSetHandling(SetHandling handling) {
    const std::lock_guard lock(mutex_);
    setHandling_ = handling;
}

namespace {

// The longest command the radio takes: "FA" and eleven digits, before its ";".
constexpr std::size_t kLongestCommand = 2 + kIfFrequencyDigits;

bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// Runs with mutex_ held by Hear. Commands are matched by their end, so stray bytes ahead of one do
// no harm: "xxMD2" is taken as "MD2".
bool RadioScript::TakeSet(std::string_view command) {
    std::string set;
    if (command.ends_with("TX") || command.ends_with("RX")) {
        set = command.substr(command.size() - 2);
    } else if (command.size() >= kLongestCommand &&
               command.substr(command.size() - kLongestCommand, 2) == "FA" &&
               AllDigits(command.substr(command.size() - kIfFrequencyDigits))) {
        set = command.substr(command.size() - kLongestCommand);
    } else if (command.size() >= 3 && command.substr(command.size() - 3, 2) == "MD" &&
               AllDigits(command.substr(command.size() - 1))) {
        set = command.substr(command.size() - 3);
    }
    if (set.empty()) {
        return false;
    }
    // Noted before the handling is looked at, so Sets also lists those that were ignored or
    // refused.
    sets_.push_back(set);
    if (setHandling_ != SetHandling::Take) {
        return setHandling_ == SetHandling::Refuse;
    }
    // The offsets below hold only for a whole IF record; with any other record the set is heard
    // and changes nothing.
    if (record_.size() != cat::kCatAnswerLength || !record_.starts_with("IF")) {
        return false;
    }
    if (set == "TX" || set == "RX") {
        record_[cat::kTxFlagOffset] = set == "TX" ? '1' : '0';
    } else if (set.starts_with("FA")) {
        // The set carries exactly as many digits as the field holds, so the record keeps its
        // length and the fields behind it stay in place.
        record_.replace(kIfFrequencyOffset, kIfFrequencyDigits, set.substr(2));
    } else {
        record_[kIfModeOffset] = set.back();
    }
    return false;
}

// Splits the collected bytes at each ";" and carries the unfinished rest to the next call. With
// "IF;FA000" the query ends at index 2, start becomes 3, and "FA000" stays in heard_ until its
// remaining digits and ";" come.
std::vector<PeerStep> RadioScript::Hear(std::string_view bytes) {
    const std::lock_guard lock(mutex_);
    heard_.append(bytes);
    std::vector<PeerStep> steps;
    // The query without its ";", which ends every command.
    const std::string_view query = cat::kCatQuery.substr(0, cat::kCatQuery.size() - 1);
    std::size_t start = 0;
    for (std::size_t end; (end = heard_.find(';', start)) != std::string::npos;) {
        // A view into heard_, which must therefore not change until the loop is over; the erasing
        // waits until then.
        const std::string_view command = std::string_view(heard_).substr(start, end - start);
        start = end + 1;
        if (!command.ends_with(query)) {
            if (TakeSet(command)) {
                steps.push_back(
                    {std::chrono::milliseconds{0}, std::string(cat::kKenwoodErrorAnswer)});
            }
            continue;
        }
        ++queries_;
        queryTimes_.push_back(Clock::now());
        if (queryTimes_.size() > kQueryTimesKept) {
            queryTimes_.pop_front();
        }
        // Built from the record as it is now, so sets ahead of the query in the same bytes already
        // show: "TX;IF;" is answered with the transmit flag set when sets are taken and the record
        // is whole.
        const std::vector<PeerStep> answer = Answer();
        steps.insert(steps.end(), answer.begin(), answer.end());
    }
    heard_.erase(0, start);
    // Only the start of a command still to be completed is worth keeping.
    if (heard_.size() > kLongestCommand) {
        // Since commands are matched by their end, the last thirteen bytes are enough to recognise
        // even the longest once its ";" arrives. Trimming keeps a stream without any ";" from
        // growing the buffer.
        heard_.erase(0, heard_.size() - kLongestCommand);
    }
    return steps;
}

std::vector<std::string> RadioScript::Sets() const {
    const std::lock_guard lock(mutex_);
    return sets_;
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
    // An empty record gives no step at all, so the query is counted but unanswered.
    if (shape.silent || text.empty()) {
        return {};
    }
    // The position is capped because inserting beyond the end would throw; noise placed too far
    // simply follows the answer.
    text.insert(std::min(shape.noiseAt, text.size()), shape.noise);
    if (shape.splitAt == 0 || shape.splitAt >= text.size()) {
        return {{shape.delay, std::move(text)}};
    }
    return {{shape.delay, text.substr(0, shape.splitAt)}, {shape.gap, text.substr(shape.splitAt)}};
}

// Takes no lock of its own: Hear calls it while holding mutex_, which is not recursive and would
// deadlock.
std::vector<PeerStep> RadioScript::Answer() const {
    return ShapeAnswer(record_, shape_);
}

long long RadioScript::Queries() const {
    const std::lock_guard lock(mutex_);
    return queries_;
}

int RadioScript::QueriesBetween(Clock::time_point from, Clock::time_point to) const {
    const std::lock_guard lock(mutex_);
    // Both ends count as inside the span.
    return static_cast<int>(std::count_if(queryTimes_.begin(), queryTimes_.end(),
                                          [&](auto at) { return at >= from && at <= to; }));
}

// thread_ is the last member, so the script and terminal_ are ready before Serve starts using
// them.
RadioPeer::RadioPeer(PseudoTerminal& terminal)
    : terminal_(terminal), thread_([this](std::stop_token stop) { Serve(stop); }) {}

// Members go in reverse order: the jthread asks Serve to stop and joins it before the script it
// uses is destroyed. The terminal belongs to the caller and must outlive the peer.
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
        // The short time-out bounds how long a stop request goes unnoticed while the line is
        // quiet.
        if (::poll(&watched, 1, 10) <= 0) {
            continue;
        }
        const std::string heard = terminal_.Drain();
        // In both cases poll can return at once on every turn, so without a pause this loop would
        // spin.
        if (heard.empty()) {
            // The slave is closed between two openings of the port, or the line was hung up:
            // nothing to hear yet.
            pause(std::chrono::milliseconds(5));
            continue;
        }
        for (const PeerStep& step : Hear(heard)) {
            // A stop request cuts even a long delay short, and the remaining steps are not sent.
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
        // Pauses add up. At time 100, a delay of 20 and a gap of 30 put the pieces at 120 and 150,
        // and the answer to a query written meanwhile counts its delay from 150. The clock itself
        // does not move here.
        at += step.after;
        if (!step.bytes.empty()) {
            arriving_.push_back({at, std::move(step.bytes)});
        }
    }
    return true;
}

// Works out when the read would give up, takes the arrivals that fall within that time, and then
// moves the simulated clock to the moment the read would have returned. A read that brings too
// little, or nothing, still succeeds; the count tells.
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
        // A deadline of now admits only what has already arrived and leaves the clock where it is.
        deadline = now_;
    } else if (firstBytes) {
        deadline = now_ + milliseconds(constant);
    } else {
        interval = milliseconds(intervalSet);
        // Four bytes at a multiplier of 10 and a constant of 100 give 140 milliseconds. The
        // product is taken in 64 bits because two large 32-bit settings would overflow.
        const milliseconds total(std::uint64_t{multiplier} * count + constant);
        // A zero total means no total limit, so the deadline stays unset.
        if (total.count() > 0) {
            deadline = now_ + total;
        }
    }
    milliseconds last = now_;
    while (received < count && !arriving_.empty()) {
        Arrival& next = arriving_.front();
        // Bytes that came before the read are waiting for it.
        const milliseconds at = std::max(next.at, now_);
        // A piece arriving exactly at the deadline still counts. The interval applies only once a
        // byte has been received, so it never limits the wait for the first one.
        if ((deadline && at > *deadline) ||
            (received > 0 && interval.count() > 0 && at - last > interval)) {
            break;
        }
        const std::size_t taken = std::min(count - received, next.bytes.size());
        std::memcpy(static_cast<char*>(buffer) + received, next.bytes.data(), taken);
        // What does not fit the buffer keeps its arrival time and waits for the next read.
        next.bytes.erase(0, taken);
        if (next.bytes.empty()) {
            arriving_.pop_front();
        }
        received += taken;
        last = at;
        if (firstBytes) {
            // Closes the wait at the first bytes: later pieces join only if they came by this same
            // moment.
            deadline = last;
        }
    }
    // A full buffer, or the first bytes in that mode, ends the read when its last byte arrives,
    // without waiting for any limit.
    if (received == count || (firstBytes && received > 0)) {
        now_ = last;
    } else if (received > 0 && interval.count() > 0) {
        // The line went quiet, so the read ends when the interval runs out or at the deadline,
        // whichever is earlier. With an interval of 20 and pieces at 100 and 130, it returns the
        // first piece at 120.
        now_ = deadline ? std::min(last + interval, *deadline) : last + interval;
    } else {
        // The read waited out its deadline. Without one, time stops at the last byte taken, or
        // does not pass when nothing came.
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
