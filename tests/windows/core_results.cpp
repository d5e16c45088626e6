// The sweep: both quartzes over 3 to 15.5 MHz with each transmit flag for the SDR-1000 plan, and
// both quartzes, every band and divider values at and beyond the limits for SoftRock.
#include "core_results.h"

#include "softrock/softrock.h"
#include "tuning/frequency_plan.h"

#include <cstdint>
#include <limits>

namespace varnok::smoke {

namespace {

void PrintPlans(std::FILE* out) {
    for (const char* quartz : {"8867", "8789"}) {
        for (std::int32_t hz = 3'000'000; hz <= 15'500'000; hz += 997) {
            for (const char* flag : {"0", "1", ""}) {
                const FrequencyPlan p = ComputeFrequencyPlan(quartz, hz, flag, ",");
                std::fprintf(out,
                             "plan %s %d '%s' %d %d %d %u %d %d %d %d %d %d %d %d %d %d "
                             "%d|%s|%s|%s|%s|%s|%s|%s|%s\n",
                             quartz, hz, flag, p.QuartzIndex, p.RefStepHz, p.InBand, p.NBase,
                             p.BandCode, p.BandDivider, p.StepIndex, p.NCount, p.LoFreqHz,
                             p.RealFreqHz, p.TxFreqHz, p.TxRxDiffHz, p.SyntFreqHz,
                             static_cast<int>(p.Colour), static_cast<int>(p.State),
                             p.FreqText.c_str(), p.TxFreqText.c_str(), p.TxRxText.c_str(),
                             p.SyntText.c_str(), p.ControlWord.c_str(), p.MemoKdLine.c_str(),
                             p.MemoBitLine.c_str(), p.MemoAdjustLine.c_str());
            }
        }
    }
}

void PrintSoftRockSettings(std::FILE* out) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kKds[] = {kMin, -1, 0, 1, 5000, 5196, 5243, 16383, 16384, kMax};
    for (std::int32_t quartzIndex = 0; quartzIndex < 2; ++quartzIndex) {
        for (std::int32_t band : {3, 7, 14, 5}) {
            for (std::int32_t kd : kKds) {
                SoftRockTuning t{};
                t.SrBand = band;
                t.Kd80 = t.Kd801 = t.Kd40 = t.Kd401 = t.Kd20 = t.Kd201 = kd;
                const bool selected = SelectSoftRockSetting(t, quartzIndex);
                StepUp(t);
                const SoftRockSetting s = ComputeSoftRockSetting(t, ".", true, true);
                std::fprintf(out, "softrock %d %d %d %d %d %u %d %d %d %d %d|%s|%s|%s|%s|%s|%s\n",
                             quartzIndex, band, kd, selected, t.SrKd, t.SrDivider, t.RefStepHz,
                             s.SyntFreqHz, s.RealFreqHz, s.FreqUpEnabled, s.FreqDownEnabled,
                             s.FreqText.c_str(), s.SyntText.c_str(), s.ControlWord.c_str(),
                             s.MemoKdLine.c_str(), s.MemoBitLine.c_str(), s.MemoAdjustLine.c_str());
            }
        }
    }
}

} // namespace

void PrintCoreResults(std::FILE* out) {
    PrintPlans(out);
    PrintSoftRockSettings(out);
}

} // namespace varnok::smoke
