// NetBit::VideoJitterEstimator: the target buffering delay of one remote stream, from the loss
// and round trip of the network, the jitter of frame completion and recent freezes. The target
// becomes the audio jitter buffer's minimum playout delay, which the video follows.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "config/ConfigureObserver.h"
#include "receive/VCMJitterEstimator.h"

namespace zeqmcdn {
class EngineServiceContext;
class AVPacketsStatistcs;
class AudioJitterBufferPort;
}  // namespace zeqmcdn

namespace NetBit {

// The network term's inputs beside loss and RTT (the remote-configuration parameters).
struct NetworkTermParams {
    int minLossPct = 2;
    int rttThresholdMs = 100;
    int residualExp = 6;        // n: retransmission rounds until loss^k <= 10^-n
    bool rttLossCorrection = true;
    int correctionRttMs = 280;
    int correctionLossPct = 30;
};

// Thread safety: the participant worker runs every method except Parse (the configuration
// center's caller) and the parameter setters marked as requests; the parameters are atomics and a
// delivery only asks the worker to restart (mRestartRequested), which it does at its next update.
class VideoJitterEstimator : public zeqnet::ConfigureObserver {
public:
    static constexpr int kDefaultInitMs = 1000;
    static constexpr int kDefaultMinMs = 50;
    static constexpr int kDefaultMaxMs = 3000;
    static constexpr int kDefaultMaxWaitMs = 6000;  // a broken frame is waited for this long
    static constexpr int kDefaultUpdateIntervalMs = 1000;
    static constexpr int kMaxWaitMarginMs = 200;  // the audio side needs a little more than the target
    static constexpr int kNoStatisticsNetworkMs = 500;
    static constexpr int kGopDiscardMs = 400;  // RTP time gaps above this are dropped frames, not jitter
    static constexpr int kFreezeMemoryMs = 10000;
    static constexpr int kRollingWindow = 10;  // maxima of the last ten updates when Kalman is off

    VideoJitterEstimator(zeqmcdn::EngineServiceContext* ctx, uint32_t uid, int64_t buffer_time);
    ~VideoJitterEstimator() override;
    VideoJitterEstimator(const VideoJitterEstimator&) = delete;
    VideoJitterEstimator& operator=(const VideoJitterEstimator&) = delete;

    void SetAudioJitterBuffer(zeqmcdn::AudioJitterBufferPort* ajb, int64_t now_ms);
    void SetAvStat(zeqmcdn::AVPacketsStatistcs* stats) { mStats = stats; }
    void CheckUpdateTargetDelay(int64_t now_ms);
    // When CheckUpdateTargetDelay next computes a target (now_ms before the first call).
    int64_t NextUpdateMs(int64_t now_ms) const {
        return mLastUpdateMs < 0 ? now_ms : mLastUpdateMs + mUpdateIntervalMs.load() + 1;
    }
    int GetMaximumBufferDelay() const;
    void OnFramePopOut(int64_t complete_time, bool complete, uint64_t uts, int64_t bytes, int64_t now_ms);
    void OnFrameFreezed(int64_t now_ms) { mLastFreezeMs.store(now_ms); }
    // Requests, applied by the worker at its next update: a new lower bound (refused, false, when
    // above the upper bound) and a new upper bound.
    bool SetMinBufferTime(int ms);
    void SetBufferTime(int ms);
    void SetEnableKalmanFilter(bool on) { mKalman.store(on ? 1 : 0); }
    void SetDelayUpPercentWhenFreeze(int pct) { mFreezeUpPct.store(pct); }

    int Parse(std::string key, std::string value) override;

    int TargetDelayMs() const { return mTargetMs; }
    int LowerBoundMs() const { return mLowerMs; }
    int UpperBoundMs() const { return mUpperMs; }
    int FreezeFactorPct(int64_t now_ms) const;
    double SmoothedLoss() const { return mLoss; }

    // N in ms for a smoothed loss rate and an RTT; 0 below the loss floor.
    static int NetworkTermMs(double loss, int64_t rtt_ms, const NetworkTermParams& p, bool with_correction);

private:
    int CalTargetBaseDelay(int64_t now_ms);
    bool CalTargetBaseDelayByNetwork(int* out);
    int CalTargetBaseDelayByFrameJitter();
    void ApplyRequests(int64_t now_ms);
    void NotifyAudio(int ms);
    void WriteStats(int t, int n, int j, int f);

    zeqmcdn::EngineServiceContext* const mContext;
    const uint32_t mUid;
    zeqmcdn::AudioJitterBufferPort* mAudio = nullptr;
    zeqmcdn::AVPacketsStatistcs* mStats = nullptr;
    zerade::VCMJitterEstimator mKalmanFilter;
    int mRolling[kRollingWindow] = {};
    int mRollingCount = 0;
    int mRollingNext = 0;
    double mLoss = -1;
    int mTargetMs = 0;
    int mLowerMs = kDefaultMinMs;
    int mUpperMs = kDefaultMaxMs;
    int64_t mLastUpdateMs = -1;
    int mLargestJitterMs = 0;
    bool mHavePrevFrame = false;
    int64_t mPrevOffsetMs = 0;
    uint64_t mPrevUts = 0;
    std::atomic<int64_t> mLastFreezeMs{0};
    int64_t mMinRtt = -1;
    int64_t mMaxRtt = -1;

    // Parameters (remote configuration; any thread writes, the worker reads).
    std::atomic<int> mInitMs{kDefaultInitMs};
    std::atomic<int> mMinMs{kDefaultMinMs};
    std::atomic<int> mMaxMs{kDefaultMaxMs};
    std::atomic<int> mMaxWaitMs{kDefaultMaxWaitMs};
    std::atomic<int> mDelayOfsMs{0};
    std::atomic<int> mUpdateIntervalMs{kDefaultUpdateIntervalMs};
    std::atomic<int> mDelayAlphaPct{10};
    std::atomic<int> mNetAlphaPct{30};
    std::atomic<int> mJitterUpPct{10};
    std::atomic<int> mKalman{1};
    std::atomic<int> mRttThresholdMs{100};
    std::atomic<int> mMinLossPct{2};
    std::atomic<int> mFreezeUpPct{200};
    std::atomic<int> mResidualExp{6};
    std::atomic<int> mTransportLoss{1};
    std::atomic<int> mCorrection{1};
    std::atomic<int> mCorrectionRttMs{280};
    std::atomic<int> mCorrectionLossPct{30};
    std::atomic<bool> mRestartRequested{false};
    std::atomic<int> mRequestedMinMs{-1};
    std::atomic<int> mRequestedMaxMs{-1};
};

}  // namespace NetBit
