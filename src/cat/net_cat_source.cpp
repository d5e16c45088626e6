// One CAT question over a TCP connection, for each of the two protocols, and the readers of
// their answers. Every wait ends at the tick's budget and every buffer has a fixed bound.
#include "cat/net_cat_source.h"

#include "serial/ascii_text.h"

#include <algorithm>
#include <array>
#include <functional>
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
    std::array<char, std::max(kRigctlAnswerLimit, kKenwoodConversationLimit)> buffer_{};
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
    CatStatus status = Converse(*connection_);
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
    if (conversation.Clear() &&
        conversation.Ask(kRigctlFrequencyQuery, kRigctlAnswerLimit, firstLine) &&
        !judged(conversation.Received())) {
        conversation.Ask(kRigctlTransmitQuery, kRigctlAnswerLimit, judged);
    }
    CatStatus status = conversation.Status();
    if (status.Outcome != CatOutcome::Answered) {
        return status;
    }
    RigctlReading reading = ReadRigctlAnswer(status.Received);
    switch (reading.Verdict) {
    case RigctlVerdict::Complete:
        status.Received.resize(reading.Length);
        status.Fields = std::move(reading.Fields);
        break;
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

KenwoodTcpCatSource::KenwoodTcpCatSource(std::unique_ptr<net::TcpConnection> connection)
    : NetCatSource(std::move(connection)) {}

CatStatus KenwoodTcpCatSource::Converse(net::TcpConnection& connection) {
    Conversation conversation(connection);
    if (conversation.Clear()) {
        conversation.Ask(kCatQuery, kKenwoodConversationLimit, [](std::string_view received) {
            return FindKenwoodAnswer(received).Length != 0;
        });
    }
    CatStatus status = conversation.Status();
    if (status.Outcome != CatOutcome::Answered) {
        return status;
    }
    const KenwoodAnswerPlace place = FindKenwoodAnswer(status.Received);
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
