// One CAT question over a TCP connection, for each of the two protocols, and the readers of
// their answers. Every wait ends at the tick's budget and every buffer has a fixed bound.
#include "cat/net_cat_source.h"

#include "rigctl/rigctl_command.h"
#include "serial/ascii_text.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>

namespace varnok::cat {

namespace {

// The line's text without its line end (LF, or CR LF).
std::string_view LineText(std::string_view line) {
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return line;
}

// "14200000" or "14200000.000000": the whole hertz, digits only; nullopt for anything else.
std::optional<std::string_view> WholeHertz(std::string_view line) {
    const std::size_t point = line.find('.');
    const std::string_view whole = line.substr(0, point);
    if (!serial::AllAsciiDigits(whole)) {
        return std::nullopt;
    }
    if (point != std::string_view::npos && !serial::AllAsciiDigits(line.substr(point + 1))) {
        return std::nullopt;
    }
    return whole;
}

// What the second line says of the transmit state: "0" receive, "1" transmit, nullopt when it
// states none. Hamlib's PTT states are 0 (off) and 1 to 3 (on, on by microphone, on by data).
// A server that keeps no transmit state says so with an error report: Hamlib's "not implemented"
// (-4) and "not available" (-11), and the "RPRT 1" gqrx and SDR++ give to a command they do not
// know; that is a receiver, so receive. Any other report says the question failed this time
// (rigctld's -5 when the rig timed out, as RF in the rig's USB cable causes while transmitting),
// which tells nothing of the state.
std::optional<std::string> TransmitFlag(std::string_view line) {
    if (line == "0" || line == "RPRT -4" || line == "RPRT -11" || line == "RPRT 1") {
        return "0";
    }
    if (line == "1" || line == "2" || line == "3") {
        return "1";
    }
    return std::nullopt;
}

// Hamlib's report of a command's result, "RPRT" and a whole number, which a server sends in place
// of the value when the command failed.
bool IsReport(std::string_view line) {
    constexpr std::string_view kHead = "RPRT ";
    if (!line.starts_with(kHead)) {
        return false;
    }
    std::string_view code = line.substr(kHead.size());
    if (code.starts_with('-')) {
        code.remove_prefix(1);
    }
    return serial::AllAsciiDigits(code);
}

// A mode's name as Hamlib's servers give it: "USB", "PKTUSB", "WFM_ST", "FM-D"; a letter first,
// so that a number (the answer to another question) is never taken for one.
bool IsModeName(std::string_view name) {
    constexpr std::size_t kLongestName = 16;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return !name.empty() && name.size() <= kLongestName && letter(name.front()) &&
           std::all_of(name.begin(), name.end(), [&](char c) {
               return letter(c) || serial::IsAsciiDigit(c) || c == '_' || c == '-';
           });
}

// The next whole line from `at`: its text without the line end, and where the one after it
// starts; nullopt while it is unfinished. `tooLong` is set for a line over kRigctlLineLimit,
// finished or not, its line end counted.
std::optional<std::pair<std::string_view, std::size_t>> NextLine(std::string_view received,
                                                                 std::size_t at, bool& tooLong) {
    const std::size_t end = received.find('\n', at);
    const std::size_t length = (end == std::string_view::npos ? received.size() + 1 : end + 1) - at;
    tooLong = length > kRigctlLineLimit;
    if (tooLong || end == std::string_view::npos) {
        return std::nullopt;
    }
    return std::pair{LineText(received.substr(at, end - at)), end + 1};
}

// One tick's conversation: the deadline, what came in so far and how it went. Every step
// returns false once the conversation is over, its outcome set.
class Conversation {
public:
    explicit Conversation(net::TcpConnection& connection)
        : connection_(connection), deadline_(net::NetClock::now() + kNetCatBudget) {}

    // Throws away what is waiting: a greeting, or the late answer of a question given up on, is
    // no answer to this one.
    bool Clear() {
        const net::NetResult cleared = connection_.DiscardWaiting(kNetDiscardLimit);
        return cleared.Status == net::NetStatus::Done || End(cleared, CatOutcome::ReadFailed);
    }

