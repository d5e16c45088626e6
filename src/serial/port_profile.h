// How each of the program's two ports is set up once it is open: the line settings and time-outs
// it gets, and which failures of that setup matter. Opening a port by name is serial_port's job;
// telling the operator about a failed step is the window's.
#pragma once

#include "serial/serial_port.h"

#include <cstdint>

namespace varnok::serial {

struct PortProfile {
    std::uint32_t BaudRate;
    std::uint32_t ReadTotalTimeoutConstant;
    // Whether a failure to write the time-outs is worth telling the operator about.
    bool ReportTimeoutFailure;
    // Whether RTS and DTR are released once the setup is done (the board's idle levels).
    bool ReleaseModemLines;
};

// The CAT link to Pow.SDR: 57600 baud, answers waited for up to 500 ms.
inline constexpr PortProfile kCatPortProfile{57600, 500, true, false};
// The synthesizer carries no bytes, only modem lines and breaks, so its time-outs never come into
// play and a failure to set them is not worth a box.
inline constexpr PortProfile kSynthesizerPortProfile{9600, 2000, false, true};

// Common to both ports: 8 data bits, no parity, two stop bits; 4 ms between answer bytes, writes
// given up after 5 s.
inline constexpr std::uint8_t kByteSize = 8;
inline constexpr std::uint32_t kReadIntervalTimeout = 4;
inline constexpr std::uint32_t kWriteTotalTimeoutConstant = 5000;

enum class ConfigureStep { GetCommState, SetCommState, SetCommTimeouts };

struct ConfigureResult {
    bool Succeeded = true;
    ConfigureStep FailedStep = ConfigureStep::GetCommState; // meaningful when !Succeeded
    int Error = 0;                                          // the system's code of that step
    // Result of the last port call made, 1 for success and 0 for failure, as the window keeps it.
    std::int32_t ComResult = 0;
};

// Reads the port's line settings into `state`, sets the four fields of the profile and writes
// them back; then reads the time-outs into `timeouts`, sets them and writes them back. Stops at
// the first failing step, except that a failed read of the time-outs is not a step of its own:
// the values set are complete, so the write goes ahead. The modem lines are released at the end
// when the profile asks for it, whether or not a step failed.
ConfigureResult ConfigurePort(SerialPort& port, const PortProfile& profile, LineSettings& state,
                              PortTimeouts& timeouts);

const char* StepName(ConfigureStep step);

} // namespace varnok::serial
