#include "receive/VCMRttFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zerade {

void VCMRttFilter::Reset() {
    mHaveSample = false;
    mAvg = mVar = mMax = 0;
    mFilterCount = 1;
    mJumpCount = mDriftCount = 0;
    mLastSample = 0;
}

void VCMRttFilter::Update(int64_t rtt_ms) {
    if (rtt_ms < 0) return;
    rtt_ms = std::min(rtt_ms, kMaxRttMs);
    mLastSample = rtt_ms;
    if (!mHaveSample || mVar > kResetVariance) {
        // First sample, or a spread so wide that the history says nothing: start from this one.
        Reset();
        mHaveSample = true;
        mLastSample = rtt_ms;
        mAvg = mMax = static_cast<double>(rtt_ms);
        return;
    }
    const double factor = mFilterCount > 1 ? static_cast<double>(mFilterCount - 1) / mFilterCount : 0.0;
    mFilterCount = std::min(mFilterCount + 1, kMaxFilterCount);
    const double old_avg = mAvg;
    const double old_var = mVar;
    const double sample = static_cast<double>(rtt_ms);
    mAvg = factor * mAvg + (1 - factor) * sample;
    mVar = factor * mVar + (1 - factor) * (sample - mAvg) * (sample - mAvg);
    if (!JumpDetection(rtt_ms)) {
        // A possible jump is being confirmed: its samples stay out of the mean until then.
        mAvg = old_avg;
        mVar = old_var;
        return;
    }
    mMax = std::max(mMax, sample);
    DriftDetection(rtt_ms);
}

bool VCMRttFilter::JumpDetection(int64_t rtt_ms) {
    const double diff = static_cast<double>(rtt_ms) - mAvg;
    if (std::fabs(diff) <= kJumpStdDevs * std::sqrt(mVar)) {
        mJumpCount = 0;
        return true;
    }
    const int sign = diff >= 0 ? 1 : -1;
    if (mJumpCount != 0 && (mJumpCount > 0) != (sign > 0)) mJumpCount = 0;  // the other way: start over
    if (std::abs(mJumpCount) < kDetectSamples) {
        mJumpBuf[std::abs(mJumpCount)] = rtt_ms;
        mJumpCount += sign;
    }
    if (std::abs(mJumpCount) >= kDetectSamples) {
        RestartFrom(mJumpBuf, kDetectSamples);
        mFilterCount = kDetectSamples + 1;
        mJumpCount = 0;
        return true;
    }
    return false;
}

void VCMRttFilter::DriftDetection(int64_t rtt_ms) {
    if (mMax - mAvg <= kDriftStdDevs * std::sqrt(mVar)) {
        mDriftCount = 0;
        return;
    }
    if (mDriftCount < kDetectSamples) mDriftBuf[mDriftCount++] = rtt_ms;
    if (mDriftCount >= kDetectSamples) {
        RestartFrom(mDriftBuf, kDetectSamples);
        mFilterCount = kDetectSamples + 1;
        mDriftCount = 0;
    }
}

void VCMRttFilter::RestartFrom(const int64_t* samples, int count) {
    double sum = 0;
    double largest = 0;
    for (int i = 0; i < count; ++i) {
        sum += static_cast<double>(samples[i]);
        largest = std::max(largest, static_cast<double>(samples[i]));
    }
    mAvg = sum / count;
    double var = 0;
    for (int i = 0; i < count; ++i) var += (samples[i] - mAvg) * (samples[i] - mAvg);
    mVar = var / count;
    mMax = std::min(largest, mAvg + 3 * std::sqrt(mVar));
}

int64_t VCMRttFilter::RttMs() const {
    if (!mHaveSample) return kDefaultRttMs;
    if (mVar > kResetVariance) return mLastSample;
    if (mJumpCount >= 3 || mJumpCount <= -2) return mJumpBuf[std::abs(mJumpCount) - 1];
    return static_cast<int64_t>(std::min(mAvg + 3 * std::sqrt(mVar), mMax) + 0.5);
}

}  // namespace zerade
