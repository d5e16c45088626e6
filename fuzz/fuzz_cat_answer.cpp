// Fuzzes one CAT poll tick from the received bytes to the synthesizer setting: cutting the answer,
// judging what it states, reading the frequency whole and the frequency plan, checked against the
// plan's own rules worked out here; and the finding of the answer among a TCP server's records in
// the same bytes. Input layout: one byte choosing quartz text and separator, then the received
// bytes.
#include "cat/cat_poll.h"
#include "cat/net_cat_source.h"
#include "fuzz_check.h"
#include "tuning/frequency_plan.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

using varnok::FrequencyPlan;
using varnok::kStepEdgeCount;
using varnok::TxRxColour;
using varnok::WordState;
using varnok::fuzz::Require;
using varnok::fuzz::SignedDigitsValue;

struct Band {
    std::int32_t code, divider, edgeBase;
    std::uint16_t nBase[2]; // by quartz row
    std::string_view bits;
    std::array<std::int32_t, kStepEdgeCount> edges;
};

// Step edge i of a band: ceil((K + i) * 390625 / 128) + 11025.
std::array<Band, 3> MakeBands() {
    std::array<Band, 3> bands{{
        {3, 4, 1122, {4446, 4488}, "11", {}},
        {7, 2, 2274, {4508, 4548}, "10", {}},
        {14, 1, 4573, {4532, 4573}, "01", {}},
    }};
    for (Band& band : bands) {
        for (std::size_t i = 0; i < band.edges.size(); ++i) {
            const std::int64_t quotient = (band.edgeBase + static_cast<std::int64_t>(i)) * 390625;
            band.edges[i] = static_cast<std::int32_t>((quotient + 127) / 128 + 11025);
        }
        Require(varnok::StepEdges(band.code) == band.edges);
    }
    return bands;
}

// Sign and decimal digits only, within 32 bits.
std::optional<std::int32_t> ExpectedFrequency(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) {
        text.remove_prefix(1);
    }
    return SignedDigitsValue(text, 10, negative);
}

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The frequency stated by the low digits under the high ones: the low text's own value while the
// high digits are all zeros, else 100 MHz or more, the value of all the digits while it fits 32
// bits and the largest 32-bit value otherwise, or when they are no run of digits.
std::optional<std::int32_t> ExpectedWholeFrequency(std::string_view high, std::string_view low) {
    const std::optional<std::int32_t> lowValue = ExpectedFrequency(low);
    if (!lowValue || high.find_first_not_of('0') == std::string_view::npos) {
        return lowValue;
    }
    constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();
    if (!AllDigits(high) || !AllDigits(low)) {
        return kLargest;
    }
    const std::string_view digits = high.substr(high.find_first_not_of('0'));
    const std::string whole = std::string(digits) + std::string(low);
    return whole.size() > 10 ? kLargest : SignedDigitsValue(whole, 10, false).value_or(kLargest);
}

// Over TCP: what FindKenwoodAnswer finds in every prefix of the bytes. Once found, more bytes
// never move it; it stands at a record's start, past whole records none of which is an answer,
// and is an IF record of at most kCatAnswerLength characters or the "?;".
void CheckKenwoodAnswer(std::string_view received) {
    varnok::cat::KenwoodAnswerPlace settled;
    for (std::size_t have = 0; have <= received.size(); ++have) {
        const std::string_view prefix = received.substr(0, have);
        const varnok::cat::KenwoodAnswerPlace place = varnok::cat::FindKenwoodAnswer(prefix);
        if (settled.Length != 0) {
            Require(place.Offset == settled.Offset && place.Length == settled.Length);
            continue;
        }
        Require(place.Offset <= have);
        Require(place.Offset == 0 || prefix[place.Offset - 1] == ';');
        for (std::size_t at = 0; at < place.Offset;) {
            const std::string_view record = prefix.substr(at);
            Require(!record.starts_with("IF") && !record.starts_with("?;"));
            at += record.find(';') + 1;
        }
        if (place.Length != 0) {
            const std::string_view answer = prefix.substr(place.Offset, place.Length);
            Require(answer.size() == place.Length);
            Require(answer == "?;" ||
                    (answer.starts_with("IF") && answer.size() <= varnok::cat::kCatAnswerLength &&
                     (answer.ends_with(';') || answer.size() == varnok::cat::kCatAnswerLength)));
        }
        settled = place;
    }
}

