// Assembly of the "IF" record around the frequency digits and the transmit flag, and the
// frequency a poll's status states to tune by.
#include "cat_answer.h"

#include "cat/cat_poll.h"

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
static_assert(kIfModeOffset + kFieldsAfterFlag.size() + kTail.size() == cat::kCatAnswerLength);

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

int StatedTuning(const cat::CatStatus& status) {
    if (status.StatesNoTuning()) {
        return -1;
    }
    return cat::StatedFrequency(status.Fields).value_or(-1);
}

} // namespace varnok::testing
