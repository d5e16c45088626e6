// The serial CAT source and the opening of a CAT source by name, serial or network (the network
// sources are net_cat_source's). The query itself and the cutting of its answer are cat_poll's; the
// set-up of the port is port_profile's.
#include "cat/cat_source.h"

#include "cat/net_cat_source.h"
#include "rigctl/rigctl_command.h"
#include "serial/ascii_text.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace varnok::cat {

namespace {

// Hamlib's names by Kenwood mode number, from '0'; 0 and 8 name no mode.
constexpr std::array<std::string_view, 10> kKenwoodModes{"",   "LSB",  "USB", "CW", "FM",
                                                         "AM", "RTTY", "CWR", "",   "RTTYR"};

// The whole frequency the fields' digits spell, high ones first; nullopt when one is no digit
// or the number does not fit 64 bits.
std::optional<std::uint64_t> WholeFrequency(const CatFields& fields) {
    if (!serial::AllAsciiDigits(fields.CatFreqText) ||
        (!fields.HighFreqText.empty() && !serial::AllAsciiDigits(fields.HighFreqText))) {
        return std::nullopt;
    }
    constexpr std::uint64_t kLimit = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const std::string_view digits :
         {std::string_view(fields.HighFreqText), std::string_view(fields.CatFreqText)}) {
        for (const char c : digits) {
            const auto digit = static_cast<std::uint64_t>(c - '0');
            if (value > (kLimit - digit) / 10) {
                return std::nullopt;
            }
            value = value * 10 + digit;
        }
    }
    return value;
}

// The status of one IF question on the serial port, with `setCommand` ahead of it when given: a
// "?;" ahead of the answer then is the radio's refusal of the set (`refused`), and what came
// after a whole answer's length is a leftover, thrown away with the next question's clearing.
CatStatus SerialStatus(serial::SerialPort* port, std::string_view setCommand, bool& refused) {
    CatStatus status;
    static_cast<CatQueryResult&>(status) = QueryCatStatus(port, setCommand);
    status.LinkGone = status.CallFailed() && serial::IsDeviceGone(status.Error);
    refused = false;
    if (!setCommand.empty()) {
        if (status.Received.starts_with(kKenwoodErrorAnswer)) {
            refused = true;
            status.Received.erase(0, kKenwoodErrorAnswer.size());
            if (status.Received.empty() && status.Outcome == CatOutcome::Answered) {
                status.Outcome = CatOutcome::Silent;
            }
        }
        status.Received.resize(std::min(status.Received.size(), kCatAnswerLength));
    }
    // Whatever came is judged, after a failed write too: those bytes would tune the board alike.
    CutIfAnswer(status);
    return status;
}

} // namespace

CatSource::~CatSource() = default;

CatSetResult CatSource::Apply(const rigctl::RadioSet&) {
    return {kSetNotAvailable, QueryStatus()};
}

SerialCatSource::SerialCatSource(std::unique_ptr<serial::SerialPort> port)
    : port_(std::move(port)) {}

CatStatus SerialCatSource::QueryStatus() {
    bool refused = false;
    return SerialStatus(port_.get(), {}, refused);
}

CatSetResult SerialCatSource::Apply(const rigctl::RadioSet& set) {
    const std::optional<std::string> command = KenwoodSetCommand(set);
    if (!command) {
        return {kSetInvalid, QueryStatus()};
    }
    bool refused = false;
    CatStatus status = SerialStatus(port_.get(), *command, refused);
    // A write that failed may have left the set unsent, or half sent.
    const int sent = status.Outcome == CatOutcome::WriteFailed ? kSetLinkFailed
                     : refused                                 ? kSetRefused
                                                               : kSetConfirmed;
    const int report = SetReport(set, sent, status);
    return {report, std::move(status)};
}

rigctl::RigState StatedState(const CatStatus& status) {
    const std::optional<std::uint64_t> frequency = WholeFrequency(status.Fields);
    const bool transmitStated = status.Fields.TxFlagText == "0" || status.Fields.TxFlagText == "1";
    if (status.Outcome != CatOutcome::Answered || !StatedFrequency(status.Fields) || !frequency ||
        !transmitStated) {
        return {};
    }
    rigctl::RigState state;
    state.Current = true;
    state.FrequencyHz = *frequency;
    state.Mode = status.Mode;
    state.PassbandHz = status.PassbandHz;
    state.Transmitting = status.Fields.TxFlagText == "1";
    state.Split = status.Split;
    return state;
}

std::string_view KenwoodModeName(char digit) {
    if (digit < '0' || digit > '9') {
        return {};
    }
    return kKenwoodModes[static_cast<std::size_t>(digit - '0')];
}

std::optional<char> KenwoodModeDigit(std::string_view name) {
    if (name.empty()) {
        return std::nullopt;
    }
    const auto found = std::find(kKenwoodModes.begin(), kKenwoodModes.end(), name);
    if (found == kKenwoodModes.end()) {
        return std::nullopt;
    }
    return static_cast<char>('0' + (found - kKenwoodModes.begin()));
}