// The frequency texts put the separator at a place fixed by the band; in band the value has
// exactly the digits the cut assumes, so removing the blank and the separator gives it back.
void CheckFrequencyText(const std::string& text, std::int32_t value, std::size_t headLength,
                        std::string_view separator) {
    const std::string digits = std::to_string(value);
    Require(digits.size() == headLength + 6);
    Require(text == " " + digits.substr(0, headLength) + std::string(separator) +
                        digits.substr(headLength));
}

// The flag is "0" or "1": only a stated one reaches the plan.
void CheckSetting(const FrequencyPlan& plan, const Band& band, std::int32_t f,
                  std::string_view txFlagText, std::string_view separator) {
    Require(plan.BandCode == band.code && plan.BandDivider == band.divider);
    Require(plan.NBase == band.nBase[plan.QuartzIndex]);

    const auto& edges = band.edges;
    Require(plan.StepIndex >= 0 && plan.StepIndex <= kStepEdgeCount - 2);
    const auto step = static_cast<std::size_t>(plan.StepIndex);
    Require(edges[step] <= f);
    Require(f < edges[step + 1] || (f == edges.back() && step == edges.size() - 2));

    const bool transmit = txFlagText == "1";
    const std::int32_t receiveCount = plan.NBase + plan.StepIndex * band.divider;
    Require(plan.NCount == receiveCount + (transmit ? 4 * band.divider : 0));
    Require(plan.LoFreqHz == receiveCount * plan.RefStepHz / (4 * band.divider));
    const std::int32_t receiveFreq = plan.LoFreqHz + (f - edges[step]) + 11025;
    Require(plan.TxFreqHz == plan.LoFreqHz + plan.RefStepHz);
    Require(plan.TxRxDiffHz == plan.TxFreqHz - receiveFreq);
    Require(plan.RealFreqHz == (transmit ? plan.TxFreqHz : receiveFreq));
    Require(plan.SyntFreqHz == plan.NCount * plan.RefStepHz / band.divider);

    const std::int32_t diff = plan.TxRxDiffHz;
    const TxRxColour colour = (diff >= -50 && diff <= 50)     ? TxRxColour::Lime
                              : (diff >= -100 && diff <= 100) ? TxRxColour::Yellow
                                                              : TxRxColour::Red;
    Require(plan.Colour == colour);

    const std::size_t head = band.code == 14 ? 2 : 1;
    CheckFrequencyText(plan.FreqText, plan.RealFreqHz, head, separator);
    CheckFrequencyText(plan.TxFreqText, plan.TxFreqHz, head, ".");
    CheckFrequencyText(plan.SyntText, plan.SyntFreqHz, 2, ".");
    Require(plan.TxRxText == std::to_string(diff));

    const bool receive = txFlagText == "0";
    Require(plan.State == (receive ? WordState::Receive : WordState::Transmit));
    const std::string& word = plan.ControlWord;
    Require(word.size() == varnok::kControlWordLength);
    Require(word.find_first_not_of("01") == std::string::npos);
    std::int32_t dividerBits = 0;
    for (std::size_t k = 0; k < 14; ++k) {
        dividerBits |= (word[k] == '1' ? 1 : 0) << k;
    }
    Require(dividerBits == (plan.NCount & 0x3FFF));
    Require(word.substr(14, 3) == (receive ? "001" : "000"));
    Require(word.substr(17, 2) == band.bits);
    Require(word.substr(19) == varnok::kSdrTail);

    Require(plan.MemoKdLine == std::to_string(plan.NCount));
    Require(plan.MemoBitLine == word);
    Require(plan.MemoAdjustLine == std::to_string(plan.SyntFreqHz / 4));
}

