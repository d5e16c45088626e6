// The SoftRock tuning rules: which stored divider value, output divider and reference step a band
// and quartz select, what a setting computes to, and what the band, step and preset buttons do.
// The window holds the state and applies the results; the clipboard and the port are its business.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnok {

struct SoftRockTuning { // the window's SoftRock tuner state, worked on in place
    std::int32_t SrBand = 0, SrKd = 0;
    std::int32_t Kd80 = 0, Kd801 = 0, Kd40 = 0, Kd401 = 0, Kd20 = 0, Kd201 = 0;
    std::uint32_t SrDivider = 0;
    std::int32_t RefStepHz = 0;

    bool operator==(const SoftRockTuning&) const = default;
};

// The six selection rows, first match wins; returns whether a row matched. Without a match
// SrKd, SrDivider and RefStepHz stay as they were.
bool SelectSoftRockSetting(SoftRockTuning& t, std::int32_t quartzIndex);

struct SoftRockSetting {
    std::int32_t SyntFreqHz = 0, RealFreqHz = 0;
    bool FreqUpEnabled = true, FreqDownEnabled = true;
    std::string FreqText, SyntText, ControlWord, MemoKdLine, MemoBitLine, MemoAdjustLine;

    bool operator==(const SoftRockSetting&) const = default;
};

// Takes the step buttons' current enabled state because a button not named by the band limits
// keeps it. With SrDivider 0 (no selection has matched yet) both frequencies are 0; values from a
// hand-edited file are computed in 64 bits and shown clamped to the 32-bit range. The word is
// built from SrKd in every case.
SoftRockSetting ComputeSoftRockSetting(const SoftRockTuning& t, std::string_view separator,
                                       bool freqUpEnabled, bool freqDownEnabled);

// Band buttons: store SrKd into the band and quartz being left and change SrBand; the caller then
// runs the selection and the computation.
void BandUp(SoftRockTuning& t, std::int32_t quartzIndex);
void BandDown(SoftRockTuning& t, std::int32_t quartzIndex);
// Step buttons: SrKd moves by the band's step, stopping at the 32-bit limits.
void StepUp(SoftRockTuning& t);
void StepDown(SoftRockTuning& t);
// Preset button: SrKd takes the band and quartz's preset.
void Preset(SoftRockTuning& t, std::int32_t quartzIndex);

} // namespace varnok