    // Sends the query, then receives until `done` says the answer is in (true), the `capacity` of
    // the whole conversation is reached (true) or the budget ends (false).
    bool Ask(std::string_view query, std::size_t capacity,
             const std::function<bool(std::string_view)>& done) {
        const net::NetResult sent = connection_.Send(query, deadline_);
        if (sent.Status == net::NetStatus::TimedOut) {
            // The server takes nothing in: as silent as one that answers nothing.
            return Finish();
        }
        if (sent.Status != net::NetStatus::Done) {
            return End(sent, CatOutcome::WriteFailed);
        }
        capacity = std::min(capacity, buffer_.size());
        while (have_ < capacity && !done(Received())) {
            const net::NetResult got =
                connection_.Receive(buffer_.data() + have_, capacity - have_, deadline_);
            have_ += got.Count;
            if (got.Status == net::NetStatus::TimedOut) {
                return Finish();
            }
            if (got.Status != net::NetStatus::Done) {
                return End(got, CatOutcome::ReadFailed);
            }
        }
        return true;
    }

    // Outcome Answered or Silent by what came, and Received set, unless a step ended it before.
    CatStatus Status() {
        if (!over_) {
            Finish();
        }
        return std::move(status_);
    }

    std::string_view Received() const { return std::string_view(buffer_.data(), have_); }

private:
    bool Finish() {
        status_.Outcome = have_ == 0 ? CatOutcome::Silent : CatOutcome::Answered;
        status_.Received.assign(Received());
        over_ = true;
        return false;
    }

    // A closed or failed connection: whatever came is no answer, and the link is gone.
    bool End(const net::NetResult& result, CatOutcome failure) {
        status_.Outcome = result.Status == net::NetStatus::Closed ? CatOutcome::Closed : failure;
        status_.Error = result.Error;
        status_.LinkGone = true;
        status_.Received.assign(Received());
        over_ = true;
        return false;
    }

