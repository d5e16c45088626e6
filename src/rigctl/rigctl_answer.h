// Answers to rigctl commands from a snapshot of what the radio stated, in rigctld's plain and
// extended forms, and the capability block a NET rigctl client reads at connect. A set is handed
// to the caller, who carries it out by the radio's own command and reports how it went; this file
// never talks to a radio or a socket.
#pragma once

#include "rigctl/rig_state.h"
#include "rigctl/rigctl_command.h"

#include <functional>
#include <optional>
#include <string>

namespace varnok::rigctl {

// Hamlib's result codes, as "RPRT n" carries them.
inline constexpr int kReportOk = 0;
inline constexpr int kReportInvalid = -1; // RIG_EINVAL: an argument that is no value
// RIG_ERJCTED: the radio's state is not current (link opening, lost or stopped), or the radio
// refused or did not confirm a set. Chosen over the time-out code (-5), which tells a client the
// radio may yet answer the same question asked again; here nothing is asked of the radio.
inline constexpr int kReportNoState = -9;
inline constexpr int kReportUnsupported = -11; // RIG_ENAVAIL

struct CommandStep {
    std::string Answer;          // the whole answer; empty when Set is named
    std::optional<RadioSet> Set; // for the caller to carry out and answer with SetAnswer
    bool Quit = false;           // the client is done: close the connection after the answer
};

// What one command of a line gets. `setsAllowed` is the line's RigctlLine::SetsAllowed(); a set
// is named only on such a line, and only while the state is current.
CommandStep RespondToCommand(const RigctlCommand& command, const RigState& state, bool setsAllowed);

// The answer to a set the caller carried out, with the report it ended in.
std::string SetAnswer(const RigctlCommand& command, int report);

// The answer to a line the parser refused whole (too long, not text).
std::string LineFaultAnswer();

// The capability block "\dump_state" answers, in Hamlib 4.5's protocol 1 form: the program's
// three SDR-1000 bands as receive and transmit ranges, the modes of kRigctlModes, one VFO.
const std::string& DumpStateBlock();

// Runs a whole line: reads are answered from `state` as it is when each is reached, and each set
// is handed to `carryOut`, whose report answers it. `carryOut` may change the object `state`
// refers to (reading the radio back), so that the line's later reads answer the new state.
using SetCarrier = std::function<int(const RadioSet&)>;
struct LineOutcome {
    std::string Answer;
    bool Quit = false;
};
LineOutcome AnswerRigctlLine(const RigctlLine& line, const RigState& state,
                             const SetCarrier& carryOut);

} // namespace varnok::rigctl
