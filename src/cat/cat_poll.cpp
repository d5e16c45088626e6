// One CAT query over the port and the cutting of its answer by fixed positions. Timing of the
// poll and what the window makes of the fields are left to the window.
#include "cat/cat_poll.h"

#include "serial/ascii_text.h"

#include <array>
#include <cstdint>
#include <limits>

namespace varnok::cat {

namespace {

std::string_view Field(std::string_view answer, std::size_t offset, std::size_t width) {
    if (answer.size() <= offset) {
        return {};
    }
    return answer.substr(offset, width);
}

} // namespace

CatQueryResult QueryCatStatus(serial::SerialPort* port, std::string_view setCommand) {
    CatQueryResult result;
    if (port == nullptr) {
        return result;
    }
    // A failed purge is not looked at: if the device is gone, the write and the read say so.
    port->PurgeComm();
    std::size_t written = 0;
    // A failed write does not end the query: the read then normally brings nothing and the link
    // counts as lost, but whatever does come is judged like any answer.
    const std::string query = std::string(setCommand) + std::string(kCatQuery);
    const bool wrote = port->WriteFile(query.data(), query.size(), written);
    const int writeError = wrote ? 0 : port->GetLastError();
    std::array<char, kKenwoodErrorAnswer.size() + kCatAnswerLength> answer{};
    // After a set, the radio's "?;" for it may come ahead of the answer; otherwise the read is one
    // answer long, so that it ends as soon as the answer is in.
    const std::size_t count = setCommand.empty() ? kCatAnswerLength : answer.size();
    std::size_t received = 0;
    if (!port->ReadFile(answer.data(), count, received)) {
        result.Outcome = CatOutcome::ReadFailed;
        result.Error = port->GetLastError();
        return result;
    }
    result.Received.assign(answer.data(), received);
    if (!wrote) {
        result.Outcome = CatOutcome::WriteFailed;
        result.Error = writeError;
    } else {
        result.Outcome = received == 0 ? CatOutcome::Silent : CatOutcome::Answered;
    }
    return result;
}

const char* OutcomeName(CatOutcome outcome) {
    switch (outcome) {
    case CatOutcome::Answered:
        return "answered";
    case CatOutcome::NoPort:
        return "no port";
    case CatOutcome::WriteFailed:
        return "write failed";
    case CatOutcome::ReadFailed:
        return "read failed";
    case CatOutcome::Silent:
        return "silent";
    case CatOutcome::Closed:
        return "closed by the server";
    case CatOutcome::Unreadable:
        return "unreadable answer";
    case CatOutcome::NoTransmitState:
        return "no transmit state in the answer";
    case CatOutcome::NoFrequency:
        return "no frequency in the answer";
    }
    return "?";
}

CatFields CutCatAnswer(std::string_view received) {
    std::string_view answer = received.substr(0, received.find('\0'));
    answer = answer.substr(0, kCatAnswerLength);
    return CatFields{std::string(answer), std::string(Field(answer, kCatFreqOffset, kCatFreqWidth)),
                     std::string(Field(answer, kTxFlagOffset, kTxFlagWidth)),
                     std::string(Field(answer, kCatHighFreqOffset, kCatHighFreqWidth))};
}

CatOutcome JudgeIfAnswer(const CatFields& fields) {
    if (fields.CatFreqText.empty()) {
        return CatOutcome::Answered;
    }
    // A character that is no digit where the frequency's high digits belong says the low eight
    // are not where they should be either: read as a frequency, they would tune the board to
    // whatever the shifted characters spell.
    if (!serial::AllAsciiDigits(fields.HighFreqText)) {
        return CatOutcome::NoFrequency;
    }
    if (fields.TxFlagText != "0" && fields.TxFlagText != "1") {
        return CatOutcome::NoTransmitState;
    }
    return CatOutcome::Answered;
}

bool IsIfRecord(std::string_view answer) {
    return answer.size() == kCatAnswerLength && answer.starts_with("IF") && answer.ends_with(';');
}

std::optional<std::int32_t> ParseCatFrequency(std::string_view catFreqText) {
    bool negative = false;
    if (!catFreqText.empty() && (catFreqText.front() == '+' || catFreqText.front() == '-')) {
        negative = catFreqText.front() == '-';
        catFreqText.remove_prefix(1);
    }
    if (catFreqText.empty()) {
        return std::nullopt;
    }
    // Magnitude limit of the sign given: 2^31 - 1, or 2^31 for a negative number.
    const std::int64_t limit =
        std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
    std::int64_t magnitude = 0;
    for (const char c : catFreqText) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) {
            return std::nullopt;
        }
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::optional<std::int32_t> StatedFrequency(const CatFields& fields) {
    const std::optional<std::int32_t> low = ParseCatFrequency(fields.CatFreqText);
    const std::string_view high = fields.HighFreqText;
    if (!low || high.find_first_not_of('0') == std::string_view::npos) {
        return low;
    }
    constexpr std::int32_t kAboveEveryBand = std::numeric_limits<std::int32_t>::max();
    if (!serial::AllAsciiDigits(high) || !serial::AllAsciiDigits(fields.CatFreqText)) {
        return kAboveEveryBand;
    }
    std::int64_t value = 0;
    for (const std::string_view digits : {high, std::string_view(fields.CatFreqText)}) {
        for (const char c : digits) {
            value = value * 10 + (c - '0');
            if (value > kAboveEveryBand) {
                return kAboveEveryBand;
            }
        }
    }
    return static_cast<std::int32_t>(value);
}

} // namespace varnok::cat