    net::TcpConnection& connection_;
    net::NetClock::time_point deadline_;
    std::array<char,
               std::max({kRigctlAnswerLimit, kRigctlConversationLimit, kKenwoodConversationLimit})>
        buffer_{};
    std::size_t have_ = 0;
    CatStatus status_;
    bool over_ = false;
};

} // namespace

RigctlReading ReadRigctlAnswer(std::string_view received) {
    RigctlReading reading;
    std::array<std::string_view, 2> lines;
    std::size_t at = 0;
    for (std::string_view& line : lines) {
        const std::size_t end = received.find('\n', at);
        // An unfinished line counts with the line end it still needs.
        const std::size_t length =
            (end == std::string_view::npos ? received.size() + 1 : end + 1) - at;
        if (length > kRigctlLineLimit) {
            reading.Verdict = RigctlVerdict::Unreadable;
            return reading;
        }
        if (end == std::string_view::npos) {
            return reading; // Incomplete
        }
        line = LineText(received.substr(at, end - at));
        at = end + 1;
        // A first line that is no frequency needs no second one to be judged. An error report
        // is the server's whole answer, the conversation in step; anything else is no rigctl
        // answer, and nothing after it can be trusted.
        if (&line == &lines[0] && !WholeHertz(line)) {
            if (IsReport(line)) {
                reading.Verdict = RigctlVerdict::NoFrequency;
                reading.Length = at;
                reading.Fields.CatAnswer =
                    std::string(received.substr(0, std::min(at, kCatAnswerLength)));
                return reading;
            }
            reading.Verdict = RigctlVerdict::Unreadable;
            return reading;
        }
    }
    const std::string_view hertz = *WholeHertz(lines[0]);
    const std::optional<std::string> transmit = TransmitFlag(lines[1]);
    reading.Length = at;
    reading.Fields.CatAnswer = std::string(received.substr(0, std::min(at, kCatAnswerLength)));
    if (!transmit) {
        reading.Verdict = RigctlVerdict::NoTransmitState;
        return reading;
    }
    reading.Verdict = RigctlVerdict::Complete;
    // The same field an IF answer gives: the low digits, leading zeros filled in; the digits
    // above them, however many, go along so that the frequency is judged whole.
    std::string freqText(kCatFreqWidth, '0');
    const std::size_t kept = std::min(hertz.size(), kCatFreqWidth);
    freqText.replace(kCatFreqWidth - kept, kept, hertz.substr(hertz.size() - kept));
    reading.Fields.CatFreqText = std::move(freqText);
    reading.Fields.HighFreqText = std::string(hertz.substr(0, hertz.size() - kept));
    reading.Fields.TxFlagText = *transmit;
    return reading;
}

RigctlModeReading ReadRigctlMode(std::string_view received) {
    RigctlModeReading reading;
    bool tooLong = false;
    const auto name = NextLine(received, 0, tooLong);
    if (!name) {
        reading.Verdict = tooLong ? RigctlModeVerdict::Unreadable : RigctlModeVerdict::Incomplete;
        return reading;
    }
    if (IsReport(name->first)) {
        reading.Verdict = RigctlModeVerdict::NotStated;
        reading.Length = name->second;
        return reading;
    }
    if (!IsModeName(name->first)) {
        reading.Verdict = RigctlModeVerdict::Unreadable;
        return reading;
    }
    const auto passband = NextLine(received, name->second, tooLong);
    if (!passband) {
        reading.Verdict = tooLong ? RigctlModeVerdict::Unreadable : RigctlModeVerdict::Incomplete;
        return reading;
    }
    const std::optional<std::int32_t> hertz = ParseCatFrequency(passband->first);
    if (!hertz) {
        reading.Verdict = RigctlModeVerdict::Unreadable;
        return reading;
    }
    reading.Verdict = RigctlModeVerdict::Stated;
    reading.Length = passband->second;
    reading.Mode = std::string(name->first);
    reading.PassbandHz = *hertz;
    return reading;
}

std::optional<std::string> RigctlSetCommand(const rigctl::RadioSet& set) {
    if (const auto* frequency = std::get_if<rigctl::FrequencySet>(&set)) {
        if (frequency->FrequencyHz > rigctl::kMaxSetFrequencyHz) {
            return std::nullopt;
        }
        return "F " + std::to_string(frequency->FrequencyHz) + "\n";
    }
    if (const auto* mode = std::get_if<rigctl::ModeSet>(&set)) {
        const bool known =
            std::any_of(rigctl::kRigctlModes.begin(), rigctl::kRigctlModes.end(),
                        [&](const rigctl::RigctlMode& each) { return each.Name == mode->Mode; });
        if (!known || mode->PassbandHz < rigctl::kPassbandUnchanged ||
            mode->PassbandHz > rigctl::kMaxPassbandHz) {
            return std::nullopt;
        }
        return "M " + mode->Mode + " " + std::to_string(mode->PassbandHz) + "\n";
    }
    return std::get<rigctl::PttSet>(set).On ? std::string("T 1\n") : std::string("T 0\n");
}

std::optional<int> RigctlReportCode(std::string_view line) {
    if (!IsReport(line)) {
        return std::nullopt;
    }
    return ParseCatFrequency(line.substr(std::string_view("RPRT ").size()));
}

KenwoodAnswerPlace FindKenwoodAnswer(std::string_view received) {
    constexpr std::string_view kIfHead = kCatQuery.substr(0, 2);
    std::size_t at = 0;
    while (at < received.size()) {
        const std::string_view rest = received.substr(at);
        const std::size_t end = rest.find(';');
        if (rest.starts_with(kIfHead)) {
            if (end != std::string_view::npos && end < kCatAnswerLength) {
                return {at, end + 1};
            }
            return {at, rest.size() >= kCatAnswerLength ? kCatAnswerLength : 0};
        }
        if (rest.starts_with(kKenwoodErrorAnswer)) {
            return {at, kKenwoodErrorAnswer.size()};
        }
        if (end == std::string_view::npos) {
            return {at, 0};
        }
        at += end + 1;
    }
    return {at, 0};
}

NetCatSource::NetCatSource(std::unique_ptr<net::TcpConnection> connection)
    : connection_(std::move(connection)) {}

CatStatus NetCatSource::QueryStatus() {
    if (!connection_) {
        return {};
    }
    return Ended(Converse(*connection_));
}

CatSetResult NetCatSource::Apply(const rigctl::RadioSet& set) {
    if (!connection_) {
        return {kSetLinkFailed, {}};
    }
    CatSetResult result = ConverseSet(*connection_, set);
    result.Status = Ended(std::move(result.Status));
    result.Report = SetReport(set, result.Report, result.Status);
    return result;
}

CatStatus NetCatSource::Ended(CatStatus status) {
    const bool finished = status.Outcome == CatOutcome::Answered || status.StatesNoTuning();
    if (!finished) {
        // An answer still on its way, or the rest of one, would be read as the next question's.
        status.Disconnected = !status.LinkGone;
        connection_.reset();
    }
    return status;
}

bool NetCatSource::StillConnected() {
    return connection_ &&
           connection_->DiscardWaiting(kNetDiscardLimit).Status == net::NetStatus::Done;
}

RigctlCatSource::RigctlCatSource(std::unique_ptr<net::TcpConnection> connection)
    : NetCatSource(std::move(connection)) {}

CatStatus RigctlCatSource::Converse(net::TcpConnection& connection) {
    Conversation conversation(connection);
    const auto judged = [](std::string_view received) {
        return ReadRigctlAnswer(received).Verdict != RigctlVerdict::Incomplete;
    };
    const auto firstLine = [&](std::string_view received) {
        return received.find('\n') != std::string_view::npos || judged(received);
    };
    const auto tuningStated = [](std::string_view received) {
        return ReadRigctlAnswer(received).Verdict == RigctlVerdict::Complete;
    };
    const auto modeJudged = [](std::string_view received) {
        const std::size_t tuning = ReadRigctlAnswer(received).Length;
        return ReadRigctlMode(received.substr(tuning)).Verdict != RigctlModeVerdict::Incomplete;
    };
    // Each question once the answer before it is in (see kRigctlFrequencyQuery); the mode only
    // once the tuning is stated, since an answer that states none is the tick's whole answer.
    if (conversation.Clear() &&
        conversation.Ask(kRigctlFrequencyQuery, kRigctlAnswerLimit, firstLine) &&
        !judged(conversation.Received()) &&
        conversation.Ask(kRigctlTransmitQuery, kRigctlAnswerLimit, judged) && askMode_ &&
        tuningStated(conversation.Received())) {
        conversation.Ask(kRigctlModeQuery, kRigctlConversationLimit, modeJudged);
    }
    CatStatus status = conversation.Status();
    if (status.Outcome != CatOutcome::Answered) {
        return status;
    }
    RigctlReading reading = ReadRigctlAnswer(status.Received);
    switch (reading.Verdict) {
    case RigctlVerdict::Complete: {
        RigctlModeReading mode;
        if (askMode_) {
            mode = ReadRigctlMode(std::string_view(status.Received).substr(reading.Length));
        }
        if (mode.Verdict == RigctlModeVerdict::Unreadable) {
            // No mode, nor anything else this server could have sent for it: out of step.
            status.Outcome = CatOutcome::Unreadable;
            break;
        }
        if (mode.Verdict == RigctlModeVerdict::Incomplete) {
            // Not asked, or not answered in full within the budget: the tuning stands alone.
            askMode_ = false;
        }
        status.Received.resize(reading.Length + mode.Length);
        status.Fields = std::move(reading.Fields);
        status.Mode = mode.Mode;
        status.PassbandHz = mode.PassbandHz;
        break;
    }
    case RigctlVerdict::NoTransmitState:
    case RigctlVerdict::NoFrequency:
        status.Outcome = reading.Verdict == RigctlVerdict::NoFrequency
                             ? CatOutcome::NoFrequency
                             : CatOutcome::NoTransmitState;
        status.Received.resize(reading.Length);
        status.Fields = std::move(reading.Fields);
        break;
    case RigctlVerdict::Unreadable:
        status.Outcome = CatOutcome::Unreadable;
        break;
    case RigctlVerdict::Incomplete:
        // Half an answer within the budget: a server that stopped answering.
        status.Outcome = CatOutcome::Silent;
        break;
    }
    return status;
}

CatSetResult RigctlCatSource::ConverseSet(net::TcpConnection& connection,
                                          const rigctl::RadioSet& set) {
    const std::optional<std::string> command = RigctlSetCommand(set);
    if (!command) {
        return {kSetInvalid, Converse(connection)};
    }
    Conversation conversation(connection);
    if (conversation.Clear()) {
        conversation.Ask(*command, kRigctlLineLimit, [](std::string_view received) {
            return received.find('\n') != std::string_view::npos;
        });
    }
    CatStatus status = conversation.Status();
    if (status.Outcome != CatOutcome::Answered) {
        return {status.Outcome == CatOutcome::Silent ? kSetTimedOut : kSetLinkFailed,
                std::move(status)};
    }
    bool tooLong = false;
    const auto line = NextLine(status.Received, 0, tooLong);
    const std::optional<int> code = line ? RigctlReportCode(line->first) : std::nullopt;
    if (!code) {
        // Half a line within the budget, or a line that is no report: the conversation is out of
        // step, and nothing read back on it could be trusted.
        const bool silent = !line && !tooLong;
        status.Outcome = silent ? CatOutcome::Silent : CatOutcome::Unreadable;
        return {silent ? kSetTimedOut : kSetGarbled, std::move(status)};
    }
    // The server's own code goes to the client; a positive one (gqrx's "RPRT 1") is no Hamlib
    // code.
    const int sent = *code == 0 ? kSetConfirmed : *code < 0 ? *code : kSetRefused;
    return {sent, Converse(connection)};
}

KenwoodTcpCatSource::KenwoodTcpCatSource(std::unique_ptr<net::TcpConnection> connection)
    : NetCatSource(std::move(connection)) {}

namespace {

// Where the answer to "IF;" stands (FindKenwoodAnswer). After a set, a "?;" ahead of it is the
// radio's refusal of the set, not the answer (`refused`).
KenwoodAnswerPlace FindAnswerAfter(std::string_view received, bool afterSet, bool& refused) {
    KenwoodAnswerPlace place = FindKenwoodAnswer(received);
    refused = afterSet && place.Length == kKenwoodErrorAnswer.size() &&
              received.substr(place.Offset).starts_with(kKenwoodErrorAnswer);
    if (refused) {
        const std::size_t after = place.Offset + place.Length;
        const KenwoodAnswerPlace next = FindKenwoodAnswer(received.substr(after));
        place = {after + next.Offset, next.Length};
    }
    return place;
}

// The IF question, with `setCommand` ahead of it in the same write when given.
CatStatus KenwoodConversation(net::TcpConnection& connection, std::string_view setCommand,
                              bool& refused) {
    const bool afterSet = !setCommand.empty();
    Conversation conversation(connection);
    if (conversation.Clear()) {
        conversation.Ask(std::string(setCommand) + std::string(kCatQuery),
                         kKenwoodConversationLimit, [&](std::string_view received) {
                             return FindAnswerAfter(received, afterSet, refused).Length != 0;
                         });
    }
    CatStatus status = conversation.Status();
    const KenwoodAnswerPlace place = FindAnswerAfter(status.Received, afterSet, refused);
    if (status.Outcome != CatOutcome::Answered) {
        return status;
    }
    if (place.Length == 0) {
        // No answer within the budget, or half of one, whose rest would come ahead of the next:
        // a server that stopped answering. Or the whole room taken by records that are none.
        status.Outcome = status.Received.size() >= kKenwoodConversationLimit
                             ? CatOutcome::Unreadable
                             : CatOutcome::Silent;
        return status;
    }
    // A record of another command is no answer, however much of it reads like one (a greeting
    // that came after the question, a frequency pushed by auto-information); what came past the
    // answer is a leftover, thrown away with the next question's clearing. The answer is judged
    // by its fields, as on the serial port.
    status.Received = status.Received.substr(place.Offset, place.Length);
    CutIfAnswer(status);
    return status;
}

} // namespace

CatStatus KenwoodTcpCatSource::Converse(net::TcpConnection& connection) {
    bool refused = false;
    return KenwoodConversation(connection, {}, refused);
}

CatSetResult KenwoodTcpCatSource::ConverseSet(net::TcpConnection& connection,
                                              const rigctl::RadioSet& set) {
    const std::optional<std::string> command = KenwoodSetCommand(set);
    if (!command) {
        return {kSetInvalid, Converse(connection)};
    }
    bool refused = false;
    CatStatus status = KenwoodConversation(connection, *command, refused);
    return {refused ? kSetRefused : kSetConfirmed, std::move(status)};
}

CatOpenResult OpenNetworkCatSource(std::string_view address, std::chrono::milliseconds budget) {
    CatOpenResult result;
    const CatAddressParse parsed = ParseCatAddress(address);
    if (!parsed.Address) {
        result.Cause = "not a usable address: " + parsed.Error;
        return result;
    }
    net::ConnectResult connected =
        net::ConnectTcp(parsed.Address->Host, parsed.Address->Port, budget);
    if (!connected.Connection) {
        result.Error = connected.Error;
        result.Cause = std::move(connected.Cause);
        return result;
    }
    if (parsed.Address->Protocol == CatProtocol::Rigctl) {
        result.Source = std::make_unique<RigctlCatSource>(std::move(connected.Connection));
    } else {
        result.Source = std::make_unique<KenwoodTcpCatSource>(std::move(connected.Connection));
    }
    return result;
}

} // namespace varnok::cat
