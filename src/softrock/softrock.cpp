// Computes SoftRock settings and applies the button rules to a copy of the window's state.
// Stored values can be anything a hand-edited file holds, so products are formed in 64 bits.
#include "softrock/softrock.h"

#include "tuning/control_word.h"
#include "tuning/frequency_text.h"

#include <algorithm>
#include <limits>

namespace varnok {

namespace {

constexpr std::int32_t kRefStepHz[] = {11084, 10986}; // by quartz index

struct SoftRockBand {
    std::int32_t SrBand;
    std::uint32_t SrDivider;
    std::int32_t StepOfKd;
    std::int32_t LowerLimitHz;
    std::int32_t UpperLimitHz;
    std::int32_t Presets[2]; // by quartz index
    std::int32_t SoftRockTuning::*Stored[2];
    std::int32_t BandAbove;
    std::int32_t BandBelow;
};

using T = SoftRockTuning;
// clang-format off
constexpr SoftRockBand kBands[] = {
    // band divider step  lower     upper     presets       stored             up  down
    {3,    4,      64,   3480000,  3820000, {5196, 5243}, {&T::Kd80, &T::Kd801}, 7,  14},
    {7,    2,      32,   6960000,  7640000, {5081, 5126}, {&T::Kd40, &T::Kd401}, 14, 3},
    {14,   1,      16,  13920000, 15280000, {5088, 5133}, {&T::Kd20, &T::Kd201}, 3,  7},
};
// clang-format on

const SoftRockBand* BandOf(std::int32_t srBand) {
    for (const SoftRockBand& band : kBands) {
        if (band.SrBand == srBand) {
            return &band;
        }
    }
    return nullptr;
}

bool IsQuartzIndex(std::int32_t quartzIndex) {
    return quartzIndex == 0 || quartzIndex == 1;
}

std::int32_t ClampToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void ChangeBand(SoftRockTuning& t, std::int32_t quartzIndex, bool up) {
    const SoftRockBand* band = BandOf(t.SrBand);
    if (band == nullptr || !IsQuartzIndex(quartzIndex)) {
        return;
    }
    t.*(band->Stored[quartzIndex]) = t.SrKd;
    t.SrBand = up ? band->BandAbove : band->BandBelow;
}

void Step(SoftRockTuning& t, std::int32_t direction) {
    const SoftRockBand* band = BandOf(t.SrBand);
    if (band == nullptr) {
        return;
    }
    t.SrKd = ClampToInt32(std::int64_t{t.SrKd} + std::int64_t{direction} * band->StepOfKd);
}

} // namespace

bool SelectSoftRockSetting(SoftRockTuning& t, std::int32_t quartzIndex) {
    const SoftRockBand* band = BandOf(t.SrBand);
    if (band == nullptr || !IsQuartzIndex(quartzIndex)) {
        return false;
    }
    t.SrKd = t.*(band->Stored[quartzIndex]);
    t.SrDivider = band->SrDivider;
    t.RefStepHz = kRefStepHz[quartzIndex];
    return true;
}

SoftRockSetting ComputeSoftRockSetting(const SoftRockTuning& t, std::string_view separator,
                                       bool freqUpEnabled, bool freqDownEnabled) {
    SoftRockSetting s;
    // Before any selection there is no output divider; 0 Hz says "no setting" on the displays
    // instead of dividing by zero.
    const std::int64_t synt =
        t.SrDivider == 0 ? 0 : std::int64_t{t.SrKd} * t.RefStepHz / std::int64_t{t.SrDivider};
    s.SyntFreqHz = ClampToInt32(synt);
    s.RealFreqHz = s.SyntFreqHz / 4;

    s.FreqUpEnabled = freqUpEnabled;
    s.FreqDownEnabled = freqDownEnabled;
    const SoftRockBand* band = BandOf(t.SrBand);
    if (band != nullptr && s.RealFreqHz > band->UpperLimitHz) {
        s.FreqUpEnabled = false;
    } else if (band != nullptr && s.RealFreqHz < band->LowerLimitHz) {
        s.FreqDownEnabled = false;
    } else {
        s.FreqUpEnabled = true;
        s.FreqDownEnabled = true;
    }

    s.FreqText = FormatFreqText(s.RealFreqHz, t.SrBand, separator);
    s.SyntText = FormatSyntText(s.SyntFreqHz);
    s.ControlWord = BuildControlWord(t.SrKd, WordState::Receive, t.SrBand, kSoftRockTail);

    s.MemoKdLine = std::to_string(t.SrKd);
    s.MemoBitLine = s.ControlWord;
    s.MemoAdjustLine = std::to_string(4 * std::int64_t{t.RefStepHz});
    return s;
}

void BandUp(SoftRockTuning& t, std::int32_t quartzIndex) {
    ChangeBand(t, quartzIndex, true);
}

void BandDown(SoftRockTuning& t, std::int32_t quartzIndex) {
    ChangeBand(t, quartzIndex, false);
}

void StepUp(SoftRockTuning& t) {
    Step(t, +1);
}

void StepDown(SoftRockTuning& t) {
    Step(t, -1);
}

void Preset(SoftRockTuning& t, std::int32_t quartzIndex) {
    const SoftRockBand* band = BandOf(t.SrBand);
    if (band == nullptr || !IsQuartzIndex(quartzIndex)) {
        return;
    }
    t.SrKd = band->Presets[quartzIndex];
}

} // namespace varnok
