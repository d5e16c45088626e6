// The SDR-1000 frequency plan: from a tuning frequency, a transmit flag and a quartz to the band,
// the step, the divider value, the frequencies, their texts and the control word. Reading the
// controls, showing the result and sending the word are left to the window and the serial module.
#pragma once

#include "tuning/control_word.h"
#include "tuning/frequency_text.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnok {

inline constexpr int kStepEdgeCount = 150;

// The step edges of band 3, 7 or 14, strictly ascending; any other band code throws
// std::out_of_range.
const std::array<std::int32_t, kStepEdgeCount>& StepEdges(std::int32_t bandCode);

enum class TxRxColour { Lime, Yellow, Red };

struct FrequencyPlan {
    std::int32_t QuartzIndex = 0;
    std::int32_t RefStepHz = 0;
    bool InBand = false; // false: the window shows "   Диапазон?!" and sends nothing
    // Everything below is meaningful only when InBand:
    std::uint16_t NBase = 0;
    std::int32_t BandCode = 0, BandDivider = 0, StepIndex = 0, NCount = 0;
    std::int32_t LoFreqHz = 0, RealFreqHz = 0, TxFreqHz = 0, TxRxDiffHz = 0, SyntFreqHz = 0;
    TxRxColour Colour = TxRxColour::Red;
    WordState State = WordState::Receive; // Receive exactly when the flag text is "0"
    std::string FreqText, TxFreqText, TxRxText, SyntText, ControlWord;
    std::string MemoKdLine, MemoBitLine, MemoAdjustLine; // the three log lines
};

// A frequency equal to a band's last edge is taken as the top of the band's last step
// (StepIndex 148), so every in-band frequency has a step. The window hands it only a flag the
// radio stated, "0" or "1", and a frequency judged whole (one too large for 32 bits as the largest
// 32-bit value); any other flag still gives the transmit form of the word on the receive divider.
FrequencyPlan ComputeFrequencyPlan(std::string_view quartzText, std::int32_t tuneFreqHz,
                                   std::string_view txFlagText, std::string_view separator);

} // namespace varnok