std::optional<std::string> KenwoodSetCommand(const rigctl::RadioSet& set) {
    if (const auto* frequency = std::get_if<rigctl::FrequencySet>(&set)) {
        if (frequency->FrequencyHz > rigctl::kMaxSetFrequencyHz) {
            return std::nullopt;
        }
        // Every hertz, in the eleven digits of the radio's frequency field.
        std::string command = "FA00000000000;";
        std::uint64_t rest = frequency->FrequencyHz;
        for (std::size_t at = command.size() - 1; at > 2 && rest > 0; rest /= 10) {
            command[--at] = static_cast<char>('0' + rest % 10);
        }
        return command;
    }
    if (const auto* mode = std::get_if<rigctl::ModeSet>(&set)) {
        const std::optional<char> digit = KenwoodModeDigit(mode->Mode);
        if (!digit) {
            return std::nullopt;
        }
        return std::string("MD") + *digit + ";";
    }
    return std::get<rigctl::PttSet>(set).On ? std::string("TX;") : std::string("RX;");
}

bool StatesSet(const rigctl::RigState& state, const rigctl::RadioSet& set) {
    if (!state.Current) {
        return false;
    }
    if (const auto* frequency = std::get_if<rigctl::FrequencySet>(&set)) {
        return state.FrequencyHz == frequency->FrequencyHz;
    }
    if (const auto* mode = std::get_if<rigctl::ModeSet>(&set)) {
        return state.Mode == mode->Mode;
    }
    return state.Transmitting == std::get<rigctl::PttSet>(set).On;
}

int SetReport(const rigctl::RadioSet& set, int sent, const CatStatus& readBack) {
    if (readBack.LinkGone) {
        return kSetLinkFailed;
    }
    if (sent != kSetConfirmed) {
        return sent;
    }
    switch (readBack.Outcome) {
    case CatOutcome::Answered:
        break;
    case CatOutcome::Silent:
        return kSetTimedOut;
    case CatOutcome::Unreadable:
        return kSetGarbled;
    case CatOutcome::NoPort:
    case CatOutcome::WriteFailed:
    case CatOutcome::ReadFailed:
    case CatOutcome::Closed:
        return kSetLinkFailed;
    case CatOutcome::NoTransmitState:
    case CatOutcome::NoFrequency:
        return kSetRefused;
    }
    return StatesSet(StatedState(readBack), set) ? kSetConfirmed : kSetRefused;
}

void CutIfAnswer(CatStatus& status) {
    status.Fields = CutCatAnswer(status.Received);
    // A whole record's length that is not one record: a digit pushed into the frequency field can
    // read as another frequency in the same band, whose word would tune the board off for a tick;
    // the record's ends are all that show it. A shorter answer stopped early and is judged by its
    // fields.
    if (status.Received.size() == kCatAnswerLength && !IsIfRecord(status.Received)) {
        status.Outcome = CatOutcome::NoFrequency;
        return;
    }
    if (const CatOutcome stated = JudgeIfAnswer(status.Fields); stated != CatOutcome::Answered) {
        status.Outcome = stated;
    }
    if (IsIfRecord(status.Received)) {
        status.Mode = std::string(KenwoodModeName(status.Received[kModeOffset]));
        status.Split = status.Received[kSplitOffset] == '1';
    }
}

std::optional<std::string> NetworkAddressOf(std::string_view name, const serial::PortNameMap& map) {
    std::optional<std::string> resolved = serial::ResolvePortName(name, map);
    if (resolved && IsCatAddress(*resolved)) {
        return resolved;
    }
    return std::nullopt;
}

CatOpenResult OpenCatSource(std::string_view name, const serial::PortNameMap& map,
                            const SerialPortOpener& openSerial) {
    serial::LineSettings state{};
    serial::PortTimeouts timeouts{};
    return OpenCatSource(name, map, openSerial, state, timeouts);
}

CatOpenResult OpenCatSource(std::string_view name, const serial::PortNameMap& map,
                            const SerialPortOpener& openSerial, serial::LineSettings& state,
                            serial::PortTimeouts& timeouts) {
    // A network address, typed or given to a COM name in the map, is never a device path; a
    // malformed one fails here too, rather than being tried as a file.
    if (const std::optional<std::string> address = NetworkAddressOf(name, map)) {
        return OpenNetworkCatSource(*address);
    }
    serial::OpenResult opened = openSerial ? openSerial(name) : serial::OpenSerialPort(name, map);
    CatOpenResult result;
    if (!opened.port) {
        result.Error = opened.error;
        result.Cause = std::move(opened.cause);
        return result;
    }
    result.Setup = serial::ConfigurePort(*opened.port, serial::kCatPortProfile, state, timeouts);
    result.Source = std::make_unique<SerialCatSource>(std::move(opened.port));
    return result;
}

} // namespace varnok::cat
