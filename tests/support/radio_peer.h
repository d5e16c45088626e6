// One scripted Pow.SDR-style radio at the far end of the CAT link. RadioScript is the radio's
// behaviour: it hears the program's bytes and answers every "IF;" with the status record of the
// moment, shaped as the test asks (silent, late, in two pieces, with stray bytes); the sets
// "FA…;", "MD…;", "TX;" and "RX;" change that record, unanswered, as a Kenwood radio takes them
// (or, as the test asks, change nothing, answered "?;" or not).
// Two transports carry it: RadioPeer serves a pseudo-terminal's master from a thread, for the
// window blocked in its read; InProcessRadio is itself the program's port, on a simulated clock,
// for benchmarks that want no system calls and no waiting.
#pragma once

#include "pseudo_terminal.h"
#include "serial/serial_port.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace varnok::testing {

// How an answer goes out. The defaults: at once, in one piece, clean.
struct AnswerShape {
    bool silent = false;
    std::chrono::milliseconds delay{0}; // before the first byte
    std::size_t splitAt = 0;            // bytes in the first piece; 0 keeps the answer whole
    std::chrono::milliseconds gap{0};   // between the two pieces
    std::string noise;                  // stray bytes put into the answer...
    std::size_t noiseAt = 0;            // ...before its byte at this position (0: ahead of it)
};

// The usual shapes: in two pieces `gap` apart, with stray bytes, late, or never.
AnswerShape SplitAnswer(std::size_t at, std::chrono::milliseconds gap);
AnswerShape NoisyAnswer(std::string noise, std::size_t at);
AnswerShape LateAnswer(std::chrono::milliseconds delay);
AnswerShape SilentAnswer();

// An answer's text as timed writes in the given shape; none for a silent one.
std::vector<PeerStep> ShapeAnswer(std::string text, const AnswerShape& shape);

// What the radio does with a set: carries it out (unanswered, as a Kenwood radio does), hears it
// and changes nothing (a radio that does not take it, such as a frequency out of its range), or
// answers "?;" and changes nothing (a radio that refuses the command).
enum class SetHandling { Take, Ignore, Refuse };

// Thread-safe: a test changes the record or the shape while a peer thread serves.
class RadioScript {
public:
    using Clock = std::chrono::steady_clock;

    void SetSetHandling(SetHandling handling);

    // The status record given to each query from now on; an empty one leaves queries unanswered.
    void SetRecord(std::string record);
    void SetShape(AnswerShape shape);

    // Takes bytes the program wrote; gives the timed writes answering every query completed in
    // them, in order. A query or set split across calls is heard when its last byte comes. A set
    // ("FA" and eleven digits, "MD" and a digit, "TX", "RX", each ended by ";") changes the
    // record's frequency, mode or transmit flag when the record is a whole IF record; a command
    // that is none of these is ignored, as the radio ignores it.
    std::vector<PeerStep> Hear(std::string_view bytes);

    long long Queries() const;
    // The sets heard so far, in order, each without its ";".
    std::vector<std::string> Sets() const;
    // Queries heard between the two times; only the latest kQueryTimesKept are remembered, so a
    // day-long benchmark does not grow.
    int QueriesBetween(Clock::time_point from, Clock::time_point to) const;
    static constexpr std::size_t kQueryTimesKept = 4096;

private:
    std::vector<PeerStep> Answer() const;
    // Applies the set that ends `command`, if it ends with one, as the handling says; true when
    // the radio answers it with "?;".
    bool TakeSet(std::string_view command);

    mutable std::mutex mutex_;
    std::string record_;
    std::vector<std::string> sets_;
    AnswerShape shape_;
    SetHandling setHandling_ = SetHandling::Take;
    std::string heard_;
    long long queries_ = 0;
    std::deque<Clock::time_point> queryTimes_;
};

// Serves a pseudo-terminal's master from its own thread from construction to destruction. An
// answer's pauses are real time, during which the radio hears nothing, as a real one would not.
class RadioPeer : public RadioScript {
public:
    explicit RadioPeer(PseudoTerminal& terminal);
    ~RadioPeer();
    RadioPeer(const RadioPeer&) = delete;
    RadioPeer& operator=(const RadioPeer&) = delete;

private:
    void Serve(std::stop_token stop);

    PseudoTerminal& terminal_;
    std::jthread thread_;
};

// The radio as the program's CAT port, in one thread with no device. Time is simulated: it
// passes only in reads, as the port's time-outs say, so a late answer or a long gap costs no
// real time. As on a real line, an answer starts only once the one before it is out. Reads follow
// the time-outs set, with their Windows meaning (see PortTimeouts); with no limit at all, a read
// takes what the radio will send up to the count instead of waiting for ever. Line and settings
// calls succeed and change nothing but what GetCommState and GetCommTimeouts give back.
class InProcessRadio final : public serial::SerialPort, public RadioScript {
public:
    bool GetCommState(serial::LineSettings& s) override;
    bool SetCommState(const serial::LineSettings& s) override;
    bool GetCommTimeouts(serial::PortTimeouts& t) override;
    bool SetCommTimeouts(const serial::PortTimeouts& t) override;
    bool WriteFile(const void* data, std::size_t count, std::size_t& written) override;
    bool ReadFile(void* buffer, std::size_t count, std::size_t& received) override;
    bool PurgeComm() override;
    bool EscapeCommFunction(serial::LineFunction f) override;
    bool SetCommBreak() override;
    bool ClearCommBreak() override;
    int GetLastError() const override;

    // Simulated time since the port was made.
    std::chrono::milliseconds Now() const { return now_; }

private:
    struct Arrival {
        std::chrono::milliseconds at;
        std::string bytes;
    };

    serial::LineSettings line_;
    serial::PortTimeouts timeouts_;
    std::deque<Arrival> arriving_;
    std::chrono::milliseconds now_{0};
};

} // namespace varnok::testing
