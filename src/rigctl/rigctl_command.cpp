// Cutting a rigctl line: a cursor walks the line, each command takes the words its arguments
// need, and a set is named only from arguments that read whole.
#include "rigctl/rigctl_command.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace varnok::rigctl {
namespace {

// Turns the text of one line into a list of commands by way of a fixed name table. ParseRigctlLine
// checks the line's length and bytes, looks each name up in the table, gathers as many words as
// the entry asks for and passes them to ReadArguments, which picks a reader by the command's kind.
// Failures are kept as marks in the result, on the line or on the command concerned. SetsAllowed
// then weighs those marks for the line as a whole.
struct CommandName {
    char Short = 0; // 0 when the command has a long name only
    std::string_view Long;
    CommandKind Kind;
    int ArgumentCount = 0;
};

// Each ArgumentCount must cover the word indexes ReadArguments uses for that kind. The 0 entries
// cannot be hit by a short name, because a NUL byte fails the line's text check first.
constexpr std::array<CommandName, 16> kCommandNames{{
    {'f', "get_freq", CommandKind::GetFreq, 0},
    {'F', "set_freq", CommandKind::SetFreq, 1},
    {'m', "get_mode", CommandKind::GetMode, 0},
    {'M', "set_mode", CommandKind::SetMode, 2},
    {'v', "get_vfo", CommandKind::GetVfo, 0},
    {'V', "set_vfo", CommandKind::SetVfo, 1},
    {'t', "get_ptt", CommandKind::GetPtt, 0},
    {'T', "set_ptt", CommandKind::SetPtt, 1},
    {'s', "get_split_vfo", CommandKind::GetSplitVfo, 0},
    {'S', "set_split_vfo", CommandKind::SetSplitVfo, 2},
    {0, "chk_vfo", CommandKind::CheckVfo, 0},
    {0, "dump_state", CommandKind::DumpState, 0},
    {0, "get_powerstat", CommandKind::GetPowerStat, 0},
    {0, "get_lock_mode", CommandKind::GetLockMode, 0},
    {'q', "quit", CommandKind::Quit, 0},
    {'Q', "", CommandKind::Quit, 0},
}};

constexpr std::string_view kResponsePrefixes = "+;|,";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whole hertz from digits with an optional fraction ("7074055.000000"), rounded to the nearest;
// no sign, no exponent, never zero.
std::optional<std::uint64_t> ReadFrequency(std::string_view text) {
    // Without a point the whole text is the integer part. "7074." passes with an empty fraction,
    // while ".5" fails for want of a whole digit.
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if (whole.empty() || !std::all_of(whole.begin(), whole.end(), IsDigit) ||
        !std::all_of(fraction.begin(), fraction.end(), IsDigit)) {
        return std::nullopt;
    }
    std::uint64_t hz = 0;
    for (const char c : whole) {
        // Checking the limit after every digit keeps the next product below 10^12, so a long run
        // of digits cannot overflow.
        hz = hz * 10 + static_cast<std::uint64_t>(c - '0');
        if (hz > kMaxSetFrequencyHz) {
            return std::nullopt;
        }
    }
    // The first fraction digit settles the rounding: "7074055.49" gives 7074055, "7074055.5" gives
    // 7074056.
    if (!fraction.empty() && fraction.front() >= '5') {
        ++hz;
    }
    // Tested after rounding: "0.5" becomes 1 and passes, "0.4" becomes 0 and fails, and
    // "99999999999.5" is carried over the limit.
    if (hz == 0 || hz > kMaxSetFrequencyHz) {
        return std::nullopt;
    }
    return hz;
}

std::optional<std::int32_t> ReadInteger(std::string_view text) {
    std::int32_t value = 0;
    // from_chars takes a minus but no plus or leading blank, and reports overflow as an error. The
    // end test refuses trailing text such as "2400Hz".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The match is exact and case-sensitive, so "usb" is not known.
bool KnownMode(std::string_view name) {
    return std::any_of(kRigctlModes.begin(), kRigctlModes.end(),
                       [name](const RigctlMode& mode) { return mode.Name == name; });
}

// Reads the arguments into `command`, or marks them bad.
void ReadArguments(RigctlCommand& command, const std::vector<std::string_view>& words) {
    bool good = false;
    switch (command.Kind) {
    case CommandKind::SetFreq:
        if (const auto hz = ReadFrequency(words[0])) {
            command.Set = FrequencySet{*hz};
            good = true;
        }
        break;
    case CommandKind::SetMode: {
        const auto passband = ReadInteger(words[1]);
        if (KnownMode(words[0]) && passband &&
            (*passband == kPassbandUnchanged || (*passband >= 0 && *passband <= kMaxPassbandHz))) {
            command.Set = ModeSet{std::string(words[0]), *passband};
            good = true;
        }
        break;
    }
    case CommandKind::SetPtt: {
        // Hamlib's PTT values: off, on, on from the microphone, on from the data port.
        const auto ptt = ReadInteger(words[0]);
        if (ptt && *ptt >= 0 && *ptt <= 3) {
            // 1, 2 and 3 all become plain transmit; the audio source is not kept.
            command.Set = PttSet{*ptt != 0};
            good = true;
        }
        break;
    }
    case CommandKind::SetVfo:
        command.Vfo = words[0];
        good = true;
        break;
    case CommandKind::SetSplitVfo:
        // Compared as text, so "01" is refused here though the PTT case would read it as 1.
        if (words[0] == "0" || words[0] == "1") {
            command.SplitOn = words[0] == "1";
            command.Vfo = words[1];
            good = true;
        }
        break;
    default:
        good = true;
        break;
    }
    if (!good) {
        command.Fault = CommandFault::BadArguments;
        command.Set.reset();
    }
}

} // namespace

// One bad command blocks the sets before it too: in "F 7074000 X" the frequency reads well, but
// the unknown X makes this false.
bool RigctlLine::SetsAllowed() const {
    return Fault == LineFault::None &&
           std::all_of(Commands.begin(), Commands.end(), [](const RigctlCommand& command) {
               return command.Kind != CommandKind::Unsupported &&
                      command.Fault == CommandFault::None;
           });
}

RigctlLine ParseRigctlLine(std::string_view line) {
    RigctlLine parsed;
    // Dropped before the length check, so 128 bytes plus the line end still fit.
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    if (line.size() > kCommandLineLimit) {
        parsed.Fault = LineFault::TooLong;
        return parsed;
    }
    if (!std::all_of(line.begin(), line.end(),
                     [](char c) { return IsBlank(c) || (c >= 0x21 && c <= 0x7e); })) {
        parsed.Fault = LineFault::NotText;
        return parsed;
    }

    std::size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < line.size() && IsBlank(line[at])) {
            ++at;
        }
    };
    // Gives an empty view only at the end of the line, which is how a missing argument shows.
    const auto nextWord = [&] {
        skipBlanks();
        const std::size_t start = at;
        while (at < line.size() && !IsBlank(line[at])) {
            ++at;
        }
        return line.substr(start, at - start);
    };

    // Blanks are skipped before each test, so line[at] below is always a character that exists and
    // is not blank.
    for (skipBlanks(); at < line.size(); skipBlanks()) {
        RigctlCommand command;
        if (kResponsePrefixes.find(line[at]) != std::string_view::npos) {
            command.Response = line[at++];
        }
        const CommandName* name = nullptr;
        if (at < line.size() && line[at] == '\\') {
            ++at;
            const std::size_t start = at;
            while (at < line.size() && !IsBlank(line[at])) {
                ++at;
            }
            const std::string_view longName = line.substr(start, at - start);
            const auto found = std::find_if(
                kCommandNames.begin(), kCommandNames.end(),
                [longName](const CommandName& known) { return known.Long == longName; });
            // A lone backslash has an empty long name, which would otherwise match the 'Q' entry.
            name = found == kCommandNames.end() || longName.empty() ? nullptr : &*found;
        } else if (at < line.size() && !IsBlank(line[at])) {
            // Exactly one character is taken, so "fm" is two commands and "F7074000" needs no
            // blank before its argument.
            const char shortName = line[at++];
            const auto found = std::find_if(
                kCommandNames.begin(), kCommandNames.end(),
                [shortName](const CommandName& known) { return known.Short == shortName; });
            name = found == kCommandNames.end() ? nullptr : &*found;
        }
        if (name == nullptr) {
            // Whatever follows may be its arguments, which only the command knows: the line ends
            // here for this server.
            parsed.Commands.push_back(std::move(command));
            break;
        }
        command.Kind = name->Kind;
        std::vector<std::string_view> words;
        for (int i = 0; i < name->ArgumentCount; ++i) {
            const std::string_view word = nextWord();
            if (word.empty()) {
                break;
            }
            words.push_back(word);
            if (i != 0) {
                command.Arguments += ' ';
            }
            command.Arguments += word;
        }
        // This guards the indexing in ReadArguments. A command with bad arguments does not stop
        // the loop; those after it are still read.
        if (words.size() < static_cast<std::size_t>(name->ArgumentCount)) {
            command.Fault = CommandFault::BadArguments;
        } else {
            ReadArguments(command, words);
        }
        parsed.Commands.push_back(std::move(command));
    }
    return parsed;
}

} // namespace varnok::rigctl
