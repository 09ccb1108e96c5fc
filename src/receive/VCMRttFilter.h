// Round-trip time filter of one remote participant: a running mean and variance over the recent
// samples, with detection of sudden jumps and of a slowly drifting maximum, each confirmed by a few
// consecutive samples before the filter restarts from them.
#pragma once

#include <cstdint>

namespace zerade {

// Thread safety: none; the owner serialises Update and RttMs (AVPacketsStatistcs holds a lock).
class VCMRttFilter {
public:
    static constexpr int64_t kDefaultRttMs = 100;     // before the first sample
    static constexpr int64_t kMaxRttMs = 3000;        // longer samples are capped: no retransmission waits longer
    static constexpr int kMaxFilterCount = 10;        // the mean follows about the last ten samples
    static constexpr double kJumpStdDevs = 2.5;       // a sample this far from the mean may start a jump
    static constexpr double kDriftStdDevs = 3.5;      // a maximum this far above the mean may be a drift
    static constexpr int kDetectSamples = 5;          // consecutive samples that confirm a jump or a drift
    static constexpr double kResetVariance = 2500.0;  // (50 ms)^2: the statistics no longer describe the link

    VCMRttFilter() { Reset(); }
    void Reset();
    // One sample in ms; negative ones are ignored, longer ones capped.
    void Update(int64_t rtt_ms);
    int64_t RttMs() const;

private:
    bool JumpDetection(int64_t rtt_ms);
    void DriftDetection(int64_t rtt_ms);
    void RestartFrom(const int64_t* samples, int count);

    bool mHaveSample = false;
    double mAvg = 0;
    double mVar = 0;
    double mMax = 0;
    int mFilterCount = 1;
    int mJumpCount = 0;  // positive: samples above the mean, negative: below
    int mDriftCount = 0;
    int64_t mJumpBuf[kDetectSamples] = {};
    int64_t mDriftBuf[kDetectSamples] = {};
    int64_t mLastSample = 0;
};

}  // namespace zerade
