// Computes one SDR-1000 setting from plain values and keeps nothing between calls.
// The tables are built at compile time from the edge rule, so they cannot drift from it.
#include "tuning/frequency_plan.h"

#include <stdexcept>

namespace varnok {

namespace {

constexpr std::int32_t kIfOffsetHz = 11025;
constexpr int kTransmitSteps = 4;

struct QuartzRow {
    std::int32_t RefStepHz;
    std::uint16_t BaseDividers[3]; // by band order 3, 7, 14
};

constexpr QuartzRow kQuartzRows[] = {
    {12316, {4446, 4508, 4532}},
    {12207, {4488, 4548, 4573}},
};

struct BandRow {
    std::int32_t BandCode;
    std::int32_t BandDivider;
    std::int32_t EdgeBase; // K: the 8789 kHz base divider over the band divider
};

constexpr BandRow kBands[] = {
    {3, 4, 1122},
    {7, 2, 2274},
    {14, 1, 4573},
};

// Edge i is the oscillator frequency of step i on the exact 8789 kHz reference step
// (50000000 / 4096 Hz, a quarter of it is 390625 / 128), rounded up, plus the IF offset.
constexpr std::array<std::int32_t, kStepEdgeCount> MakeStepEdges(std::int32_t edgeBase) {
    std::array<std::int32_t, kStepEdgeCount> edges{};
    for (int i = 0; i < kStepEdgeCount; ++i) {
        const std::int64_t numerator = (std::int64_t{edgeBase} + i) * 390625;
        const std::int64_t ceiling = (numerator + 127) / 128;
        edges[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(ceiling + kIfOffsetHz);
    }
    return edges;
}

constexpr std::array<std::int32_t, kStepEdgeCount> kEdges3 = MakeStepEdges(kBands[0].EdgeBase);
constexpr std::array<std::int32_t, kStepEdgeCount> kEdges7 = MakeStepEdges(kBands[1].EdgeBase);
constexpr std::array<std::int32_t, kStepEdgeCount> kEdges14 = MakeStepEdges(kBands[2].EdgeBase);

constexpr const std::array<std::int32_t, kStepEdgeCount>* EdgesOf(std::int32_t bandCode) {
    switch (bandCode) {
    case 3:
        return &kEdges3;
    case 7:
        return &kEdges7;
    case 14:
        return &kEdges14;
    default:
        return nullptr;
    }
}

TxRxColour ColourOf(std::int32_t txRxDiffHz) {
    if (txRxDiffHz >= -50 && txRxDiffHz <= 50) {
        return TxRxColour::Lime;
    }
    if (txRxDiffHz >= -100 && txRxDiffHz <= 100) {
        return TxRxColour::Yellow;
    }
    return TxRxColour::Red;
}

// The last edge closes the band but opens no step; it is counted as the top of step 148.
std::int32_t StepIndexOf(const std::array<std::int32_t, kStepEdgeCount>& edges, std::int32_t f) {
    constexpr int kLastStep = kStepEdgeCount - 2;
    for (int i = 0; i < kLastStep; ++i) {
        if (f < edges[static_cast<std::size_t>(i) + 1]) {
            return i;
        }
    }
    return kLastStep;
}

} // namespace

const std::array<std::int32_t, kStepEdgeCount>& StepEdges(std::int32_t bandCode) {
    const auto* edges = EdgesOf(bandCode);
    if (edges == nullptr) {
        throw std::out_of_range("no step edges for band code " + std::to_string(bandCode));
    }
    return *edges;
}

FrequencyPlan ComputeFrequencyPlan(std::string_view quartzText, std::int32_t tuneFreqHz,
                                   std::string_view txFlagText, std::string_view separator) {
    FrequencyPlan plan;
    plan.QuartzIndex = (quartzText == "8867") ? 0 : 1;
    const QuartzRow& quartz = kQuartzRows[plan.QuartzIndex];
    plan.RefStepHz = quartz.RefStepHz;

    const std::int32_t f = tuneFreqHz;
    int bandOrder = -1;
    for (int b = 0; b < 3; ++b) {
        const auto& edges = *EdgesOf(kBands[b].BandCode);
        if (edges.front() <= f && f <= edges.back()) {
            bandOrder = b;
            break;
        }
    }
    if (bandOrder < 0) {
        return plan;
    }
    plan.InBand = true;

    const BandRow& band = kBands[bandOrder];
    const auto& edges = *EdgesOf(band.BandCode);
    plan.NBase = quartz.BaseDividers[bandOrder];
    plan.BandDivider = band.BandDivider;
    plan.BandCode = band.BandCode;
    plan.StepIndex = StepIndexOf(edges, f);

    // In band every value below stays far inside 32 bits (the largest product is 62245064);
    // only the products are formed wide, and the narrowing casts are exact.
    const std::int32_t edge = edges[static_cast<std::size_t>(plan.StepIndex)];
    plan.NCount = plan.NBase + plan.StepIndex * plan.BandDivider;
    plan.LoFreqHz = static_cast<std::int32_t>(std::int64_t{plan.NCount} * plan.RefStepHz /
                                              (4 * plan.BandDivider));
    plan.RealFreqHz = plan.LoFreqHz + (f - edge) + kIfOffsetHz;
    plan.TxRxDiffHz = plan.LoFreqHz + plan.RefStepHz - plan.RealFreqHz;
    plan.TxFreqHz = plan.LoFreqHz + plan.RefStepHz;

    if (txFlagText == "1") {
        plan.NCount = plan.NBase + (plan.StepIndex + kTransmitSteps) * plan.BandDivider;
        plan.RealFreqHz += plan.TxRxDiffHz;
    }

    plan.SyntFreqHz =
        static_cast<std::int32_t>(std::int64_t{plan.NCount} * plan.RefStepHz / plan.BandDivider);
    plan.Colour = ColourOf(plan.TxRxDiffHz);
    plan.TxFreqText = FormatFreqText(plan.TxFreqHz, plan.BandCode, ".");
    plan.TxRxText = std::to_string(plan.TxRxDiffHz);
    plan.FreqText = FormatFreqText(plan.RealFreqHz, plan.BandCode, separator);
    plan.SyntText = FormatSyntText(plan.SyntFreqHz);

    // Any flag but "0", the empty one included, builds the transmit form of the word even though
    // only "1" moved the divider.
    plan.State = (txFlagText == "0") ? WordState::Receive : WordState::Transmit;
    plan.ControlWord = BuildControlWord(plan.NCount, plan.State, plan.BandCode, kSdrTail);

    plan.MemoKdLine = std::to_string(plan.NCount);
    plan.MemoBitLine = plan.ControlWord;
    plan.MemoAdjustLine = std::to_string(plan.SyntFreqHz / 4);
    return plan;
}

} // namespace varnok
