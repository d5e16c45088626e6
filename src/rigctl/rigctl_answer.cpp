// The answers' texts: rigctld's plain form (values, one a line) and its extended form (the
// command's name, "Label: value" lines and the report, joined by the separator the client chose).
#include "rigctl/rigctl_answer.h"

#include "tuning/frequency_plan.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace varnok::rigctl {
namespace {

std::string_view LongName(CommandKind kind) {
    switch (kind) {
    case CommandKind::GetFreq:
        return "get_freq";
    case CommandKind::SetFreq:
        return "set_freq";
    case CommandKind::GetMode:
        return "get_mode";
    case CommandKind::SetMode:
        return "set_mode";
    case CommandKind::GetVfo:
        return "get_vfo";
    case CommandKind::SetVfo:
        return "set_vfo";
    case CommandKind::GetPtt:
        return "get_ptt";
    case CommandKind::SetPtt:
        return "set_ptt";
    case CommandKind::GetSplitVfo:
        return "get_split_vfo";
    case CommandKind::SetSplitVfo:
        return "set_split_vfo";
    case CommandKind::CheckVfo:
        return "chk_vfo";
    case CommandKind::DumpState:
        return "dump_state";
    case CommandKind::GetPowerStat:
        return "get_powerstat";
    case CommandKind::GetLockMode:
        return "get_lock_mode";
    case CommandKind::Quit:
        return "quit";
    case CommandKind::Unsupported:
        break;
    }
    return "";
}

std::string Report(int code) {
    return "RPRT " + std::to_string(code) + "\n";
}

char Separator(char response) {
    return response == '+' ? '\n' : response;
}

// A read's values: plain, one a line; extended, each under its label after the command's name,
// followed by the report.
std::string Values(const RigctlCommand& command,
                   std::initializer_list<std::pair<std::string_view, std::string>> values) {
    std::string answer;
    if (command.Response == 0) {
        for (const auto& [label, value] : values) {
            answer += value + "\n";
        }
        return answer;
    }
    const char separator = Separator(command.Response);
    answer = std::string(LongName(command.Kind)) + ":" + separator;
    for (const auto& [label, value] : values) {
        answer += std::string(label) + ": " + value + separator;
    }
    return answer + Report(kReportOk);
}

// A read that failed: plain, the report alone; extended, after the command's name.
std::string Failure(const RigctlCommand& command, int code) {
    if (command.Response == 0) {
        return Report(code);
    }
    return std::string(LongName(command.Kind)) + ":" + Separator(command.Response) + Report(code);
}

// The VFO names that mean the one VFO this server has.
bool OurVfo(std::string_view name) {
    return name == "VFOA" || name == "Main" || name == "currVFO" || name == "VFO";
}

std::string BuildDumpState() {
    std::uint64_t modes = 0;
    for (const RigctlMode& mode : kRigctlModes) {
        modes |= mode.Bit;
    }
    const auto hex = [](std::uint64_t value) {
        char text[24];
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
        return std::string(text);
    };
    const auto bit = [](std::string_view name) {
        return std::find_if(kRigctlModes.begin(), kRigctlModes.end(),
                            [name](const RigctlMode& mode) { return mode.Name == name; })
            ->Bit;
    };
    // Range lines: start, end, modes, low and high power (-1: unknown), VFOs (VFO A), antennas.
    std::string ranges;
    for (const std::int32_t band : {3, 7, 14}) {
        const auto& edges = StepEdges(band);
        ranges += std::to_string(edges.front()) + ".000000 " + std::to_string(edges.back()) +
                  ".000000 " + hex(modes) + " -1 -1 0x1 0x1\n";
    }
    const std::string rangeEnd = "0 0 0 0 0 0 0\n";

    std::string block = "1\n"          // protocol version
                        "2\n"          // the rig model: Hamlib's NET rigctl
                        "0\n";         // ITU region: not stated
    block += ranges + rangeEnd;        // receive
    block += ranges + rangeEnd;        // transmit
    block += hex(modes) + " 1\n0 0\n"; // tuning steps: every mode by 1 Hz
    // Normal passbands, which Hamlib gives for a passband of 0.
    block +=
        hex(bit("USB") | bit("LSB") | bit("RTTY") | bit("RTTYR") | bit("PKTLSB") | bit("PKTUSB")) +
        " 2400\n";
    block += hex(bit("CW") | bit("CWR")) + " 500\n";
    block += hex(bit("AM")) + " 6000\n";
    block += hex(bit("FM")) + " 15000\n0 0\n";
    block += "0\n0\n0\n"; // largest RIT, XIT and IF shift
    block += "0\n";       // announces
    block += "0\n0\n";    // preamplifiers, attenuators: none
    // Functions, levels and parameters, to get and to set: none.
    block += "0x0\n0x0\n0x0\n0x0\n0x0\n0x0\n";
    block += "vfo_ops=0x0\n"
             "ptt_type=0x1\n" // PTT by the radio's own command
             "targetable_vfo=0x0\n"
             "has_set_vfo=0\n"
             "has_get_vfo=1\n"
             "has_set_freq=1\n"
             "has_get_freq=1\n"
             "has_set_conf=0\n"
             "has_get_conf=0\n"
             "has_power2mW=0\n"
             "has_mW2power=0\n"
             "timeout=0\n"
             "done\n";
    return block;
}

std::string_view SplitText(bool split) {
    return split ? "1" : "0";
}

} // namespace

