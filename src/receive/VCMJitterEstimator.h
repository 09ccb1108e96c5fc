// Frame-jitter estimate of one video stream: a two-state Kalman filter that explains the variation
// of frame delays by the variation of frame sizes (a slope, the inverse of the channel's rate, and
// an offset), plus the spread of what the model does not explain.
#pragma once

#include <cstdint>

namespace zerade {

// Thread safety: none; the video jitter estimator calls it from the participant worker only.
class VCMJitterEstimator {
public:
    static constexpr double kPhi = 0.97;      // averaging weight of frame sizes
    static constexpr double kPsi = 0.9999;    // decay of the largest frame size
    static constexpr int kAlphaCountMax = 400;  // the noise average settles over about 400 frames
    static constexpr double kThetaLow = 1e-6;   // the slope never goes below this (ms per byte)
    static constexpr int kNackLimit = 3;        // NACKs after which the RTT joins the estimate
    static constexpr double kDelayOutlierStdDevs = 15.0;
    static constexpr double kFrameSizeOutlierStdDevs = 3.0;
    static constexpr double kNoiseStdDevs = 2.33;   // about the 99th percentile of a normal spread
    static constexpr double kNoiseStdDevOffset = 30.0;
    static constexpr double kInitialNoiseVar = 4.0;
    static constexpr double kMaxEstimateMs = 10000.0;
    static constexpr double kOsJitterMs = 10.0;     // scheduling jitter of the receiving device
    static constexpr int kStartupFrames = 5;        // plain average of the first frame sizes

    VCMJitterEstimator() { Reset(); }
    void Reset();
    // One frame: its delay variation against the previous frame (ms) and its size in bytes.
    void UpdateEstimate(int64_t frame_delay_ms, uint32_t frame_size_bytes);
    // The jitter to buffer for, ms; `rtt_multiplier` weighs in the RTT once NACKs became frequent.
    int GetJitterEstimate(double rtt_multiplier);
    void FrameNacked() { ++mNackCount; }
    void UpdateRtt(int64_t rtt_ms) { mRttMs = static_cast<double>(rtt_ms); }

    double Slope() const { return mTheta[0]; }
    double Offset() const { return mTheta[1]; }
    double NoiseVar() const { return mVarNoise; }
    double AvgFrameSize() const { return mAvgFrameSize; }
    double MaxFrameSize() const { return mMaxFrameSize; }

private:
    void KalmanEstimateChannel(double frame_delay_ms, double delta_size);
    void EstimateRandomJitter(double deviation);
    double NoiseThreshold() const;
    double CalculateEstimate() const;

    double mTheta[2] = {};
    double mP[2][2] = {};
    double mQ[2][2] = {};
    double mAvgFrameSize = 0;
    double mVarFrameSize = 0;
    double mMaxFrameSize = 0;
    uint32_t mPrevFrameSize = 0;
    double mAvgNoise = 0;
    double mVarNoise = 0;
    int mAlphaCount = 1;
    double mFilterEstimate = 0;
    int mStartupCount = 0;
    double mStartupSizeSum = 0;
    int mNackCount = 0;
    double mRttMs = 0;
};

}  // namespace zerade
