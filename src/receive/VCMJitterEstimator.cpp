#include "receive/VCMJitterEstimator.h"

#include <algorithm>
#include <cmath>

namespace zerade {

namespace {
// A 512 kbit/s channel to start from: 64 bytes take one millisecond.
constexpr double kInitialSlopeMsPerByte = 8.0 / 512.0;
// How far the state may wander per frame: the slope barely, the offset a little more.
constexpr double kSlopeProcessNoise = 2.5e-10;
constexpr double kOffsetProcessNoise = 1e-10;
constexpr double kInitialSlopeVar = 1e4;
constexpr double kInitialOffsetVar = 1e2;
// Frames much smaller than the largest one say little about the slope: their measurement noise is
// weighted up to this many times.
constexpr double kSmallFrameNoiseWeight = 300.0;
constexpr double kInitialFrameSize = 500.0;
constexpr double kInitialFrameSizeVar = 100.0;
}  // namespace

void VCMJitterEstimator::Reset() {
    mTheta[0] = kInitialSlopeMsPerByte;
    mTheta[1] = 0;
    mP[0][0] = kInitialSlopeVar;
    mP[0][1] = mP[1][0] = 0;
    mP[1][1] = kInitialOffsetVar;
    mQ[0][0] = kSlopeProcessNoise;
    mQ[0][1] = mQ[1][0] = 0;
    mQ[1][1] = kOffsetProcessNoise;
    mAvgFrameSize = kInitialFrameSize;
    mVarFrameSize = kInitialFrameSizeVar;
    mMaxFrameSize = kInitialFrameSize;
    mPrevFrameSize = 0;
    mAvgNoise = 0;
    mVarNoise = kInitialNoiseVar;
    mAlphaCount = 1;
    mFilterEstimate = 0;
    mStartupCount = 0;
    mStartupSizeSum = 0;
    mNackCount = 0;
    mRttMs = 0;
}

void VCMJitterEstimator::UpdateEstimate(int64_t frame_delay_ms, uint32_t frame_size_bytes) {
    if (frame_size_bytes == 0) return;
    const double size = static_cast<double>(frame_size_bytes);
    const double delay = static_cast<double>(frame_delay_ms);
    const double delta_size = mPrevFrameSize == 0 ? 0.0 : size - static_cast<double>(mPrevFrameSize);
    if (mStartupCount < kStartupFrames) {
        mStartupSizeSum += size;
        ++mStartupCount;
        mAvgFrameSize = mStartupSizeSum / mStartupCount;
    } else {
        mAvgFrameSize = kPhi * mAvgFrameSize + (1 - kPhi) * size;
    }
    const double size_dev = size - mAvgFrameSize;
    mVarFrameSize = std::max(kPhi * mVarFrameSize + (1 - kPhi) * size_dev * size_dev, 1.0);
    mMaxFrameSize = std::max(kPsi * mMaxFrameSize, size);
    mPrevFrameSize = frame_size_bytes;

    const double deviation = delay - (mTheta[0] * delta_size + mTheta[1]);
    const double delay_limit = kDelayOutlierStdDevs * std::sqrt(mVarNoise);
    const bool big_frame = size > mAvgFrameSize + kFrameSizeOutlierStdDevs * std::sqrt(mVarFrameSize);
    if (std::fabs(deviation) < delay_limit || big_frame) {
        EstimateRandomJitter(deviation);
        KalmanEstimateChannel(delay, delta_size);
    } else {
        // An outlier counts, but only as far as the limit.
        EstimateRandomJitter(deviation > 0 ? delay_limit : -delay_limit);
    }
    mFilterEstimate = CalculateEstimate();
}

void VCMJitterEstimator::KalmanEstimateChannel(double frame_delay_ms, double delta_size) {
    // h = [delta_size, 1]; Mh = P h.
    const double mh0 = mP[0][0] * delta_size + mP[0][1];
    const double mh1 = mP[1][0] * delta_size + mP[1][1];
    const double hmh = delta_size * mh0 + mh1;
    double sigma = (kSmallFrameNoiseWeight * std::exp(-std::fabs(delta_size) / mMaxFrameSize) + 1) * std::sqrt(mVarNoise);
    if (sigma < 1.0) sigma = 1.0;
    const double denom = hmh + sigma;
    if (denom < 1e-9) return;
    const double k0 = mh0 / denom;
    const double k1 = mh1 / denom;
    const double residual = frame_delay_ms - (mTheta[0] * delta_size + mTheta[1]);
    mTheta[0] += k0 * residual;
    mTheta[1] += k1 * residual;
    if (mTheta[0] < kThetaLow) mTheta[0] = kThetaLow;
    // P = (I - K h') P + Q.
    const double hp0 = delta_size * mP[0][0] + mP[1][0];
    const double hp1 = delta_size * mP[0][1] + mP[1][1];
    mP[0][0] = mP[0][0] - k0 * hp0 + mQ[0][0];
    mP[0][1] = mP[0][1] - k0 * hp1 + mQ[0][1];
    mP[1][0] = mP[1][0] - k1 * hp0 + mQ[1][0];
    mP[1][1] = mP[1][1] - k1 * hp1 + mQ[1][1];
}

void VCMJitterEstimator::EstimateRandomJitter(double deviation) {
    const double alpha = static_cast<double>(mAlphaCount - 1) / mAlphaCount;
    if (mAlphaCount < kAlphaCountMax) ++mAlphaCount;
    mAvgNoise = alpha * mAvgNoise + (1 - alpha) * deviation;
    const double d = deviation - mAvgNoise;
    mVarNoise = std::max(alpha * mVarNoise + (1 - alpha) * d * d, 1.0);
}

double VCMJitterEstimator::NoiseThreshold() const {
    return std::max(kNoiseStdDevs * std::sqrt(mVarNoise) - kNoiseStdDevOffset, 1.0);
}

double VCMJitterEstimator::CalculateEstimate() const {
    double estimate = mTheta[0] * (mMaxFrameSize - mAvgFrameSize) + NoiseThreshold();
    if (estimate < 1.0) estimate = mFilterEstimate > 0.01 ? mFilterEstimate : 1.0;
    return std::min(estimate, kMaxEstimateMs);
}

int VCMJitterEstimator::GetJitterEstimate(double rtt_multiplier) {
    double jitter = mFilterEstimate + kOsJitterMs;
    if (mNackCount >= kNackLimit) jitter += rtt_multiplier * mRttMs;
    return static_cast<int>(std::min(jitter, kMaxEstimateMs));
}

}  // namespace zerade
