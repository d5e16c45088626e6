// Fuzzes the readers of a rigctl server's answers to "f" and "t", and to "m", with any bytes, read
// as they would come off the connection: every prefix in turn. Checks what the CAT source relies
// on: once an answer is judged, more bytes never change the judgement; an answer still incomplete
// fits the receive buffer; a complete one gives the fields an IF answer gives, every digit of the
// frequency kept, its transmit flag only from a line that states a transmit state; one whose second
// line states none, or whose first is an error report, gives no field to tune by. The answer to "m"
// gives a mode only from a name line and a passband line, both whole and within the line limit.
#include "cat/cat_poll.h"
#include "cat/net_cat_source.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using varnok::cat::RigctlModeReading;
using varnok::cat::RigctlModeVerdict;
using varnok::cat::RigctlReading;
using varnok::cat::RigctlVerdict;
using varnok::fuzz::Require;

bool Digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view WithoutCr(std::string_view line) {
    return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

// The second line's transmit state, read here on its own: "0", "1", or empty when it states none.
std::string_view StatedTransmit(std::string_view line) {
    if (line == "0" || line == "RPRT -4" || line == "RPRT -11" || line == "RPRT 1") {
        return "0";
    }
    return line == "1" || line == "2" || line == "3" ? "1" : "";
}

// Hamlib's report of a result: "RPRT", a blank, an optional minus and digits.
bool IsReport(std::string_view line) {
    if (!line.starts_with("RPRT ")) {
        return false;
    }
    line.remove_prefix(5);
    return Digits(line.starts_with('-') ? line.substr(1) : line);
}

// A whole answer of one line, an error report to "f", checked against that line.
void CheckNoFrequency(std::string_view received, const RigctlReading& reading) {
    const std::size_t length = reading.Length;
    Require(length >= 7 && length <= received.size() && received[length - 1] == '\n');
    Require(received.find('\n') == length - 1);
    Require(IsReport(WithoutCr(received.substr(0, length - 1))));
    Require(reading.Fields.CatAnswer ==
            received.substr(0, std::min(length, varnok::cat::kCatAnswerLength)));
    Require(reading.Fields.CatFreqText.empty() && reading.Fields.HighFreqText.empty() &&
            reading.Fields.TxFlagText.empty());
}

// The fields of a whole answer of two lines (complete, or stating no transmit state), checked
// against its two lines read here on their own.
void CheckWhole(std::string_view received, const RigctlReading& reading) {
    const std::size_t length = reading.Length;
    // At the least a digit and two line ends.
    Require(length >= 3 && length <= received.size() && received[length - 1] == '\n');
    const std::string_view answer = received.substr(0, length);
    const std::size_t firstEnd = answer.find('\n');
    Require(firstEnd + 1 < length && answer.find('\n', firstEnd + 1) == length - 1);
    const std::string_view first = WithoutCr(answer.substr(0, firstEnd));
    const std::string_view second = WithoutCr(answer.substr(firstEnd + 1, length - firstEnd - 2));
    Require(firstEnd + 1 <= varnok::cat::kRigctlLineLimit);
    Require(length - firstEnd - 1 <= varnok::cat::kRigctlLineLimit);
    Require(reading.Fields.CatAnswer ==
            answer.substr(0, std::min(length, varnok::cat::kCatAnswerLength)));
    const std::string_view whole = first.substr(0, first.find('.'));
    Require(Digits(whole));

    const std::string_view transmit = StatedTransmit(second);
    if (reading.Verdict == RigctlVerdict::NoTransmitState) {
        Require(transmit.empty());
        Require(reading.Fields.CatFreqText.empty() && reading.Fields.HighFreqText.empty() &&
                reading.Fields.TxFlagText.empty());
        return;
    }
    Require(!transmit.empty() && reading.Fields.TxFlagText == transmit);
    const std::string& freqText = reading.Fields.CatFreqText;
    Require(freqText.size() == varnok::cat::kCatFreqWidth && Digits(freqText));
    const std::size_t kept = std::min(whole.size(), freqText.size());
    Require(std::string_view(freqText).ends_with(whole.substr(whole.size() - kept)));
    Require(freqText.find_first_not_of('0') >= freqText.size() - kept);
    Require(varnok::cat::ParseCatFrequency(freqText).has_value());
    // Every digit goes somewhere: the high ones and the low ones spell the whole number again.
    Require(reading.Fields.HighFreqText + freqText.substr(freqText.size() - kept) == whole);
}

// The answer to "m" read from the same bytes, prefix by prefix.
void CheckModeReadings(std::string_view input) {
    RigctlModeReading settled;
    bool judged = false;
    for (std::size_t have = 0; have <= input.size(); ++have) {
        const std::string_view received = input.substr(0, have);
        const RigctlModeReading reading = varnok::cat::ReadRigctlMode(received);
        if (judged) {
            Require(reading.Verdict == settled.Verdict && reading.Length == settled.Length &&
                    reading.Mode == settled.Mode && reading.PassbandHz == settled.PassbandHz);
            continue;
        }
        const std::size_t firstEnd = received.find('\n');
        switch (reading.Verdict) {
        case RigctlModeVerdict::Incomplete:
            Require(std::count(received.begin(), received.end(), '\n') < 2);
            Require(have < 2 * varnok::cat::kRigctlLineLimit);
            Require(reading.Length == 0 && reading.Mode.empty());
            break;
        case RigctlModeVerdict::Unreadable:
            Require(reading.Length == 0 && reading.Mode.empty());
            break;
        case RigctlModeVerdict::NotStated:
            Require(reading.Length == firstEnd + 1 && reading.Mode.empty());
            Require(IsReport(WithoutCr(received.substr(0, firstEnd))));
            break;
        case RigctlModeVerdict::Stated: {
            Require(firstEnd + 1 <= varnok::cat::kRigctlLineLimit);
            const std::size_t secondEnd = received.find('\n', firstEnd + 1);
            Require(reading.Length == secondEnd + 1);
            Require(secondEnd - firstEnd <= varnok::cat::kRigctlLineLimit);
            const std::string_view name = WithoutCr(received.substr(0, firstEnd));
            Require(reading.Mode == name && !name.empty() && name.size() <= 16);
            Require((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
            const std::string_view passband =
                WithoutCr(received.substr(firstEnd + 1, secondEnd - firstEnd - 1));
            Require(varnok::cat::ParseCatFrequency(passband) == reading.PassbandHz);
            break;
        }
        }
        judged = reading.Verdict != RigctlModeVerdict::Incomplete;
        settled = reading;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    RigctlReading settled;
    bool judged = false;
    for (std::size_t have = 0; have <= input.size(); ++have) {
        const std::string_view received = input.substr(0, have);
        const RigctlReading reading = varnok::cat::ReadRigctlAnswer(received);
        if (judged) {
            Require(reading.Verdict == settled.Verdict && reading.Length == settled.Length);
            Require(reading.Fields.CatAnswer == settled.Fields.CatAnswer &&
                    reading.Fields.CatFreqText == settled.Fields.CatFreqText &&
                    reading.Fields.HighFreqText == settled.Fields.HighFreqText &&
                    reading.Fields.TxFlagText == settled.Fields.TxFlagText);
            continue;
        }
        switch (reading.Verdict) {
        case RigctlVerdict::Incomplete:
            Require(have < varnok::cat::kRigctlAnswerLimit);
            Require(std::count(received.begin(), received.end(), '\n') < 2);
            Require(reading.Fields.CatFreqText.empty() && reading.Length == 0);
            break;
        case RigctlVerdict::Unreadable:
            Require(reading.Fields.CatFreqText.empty() && reading.Length == 0);
            break;
        case RigctlVerdict::NoFrequency:
            CheckNoFrequency(received, reading);
            break;
        case RigctlVerdict::Complete:
        case RigctlVerdict::NoTransmitState:
            CheckWhole(received, reading);
            break;
        }
        judged = reading.Verdict != RigctlVerdict::Incomplete;
        settled = reading;
    }
    CheckModeReadings(input);
    return 0;
}
