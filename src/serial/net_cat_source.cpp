// One CAT question over a TCP connection, for each of the two protocols, and the readers of
// their answers. Every wait ends at the tick's budget and every buffer has a fixed bound.
#include "serial/net_cat_source.h"

#include <array>
#include <functional>
#include <utility>

namespace varnok::serial {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (!IsDigit(c)) {
            return false;
        }
    }
    return true;
}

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
    if (!AllDigits(whole)) {
        return std::nullopt;
    }
    if (point != std::string_view::npos && !AllDigits(line.substr(point + 1))) {
        return std::nullopt;
    }
    return whole;
}

// An error report: "RPRT" and a signed number.
bool IsReport(std::string_view line) {
    constexpr std::string_view kReport = "RPRT ";
    if (!line.starts_with(kReport)) {
        return false;
    }
    std::string_view code = line.substr(kReport.size());
    if (code.starts_with('-')) {
        code.remove_prefix(1);
    }
    return AllDigits(code);
}

std::optional<std::string> TransmitFlag(std::string_view line) {
    if (IsReport(line)) {
        return "0";
    }
    if (!AllDigits(line)) {
        return std::nullopt;
    }
    return line.find_first_not_of('0') == std::string_view::npos ? "0" : "1";
}

// How one exchange ended before its answer was read.
struct Exchange {
    CatStatus Status;
    bool Complete = false;
};

// Clears what is waiting, sends the query and receives until `done` says the answer is in, the
// `capacity` is reached or the budget ends. Outcome and Received are set; the caller reads the
// fields from Received.
Exchange Converse(TcpConnection& connection, std::string_view query, std::size_t capacity,
                  const std::function<bool(std::string_view)>& done) {
    const NetClock::time_point deadline = NetClock::now() + kNetCatBudget;
    Exchange exchange;
    CatStatus& status = exchange.Status;
    const auto fail = [&](CatOutcome outcome, const NetResult& result) {
        status.Outcome = outcome;
        status.Error = result.Error;
        status.LinkGone = true;
        return exchange;
    };
    const auto closed = [&] {
        status.Outcome = CatOutcome::Closed;
        status.LinkGone = true;
        return exchange;
    };

    // A greeting, or the late answer of a question given up on, is no answer to this one.
    const NetResult cleared = connection.DiscardWaiting(kNetDiscardLimit);
    if (cleared.Status == NetStatus::Closed) {
        return closed();
    }
    if (cleared.Status == NetStatus::Failed) {
        return fail(CatOutcome::ReadFailed, cleared);
    }
    const NetResult sent = connection.Send(query, deadline);
    if (sent.Status == NetStatus::Failed) {
        return fail(CatOutcome::WriteFailed, sent);
    }
    if (sent.Status == NetStatus::TimedOut) {
        // The server takes nothing in: as silent as one that answers nothing.
        status.Outcome = CatOutcome::Silent;
        return exchange;
    }

    std::array<char, kRigctlAnswerLimit> buffer{};
    std::size_t have = 0;
    capacity = std::min(capacity, buffer.size());
    while (have < capacity) {
        const NetResult got = connection.Receive(buffer.data() + have, capacity - have, deadline);
        have += got.Count;
        status.Received.assign(buffer.data(), have);
        if (got.Status == NetStatus::Closed) {
            return closed();
        }
        if (got.Status == NetStatus::Failed) {
            return fail(CatOutcome::ReadFailed, got);
        }
        if (done(status.Received)) {
            exchange.Complete = true;
            break;
        }
        if (got.Status == NetStatus::TimedOut) {
            break;
        }
    }
    exchange.Complete = exchange.Complete || have == capacity;
    status.Outcome = have == 0 ? CatOutcome::Silent : CatOutcome::Answered;
    return exchange;
}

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
        // A wrong first line needs no second one to be judged.
        if (&line == &lines[0] && !WholeHertz(line)) {
            reading.Verdict = RigctlVerdict::Unreadable;
            return reading;
        }
    }
    const std::string_view hertz = *WholeHertz(lines[0]);
    const std::optional<std::string> transmit = TransmitFlag(lines[1]);
    if (!transmit) {
        reading.Verdict = RigctlVerdict::Unreadable;
        return reading;
    }
    reading.Verdict = RigctlVerdict::Complete;
    reading.Length = at;
    // The same field an IF answer gives: the low digits, leading zeros filled in.
    std::string freqText(kCatFreqWidth, '0');
    const std::size_t kept = std::min(hertz.size(), kCatFreqWidth);
    freqText.replace(kCatFreqWidth - kept, kept, hertz.substr(hertz.size() - kept));
    reading.Fields.CatAnswer = std::string(received.substr(0, std::min(at, kCatAnswerLength)));
    reading.Fields.CatFreqText = std::move(freqText);
    reading.Fields.TxFlagText = *transmit;
    return reading;
}

std::size_t KenwoodAnswerLength(std::string_view received) {
    const std::size_t end = received.find(';');
    if (end != std::string_view::npos && end < kCatAnswerLength) {
        return end + 1;
    }
    return received.size() >= kCatAnswerLength ? kCatAnswerLength : 0;
}

RigctlCatSource::RigctlCatSource(std::unique_ptr<TcpConnection> connection)
    : connection_(std::move(connection)) {}

CatStatus RigctlCatSource::QueryStatus() {
    Exchange exchange =
        Converse(*connection_, kRigctlQuery, kRigctlAnswerLimit, [](std::string_view received) {
            return ReadRigctlAnswer(received).Verdict != RigctlVerdict::Incomplete;
        });
    CatStatus& status = exchange.Status;
    if (status.Outcome != CatOutcome::Answered) {
        return std::move(status);
    }
    RigctlReading reading = ReadRigctlAnswer(status.Received);
    switch (reading.Verdict) {
    case RigctlVerdict::Complete:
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
    return std::move(status);
}

KenwoodTcpCatSource::KenwoodTcpCatSource(std::unique_ptr<TcpConnection> connection)
    : connection_(std::move(connection)) {}

CatStatus KenwoodTcpCatSource::QueryStatus() {
    Exchange exchange =
        Converse(*connection_, kCatQuery, kCatAnswerLength,
                 [](std::string_view received) { return KenwoodAnswerLength(received) != 0; });
    CatStatus& status = exchange.Status;
    if (status.Outcome == CatOutcome::Answered) {
        // What a TCP segment brought past the answer is a leftover, thrown away with the next
        // question's clearing; a cut answer is judged by its fields, as on the serial port.
        if (const std::size_t length = KenwoodAnswerLength(status.Received); length != 0) {
            status.Received.resize(length);
        }
        status.Fields = CutCatAnswer(status.Received);
    }
    return std::move(status);
}

CatOpenResult OpenNetworkCatSource(std::string_view address, std::chrono::milliseconds budget) {
    CatOpenResult result;
    const CatAddressParse parsed = ParseCatAddress(address);
    if (!parsed.Address) {
        result.Cause = "not a usable address: " + parsed.Error;
        return result;
    }
    ConnectResult connected = ConnectTcp(parsed.Address->Host, parsed.Address->Port, budget);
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

} // namespace varnok::serial
