// Prints the time one frequency plan and one SoftRock setting take, the work a poll or a button
// press asks of the cores. Figures only: nothing here passes or fails on speed.
#include "softrock/softrock.h"
#include "tuning/frequency_plan.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

volatile std::int64_t gSink = 0;

template <typename Work> double NanosecondsPerCall(int calls, Work work) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        work(i);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::nano>(elapsed).count() / calls;
}

} // namespace

int main() {
    using namespace varnok;
    constexpr int kCalls = 2'000'000;

    // Frequencies walk across all three bands, so every step search length occurs; a few land
    // between bands and take the short out-of-band road.
    constexpr std::int32_t kStarts[] = {3435098, 6950723, 13966714, 5000000};
    const double planNs = NanosecondsPerCall(kCalls, [&](int i) {
        const std::int32_t f = kStarts[i % 4] + (i / 4) % 454712;
        const FrequencyPlan plan =
            ComputeFrequencyPlan((i & 8) ? "8867" : "8789", f, (i & 16) ? "1" : "0", ".");
        gSink = gSink + plan.NCount + static_cast<std::int64_t>(plan.ControlWord.size()) +
                static_cast<std::int64_t>(plan.FreqText.size());
    });

    SoftRockTuning tuning;
    tuning.SrBand = 7;
    tuning.Kd40 = 5081;
    SelectSoftRockSetting(tuning, 0);
    bool up = true;
    bool down = true;
    const double softRockNs = NanosecondsPerCall(kCalls, [&](int i) {
        tuning.SrKd = 5024 + i % 491;
        const SoftRockSetting s = ComputeSoftRockSetting(tuning, ",", up, down);
        up = s.FreqUpEnabled;
        down = s.FreqDownEnabled;
        gSink = gSink + s.RealFreqHz + static_cast<std::int64_t>(s.ControlWord.size()) +
                static_cast<std::int64_t>(s.FreqText.size());
    });

    std::printf("ComputeFrequencyPlan:   %8.1f ns per call (%d calls)\n", planNs, kCalls);
    std::printf("ComputeSoftRockSetting: %8.1f ns per call (%d calls)\n", softRockNs, kCalls);
    std::printf("(sink %lld)\n", static_cast<long long>(gSink));
    return 0;
}
