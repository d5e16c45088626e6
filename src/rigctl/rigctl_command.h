// One line of Hamlib's NET rigctl protocol, cut into the commands it holds: short ("f") and long
// ("\get_freq") names, the extended-response prefixes ("+", ";", "|", ","), several commands on
// one line, and the arguments of the sets checked whole. Answering them is rigctl_answer's part.
#pragma once

#include "rigctl/rig_state.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::rigctl {

// The longest line taken, in bytes, without its line end. The longest command a client sends is
// a mode set such as "\set_mode PKTUSB 2400" or a frequency set with its fraction; a line longer
// than this is no command of ours, and a server stops reading it here.
inline constexpr std::size_t kCommandLineLimit = 128;

// The largest frequency a set may name: what the Kenwood frequency field (11 digits) holds, far
// above any radio, and small enough that no arithmetic on it overflows.
inline constexpr std::uint64_t kMaxSetFrequencyHz = 99'999'999'999;

// The largest passband a mode set may name.
inline constexpr std::int32_t kMaxPassbandHz = 1'000'000;

enum class CommandKind {
    GetFreq,
    SetFreq,
    GetMode,
    SetMode,
    GetVfo,
    SetVfo,
    GetPtt,
    SetPtt,
    GetSplitVfo,
    SetSplitVfo,
    CheckVfo,
    DumpState,
    GetPowerStat,
    GetLockMode,
    Quit,
    Unsupported, // a command this server does not serve; the rest of its line is its own
};

enum class CommandFault {
    None,
    BadArguments, // an argument missing, or one that is no value of its kind
};

struct RigctlCommand {
    CommandKind Kind = CommandKind::Unsupported;
    CommandFault Fault = CommandFault::None;
    char Response = 0;     // 0 for plain answers; '+', ';', '|' or ',' for extended ones
    std::string Arguments; // the arguments as written, joined by one blank, for extended answers
    std::optional<RadioSet> Set; // the set it names, for a well-formed F, M or T
    bool SplitOn = false;        // S's split argument
    std::string Vfo;             // V's and S's VFO argument

    bool operator==(const RigctlCommand&) const = default;
};

enum class LineFault {
    None,
    TooLong, // over kCommandLineLimit bytes
    NotText, // a byte that is neither printable ASCII nor a blank or tab
};

struct RigctlLine {
    LineFault Fault = LineFault::None;
    std::vector<RigctlCommand> Commands; // empty when Fault is not None, or for a blank line

    // Whether the line's sets may go to the radio: a line that is whole text, every command on it
    // known and every argument well-formed. Anything the parser did not understand keeps every
    // set on the line from the radio.
    bool SetsAllowed() const;
};

// Cuts one line, given without its "\n" (one "\r" before it is dropped).
RigctlLine ParseRigctlLine(std::string_view line);

// A mode Hamlib and the program both know, with Hamlib's bit for it in the capability block.
struct RigctlMode {
    std::string_view Name;
    std::uint64_t Bit = 0;
};
inline constexpr std::array<RigctlMode, 10> kRigctlModes{{
    {"AM", 0x1},
    {"CW", 0x2},
    {"USB", 0x4},
    {"LSB", 0x8},
    {"RTTY", 0x10},
    {"FM", 0x20},
    {"CWR", 0x80},
    {"RTTYR", 0x100},
    {"PKTLSB", 0x400},
    {"PKTUSB", 0x800},
}};

} // namespace varnok::rigctl
