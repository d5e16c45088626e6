// A pseudo-terminal pair for tests, benchmarks and the screenshot tool: the program opens the
// slave path like any serial port, and the caller plays the far end on the master side, directly
// or from a peer thread. Closing the master hangs the slave up, as a pulled cable does.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace varnok::testing {

class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool IsOpen() const { return master_ >= 0 && !hungUp_ && !slavePath_.empty(); }
    const std::string& SlavePath() const { return slavePath_; }
    int Master() const { return master_; }

    // Holds a descriptor of its own on the slave, so that the master sees no hang-up while the
    // program closes and reopens the port (window tests reopen on every OK).
    bool KeepSlaveOpen();
    // Puts a symbolic link at `path` in front of the slave, removed with the terminal; for
    // programs that are given a fixed device name.
    bool LinkAs(const std::string& path);

    // The far end writes to the program.
    bool Send(std::string_view bytes) const;
    // The far end reads what the program wrote: up to `count` bytes, giving up after `within`.
    std::string Receive(std::size_t count, std::chrono::milliseconds within) const;
    // Everything the program has written and the far end has not read yet, without waiting.
    std::string Drain() const;
    // Waits until at least `count` bytes the far end sent wait unread on the program's side, so
    // that a test knows they are there before the program reads; false after `within`. Looks
    // through a descriptor of its own on the slave, opened past an exclusive mark as root may.
    bool WaitUnread(std::size_t count, std::chrono::milliseconds within) const;
    // The far end goes away, as a cable pulled out: the master closes and the slave hangs up.
    // Safe while a peer thread serves the terminal; it hears nothing more and its writes fail.
    void HangUp();

private:
    int master_ = -1;
    std::atomic<bool> hungUp_{false};
    int keeper_ = -1;
    std::string slavePath_;
    std::string link_;
};

struct PeerStep {
    std::chrono::milliseconds after; // from the previous step
    std::string bytes;
};

// Plays a script of timed writes on the master side from its own thread, starting at
// construction; joined on destruction.
class ScriptedPeer {
public:
    ScriptedPeer(const PseudoTerminal& terminal, std::vector<PeerStep> script);

private:
    std::jthread thread_;
};

} // namespace varnok::testing
