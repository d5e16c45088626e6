// Fuzzes the rigctl command set with any bytes, cut into lines at "\n" as a server cuts what a
// client sends; the first byte says whether the radio's state is current. Checks what the server
// relies on: every answer ends with a line end and no command goes unanswered; no set reaches the
// radio from a line the parser refused, from a line with anything but text within the limit, or
// while the state is not current, nor from a line with an argument answered as bad; and every set
// names a value the line spelled out.
#include "fuzz_check.h"
#include "rigctl/rigctl_answer.h"
#include "rigctl/rigctl_command.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace {

using namespace varnok::rigctl;
using varnok::fuzz::Require;

// The line as the parser judges it, read here on its own: within the limit and only printable
// ASCII, blanks and tabs, after one "\r" at its end.
bool PlainText(std::string_view line) {
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return line.size() <= kCommandLineLimit && std::all_of(line.begin(), line.end(), [](char c) {
               return c == ' ' || c == '\t' || (c >= 0x21 && c <= 0x7e);
           });
}

void CheckSet(std::string_view line, const RadioSet& set) {
    if (const auto* frequency = std::get_if<FrequencySet>(&set)) {
        Require(frequency->FrequencyHz > 0 && frequency->FrequencyHz <= kMaxSetFrequencyHz);
        // The whole hertz are in the line, or one below them when a fraction rounded up.
        const std::string hz = std::to_string(frequency->FrequencyHz);
        const std::string below = std::to_string(frequency->FrequencyHz - 1);
        Require(line.find(hz) != std::string_view::npos ||
                line.find(below + ".") != std::string_view::npos);
    } else if (const auto* mode = std::get_if<ModeSet>(&set)) {
        Require(std::any_of(kRigctlModes.begin(), kRigctlModes.end(),
                            [&](const RigctlMode& known) { return known.Name == mode->Mode; }));
        Require(line.find(mode->Mode) != std::string_view::npos);
        Require(mode->PassbandHz == kPassbandUnchanged ||
                (mode->PassbandHz >= 0 && mode->PassbandHz <= kMaxPassbandHz));
    }
}

void CheckLine(std::string_view line, const RigState& state) {
    const RigctlLine parsed = ParseRigctlLine(line);
    if (parsed.Fault != LineFault::None) {
        Require(parsed.Commands.empty() && !PlainText(line));
    } else {
        Require(PlainText(line));
    }
    const bool setsAllowed = parsed.SetsAllowed();
    std::size_t sets = 0;
    const LineOutcome outcome = AnswerRigctlLine(parsed, state, [&](const RadioSet& set) {
        Require(setsAllowed && state.Current && PlainText(line));
        CheckSet(line, set);
        ++sets;
        return kReportOk;
    });
    Require(outcome.Answer.empty() || outcome.Answer.back() == '\n');
    // An argument the parser could not read is answered RPRT -1, and its line sends nothing.
    Require(sets == 0 || outcome.Answer.find("RPRT -1\n") == std::string::npos);
    if (parsed.Fault != LineFault::None || !parsed.Commands.empty()) {
        Require(!outcome.Answer.empty());
    }
    // Each command on its own: answered with a line end, or naming a set the line run carried.
    std::size_t named = 0;
    for (const RigctlCommand& command : parsed.Commands) {
        const CommandStep step = RespondToCommand(command, state, setsAllowed);
        Require(step.Set.has_value() != !step.Answer.empty());
        if (step.Set) {
            ++named;
            Require(SetAnswer(command, kReportNoState).back() == '\n');
        } else {
            Require(step.Answer.back() == '\n');
        }
        if (step.Quit) {
            break;
        }
    }
    Require(named == sets);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    RigState state;
    state.Current = (data[0] & 1) != 0;
    state.FrequencyHz = 7074000;
    state.Mode = (data[0] & 2) != 0 ? "USB" : "";
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        CheckLine(input.substr(0, end), state);
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    }
    return 0;
}