const std::string& DumpStateBlock() {
    static const std::string block = BuildDumpState();
    return block;
}

std::string LineFaultAnswer() {
    return Report(kReportInvalid);
}

std::string SetAnswer(const RigctlCommand& command, int report) {
    if (command.Response == 0) {
        return Report(report);
    }
    return std::string(LongName(command.Kind)) + ": " + command.Arguments +
           Separator(command.Response) + Report(report);
}

CommandStep RespondToCommand(const RigctlCommand& command, const RigState& state,
                             bool setsAllowed) {
    CommandStep step;
    if (command.Kind == CommandKind::Unsupported) {
        step.Answer = Report(kReportUnsupported);
        return step;
    }
    if (command.Fault != CommandFault::None) {
        step.Answer = SetAnswer(command, kReportInvalid);
        return step;
    }
    switch (command.Kind) {
    case CommandKind::CheckVfo:
        // 0: the client names no VFO in its commands.
        step.Answer = command.Response == 0 ? "0\n" : "ChkVFO: 0\n";
        return step;
    case CommandKind::DumpState:
        step.Answer = command.Response == 0
                          ? DumpStateBlock()
                          : "dump_state:" + std::string(1, Separator(command.Response)) +
                                DumpStateBlock() + Report(kReportOk);
        return step;
    case CommandKind::Quit:
        step.Answer = Report(kReportOk);
        step.Quit = true;
        return step;
    case CommandKind::GetLockMode:
        step.Answer = Values(command, {{"Locked", "0"}});
        return step;
    case CommandKind::SetVfo:
        step.Answer = SetAnswer(command, OurVfo(command.Vfo) ? kReportOk : kReportUnsupported);
        return step;
    default:
        break;
    }

    // Everything below is the radio's state, or a change of it.
    if (!state.Current) {
        step.Answer =
            command.Set ? SetAnswer(command, kReportNoState) : Failure(command, kReportNoState);
        return step;
    }
    switch (command.Kind) {
    case CommandKind::GetFreq:
        step.Answer = Values(command, {{"Frequency", std::to_string(state.FrequencyHz)}});
        break;
    case CommandKind::GetMode:
        step.Answer = state.Mode.empty()
                          ? Failure(command, kReportUnsupported)
                          : Values(command, {{"Mode", state.Mode},
                                             {"Passband", std::to_string(state.PassbandHz)}});
        break;
    case CommandKind::GetVfo:
        step.Answer = Values(command, {{"VFO", "VFOA"}});
        break;
    case CommandKind::GetPtt:
        step.Answer = Values(command, {{"PTT", state.Transmitting ? "1" : "0"}});
        break;
    case CommandKind::GetSplitVfo:
        step.Answer = Values(command, {{"Split", std::string(SplitText(state.Split))},
                                       {"TX VFO", state.Split ? "VFOB" : "VFOA"}});
        break;
    case CommandKind::GetPowerStat:
        // A radio that answers the CAT link is on.
        step.Answer = Values(command, {{"Power Status", "1"}});
        break;
    case CommandKind::SetSplitVfo:
        // Split is followed, never set: asking for the split the radio already states is no change.
        step.Answer =
            SetAnswer(command, command.SplitOn == state.Split ? kReportOk : kReportUnsupported);
        break;
    case CommandKind::SetFreq:
    case CommandKind::SetMode:
    case CommandKind::SetPtt:
        if (setsAllowed && command.Set) {
            step.Set = command.Set;
        } else {
            step.Answer = SetAnswer(command, kReportInvalid);
        }
        break;
    default:
        step.Answer = Report(kReportUnsupported);
        break;
    }
    return step;
}

LineOutcome AnswerRigctlLine(const RigctlLine& line, const RigState& state,
                             const SetCarrier& carryOut) {
    LineOutcome outcome;
    if (line.Fault != LineFault::None) {
        outcome.Answer = LineFaultAnswer();
        return outcome;
    }
    const bool setsAllowed = line.SetsAllowed();
    for (const RigctlCommand& command : line.Commands) {
        const CommandStep step = RespondToCommand(command, state, setsAllowed);
        outcome.Answer += step.Set ? SetAnswer(command, carryOut(*step.Set)) : step.Answer;
        if (step.Quit) {
            outcome.Quit = true;
            break;
        }
    }
    return outcome;
}

} // namespace varnok::rigctl
