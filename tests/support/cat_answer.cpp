// Assembly of the "IF" record around the frequency digits and the transmit flag, and the window's
// reading of a poll's status, told as the word it sends.
#include "cat_answer.h"

#include "tuning/frequency_plan.h"

#include <string_view>

namespace varnok::testing {

namespace {

constexpr std::string_view kHead = "IF";
// Between the frequency and the flag: a blank step size, the RIT/XIT offset, RIT and XIT off,
// memory channel 0.
constexpr std::string_view kFieldsBeforeFlag = "     +000000000";
// After the flag: upper sideband, VFO A, no scan, no split, no tone.
constexpr std::string_view kFieldsAfterFlag = "20000000";
constexpr std::string_view kTail = ";";

static_assert(kIfFrequencyOffset == kHead.size());
static_assert(kIfFrequencyOffset + kIfFrequencyDigits + kFieldsBeforeFlag.size() ==
              cat::kTxFlagOffset);
static_assert(cat::kTxFlagOffset + cat::kTxFlagWidth + kFieldsAfterFlag.size() + kTail.size() ==
              cat::kCatAnswerLength);

} // namespace

std::string IfAnswer(std::uint64_t frequencyHz, char txFlag) {
    std::string digits(kIfFrequencyDigits, '0');
    for (std::size_t i = kIfFrequencyDigits; i > 0 && frequencyHz > 0; --i) {
        digits[i - 1] = static_cast<char>('0' + frequencyHz % 10);
        frequencyHz /= 10;
    }
    std::string answer;
    answer.reserve(cat::kCatAnswerLength);
    answer.append(kHead).append(digits).append(kFieldsBeforeFlag);
    answer.push_back(txFlag);
    answer.append(kFieldsAfterFlag).append(kTail);
    return answer;
}

std::string TickOutcome(const cat::CatStatus& status, std::int32_t* tuneFreqHz) {
    if (status.StatesNoTuning()) {
        return "no tuning";
    }
    if (status.Fields.CatFreqText.empty()) {
        return "lost link";
    }
    const std::optional<std::int32_t> frequency = cat::StatedFrequency(status.Fields);
    if (!frequency) {
        return "not a number";
    }
    if (tuneFreqHz != nullptr) {
        *tuneFreqHz = *frequency;
    }
    const FrequencyPlan plan =
        ComputeFrequencyPlan("8867", *frequency, status.Fields.TxFlagText, ".");
    return plan.InBand ? plan.ControlWord : "out of band";
}

} // namespace varnok::testing
