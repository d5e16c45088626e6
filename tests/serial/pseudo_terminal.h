// A pseudo-terminal pair for serial tests and benchmarks: the program opens the slave path
// through OpenSerialPort like any port, and the test plays the far end on the master side,
// directly or from a scripted peer thread.
#pragma once

#include "serial/serial_port.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace varnok::serial::testing {

class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool IsOpen() const { return master_ >= 0 && !slavePath_.empty(); }
    const std::string& SlavePath() const { return slavePath_; }
    int Master() const { return master_; }

    // The far end writes to the program.
    bool Send(std::string_view bytes) const;
    // The far end reads what the program wrote: up to `count` bytes, giving up after `within`.
    std::string Receive(std::size_t count, std::chrono::milliseconds within) const;
    // The far end goes away, as a cable pulled out.
    void HangUp();

private:
    int master_ = -1;
    std::string slavePath_;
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

// The CAT port's settings: 57600 baud, 8 data bits, no parity, two stop bits; 4 ms between
// bytes and 500 ms in all for a read, 5000 ms for a write.
bool ConfigureAsCatPort(SerialPort& port);

// The terminal's slave opened through OpenSerialPort and configured as the CAT port; null when
// either step failed.
std::unique_ptr<SerialPort> OpenCatPort(const PseudoTerminal& terminal);

} // namespace varnok::serial::testing