enum class Outcome { LostLink, NoTuning, ConversionError, OutOfBand, Setting };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::array<Band, 3> kBands = MakeBands();
    // Row 0 is chosen only by the exact text "8867"; the others all fall to row 1.
    static constexpr std::string_view kQuartzTexts[] = {"8867", "8789", "", "8867 "};
    static constexpr std::string_view kSeparators[] = {".", ","};
    if (size == 0) {
        return 0;
    }
    const std::string_view quartzText = kQuartzTexts[data[0] & 3];
    const std::string_view separator = kSeparators[(data[0] >> 2) & 1];
    const std::string_view received(reinterpret_cast<const char*>(data) + 1, size - 1);

    const varnok::cat::CatFields fields = varnok::cat::CutCatAnswer(received);
    const std::string_view answer =
        received.substr(0, received.find('\0')).substr(0, varnok::cat::kCatAnswerLength);
    Require(fields.CatAnswer == answer);
    Require(fields.CatFreqText == (answer.size() > 5 ? answer.substr(5, 8) : ""));
    Require(fields.TxFlagText == (answer.size() > 28 ? answer.substr(28, 1) : ""));
    Require(fields.HighFreqText == (answer.size() > 2 ? answer.substr(2, 3) : ""));
    // The field is at most eight characters; the whole text tries the 32-bit limits as well.
    Require(varnok::cat::ParseCatFrequency(received) == ExpectedFrequency(received));
    CheckKenwoodAnswer(received);

    // What the answer states: a frequency only under high digits, a transmit state only in "0"
    // or "1"; an answer too short for the frequency field is left to the lost-link rule.
    const varnok::cat::CatOutcome stated = varnok::cat::JudgeIfAnswer(fields);
    const bool noFrequency = !fields.CatFreqText.empty() && !AllDigits(fields.HighFreqText);
    const bool noState =
        !fields.CatFreqText.empty() && fields.TxFlagText != "0" && fields.TxFlagText != "1";
    Require(stated == (noFrequency ? varnok::cat::CatOutcome::NoFrequency
                       : noState   ? varnok::cat::CatOutcome::NoTransmitState
                                   : varnok::cat::CatOutcome::Answered));

    Outcome outcome = Outcome::LostLink;
    if (stated != varnok::cat::CatOutcome::Answered) {
        outcome = Outcome::NoTuning;
    } else if (!fields.CatFreqText.empty()) {
        const std::optional<std::int32_t> f = varnok::cat::StatedFrequency(fields);
        Require(f == ExpectedWholeFrequency(fields.HighFreqText, fields.CatFreqText));
        outcome = Outcome::ConversionError;
        if (f) {
            const FrequencyPlan plan =
                varnok::ComputeFrequencyPlan(quartzText, *f, fields.TxFlagText, separator);
            Require(plan.QuartzIndex == (quartzText == "8867" ? 0 : 1));
            Require(plan.RefStepHz == (plan.QuartzIndex == 0 ? 12316 : 12207));
            const Band* band = nullptr;
            for (const Band& candidate : kBands) {
                if (candidate.edges.front() <= *f && *f <= candidate.edges.back()) {
                    band = &candidate;
                }
            }
            Require(plan.InBand == (band != nullptr));
            outcome = Outcome::OutOfBand;
            if (band != nullptr) {
                CheckSetting(plan, *band, *f, fields.TxFlagText, separator);
                outcome = Outcome::Setting;
            }
        }
    }
    // The lost link is judged by the field alone, and only a short answer leaves it empty; a word
    // needs an answer that reaches the flag.
    Require((outcome == Outcome::LostLink) == (answer.size() <= 5));
    Require(outcome != Outcome::Setting || answer.size() > 28);
    return 0;
}
