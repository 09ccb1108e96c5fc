#include "receive/VideoJitterEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "config/ConfigureCenter.h"
#include "engine/EngineServiceContext.h"
#include "osal/DecimalText.h"
#include "osal/LLog.h"
#include "receive/AVPacketsStatistcs.h"
#include "receive/JitterBufferPorts.h"
#include "receive/UserTable.h"

namespace NetBit {

namespace {

// The report slot of the video RTP loss rate that belongs to this estimator.
constexpr int kVideoLossSlot = 3;
// Below a 1 s target the loss is followed quickly: the start of a stream decides a lot.
constexpr int kFastLossTargetMs = 1000;
constexpr double kFastLossAlpha = 0.5;
constexpr double kMaxLoss = 0.9;  // beyond this no number of retransmissions helps

const char* const kKeys[] = {"vjb_init", "vjb_min", "vjb_max", "vjb_max_wait", "ves_delay_ofs", "ves_update_interval",
                             "ves_delay_alpha_pct", "ves_net_alpha_pct", "ves_jitter_up_pct", "ves_kalman", "ves_rtt_th",
                             "ves_min_loss_rate_pct", "ves_freeze_up_pct", "vesnexp", "vestwls", "vesednb", "vesdnbrtt",
                             "vesdnbloss"};

zeqnet::ConfigureCenter* CenterOf(zeqmcdn::EngineServiceContext* ctx) { return ctx ? ctx->GetConfigureHandle() : nullptr; }

struct Range {
    const char* key;
    int64_t lo;
    int64_t hi;
    std::atomic<int> VideoJitterEstimator::*field;
};

}  // namespace

VideoJitterEstimator::VideoJitterEstimator(zeqmcdn::EngineServiceContext* ctx, uint32_t uid, int64_t buffer_time)
    : zeqnet::ConfigureObserver("videoJitterEstimator"), mContext(ctx), mUid(uid) {
    // A buffer time of 0 or less means none was given (-1 is the default outside the C interface).
    if (buffer_time > 0) {
        const int max = static_cast<int>(std::min<int64_t>(buffer_time, 10000));
        mMaxMs.store(max);
        mUpperMs = max;
    }
    if (mLowerMs > mUpperMs) mLowerMs = mUpperMs;
    if (zeqnet::ConfigureCenter* center = CenterOf(mContext))
        for (const char* key : kKeys) center->Register(this, key);
}

VideoJitterEstimator::~VideoJitterEstimator() {
    if (zeqnet::ConfigureCenter* center = CenterOf(mContext)) center->DeRgister(this);
}

int VideoJitterEstimator::Parse(std::string key, std::string value) {
    VLOGD("video_jitter_estimator_CfgObserver, cfgName:%s , cfgContent:%s  \n", key.c_str(), value.c_str());
    static const Range kRanges[] = {
        {"vjb_init", 50, 10000, &VideoJitterEstimator::mInitMs},
        {"vjb_min", 50, 10000, &VideoJitterEstimator::mMinMs},
        {"vjb_max", 50, 10000, &VideoJitterEstimator::mMaxMs},
        {"vjb_max_wait", 0, INT32_MAX, &VideoJitterEstimator::mMaxWaitMs},
        {"ves_delay_ofs", 0, 10000, &VideoJitterEstimator::mDelayOfsMs},
        {"ves_update_interval", 0, 10000, &VideoJitterEstimator::mUpdateIntervalMs},
        {"ves_delay_alpha_pct", 0, INT32_MAX, &VideoJitterEstimator::mDelayAlphaPct},
        {"ves_net_alpha_pct", 0, INT32_MAX, &VideoJitterEstimator::mNetAlphaPct},
        {"ves_jitter_up_pct", 0, INT32_MAX, &VideoJitterEstimator::mJitterUpPct},
        {"ves_kalman", 0, 1, &VideoJitterEstimator::mKalman},
        {"ves_rtt_th", 0, INT32_MAX, &VideoJitterEstimator::mRttThresholdMs},
        {"ves_min_loss_rate_pct", 0, INT32_MAX, &VideoJitterEstimator::mMinLossPct},
        {"ves_freeze_up_pct", 0, INT32_MAX, &VideoJitterEstimator::mFreezeUpPct},
        {"vesnexp", 0, INT32_MAX, &VideoJitterEstimator::mResidualExp},
        {"vestwls", 0, 1, &VideoJitterEstimator::mTransportLoss},
        {"vesednb", 0, 1, &VideoJitterEstimator::mCorrection},
        {"vesdnbrtt", 0, INT32_MAX, &VideoJitterEstimator::mCorrectionRttMs},
        {"vesdnbloss", 0, INT32_MAX, &VideoJitterEstimator::mCorrectionLossPct},
    };
    int ret = -1;
    for (size_t i = 0; i < sizeof kRanges / sizeof kRanges[0]; ++i) {
        const Range& r = kRanges[i];
        if (key != r.key) continue;
        int64_t n = 0;
        if (zeqnet::ParseSigned(value.c_str(), &n) && n >= r.lo && n <= r.hi) {
            (this->*r.field).store(static_cast<int>(n));
            ret = 0;
        } else if (i >= 13) {  // the five network-term keys
            VLOGW("invalid val:%s key:%s\n", value.c_str(), key.c_str());
        } else {
            VLOGW("video_jitter_estimator_CfgObserver, invalid value \n");
        }
        break;
    }
    // The worker restarts from the new values at its next update (it owns the target).
    if (mInitMs.load() != 0 && mMinMs.load() != 0 && mMaxMs.load() != 0) mRestartRequested.store(true);
    return ret;
}

bool VideoJitterEstimator::SetMinBufferTime(int ms) {
    if (ms < 0 || ms > mMaxMs.load()) {
        VLOGW("min buffer time %d refused: above the maximum %d\n", ms, mMaxMs.load());
        return false;
    }
    mRequestedMinMs.store(ms);
    return true;
}

void VideoJitterEstimator::SetBufferTime(int ms) {
    if (ms > 0) mRequestedMaxMs.store(ms);
}

void VideoJitterEstimator::NotifyAudio(int ms) {
    if (mAudio) mAudio->SetMinimumPlayoutDelay(ms);
}

void VideoJitterEstimator::SetAudioJitterBuffer(zeqmcdn::AudioJitterBufferPort* ajb, int64_t now_ms) {
    mAudio = ajb;
    const int t = CalTargetBaseDelay(now_ms);
    NotifyAudio(t);
    VLOGI("SetAudioJitterBuffer, cur_buffer_delay:%d, InitBaseDelayMs:%d, MaximumBufferDelay:%d\n", t, mInitMs.load(),
          GetMaximumBufferDelay());
    zeqmcdn::StoreUserValue(mContext, mUid, "vjb_target_delay", std::to_string(t));
}

void VideoJitterEstimator::ApplyRequests(int64_t now_ms) {
    if (mRestartRequested.exchange(false)) {
        const int lo = mMinMs.load();
        const int hi = mMaxMs.load();
        if (lo <= hi) {
            mLowerMs = lo;
            mUpperMs = hi;
        } else {
            VLOGW("vjb_min %d above vjb_max %d: bounds kept\n", lo, hi);
        }
        mTargetMs = 0;
        const int t = CalTargetBaseDelay(now_ms);
        NotifyAudio(t);
        mLastUpdateMs = now_ms;
    }
    const int req_max = mRequestedMaxMs.exchange(-1);
    if (req_max > 0) {
        if (mTargetMs > req_max) {
            mTargetMs = req_max;
            NotifyAudio(mTargetMs);
        }
        mUpperMs = req_max;
        if (mLowerMs > mUpperMs) mLowerMs = mUpperMs;
    }
    const int req_min = mRequestedMinMs.exchange(-1);
    if (req_min >= 0) {
        if (req_min > mUpperMs) {
            VLOGW("min buffer time %d refused: above the maximum %d\n", req_min, mUpperMs);
        } else {
            if (mTargetMs < req_min) {
                mTargetMs = req_min;
                NotifyAudio(mTargetMs);
            }
            mLowerMs = req_min;
        }
    }
}

void VideoJitterEstimator::CheckUpdateTargetDelay(int64_t now_ms) {
    ApplyRequests(now_ms);
    if (mLastUpdateMs < 0) {
        mLastUpdateMs = now_ms;
        return;
    }
    if (now_ms - mLastUpdateMs <= mUpdateIntervalMs.load()) return;
    const int t = CalTargetBaseDelay(now_ms);
    NotifyAudio(t);
    mLastUpdateMs = now_ms;
}

int VideoJitterEstimator::GetMaximumBufferDelay() const {
    const int max_wait = mMaxWaitMs.load();
    int m = max_wait;
    if (mAudio != nullptr && mTargetMs + kMaxWaitMarginMs >= max_wait) m = mTargetMs + kMaxWaitMarginMs;
    if (max_wait < mUpperMs && mUpperMs < m) return mUpperMs;
    return m;
}

int VideoJitterEstimator::FreezeFactorPct(int64_t now_ms) const {
    const int64_t last = mLastFreezeMs.load();
    const int64_t since = std::max<int64_t>(0, now_ms - last);
    if (last == 0 || since > kFreezeMemoryMs - 1) return 100;
    // A freeze weighs most at once and fades out over the memory. (A weight that grew with the time
    // since the freeze raised the target towards twice its size ten seconds after the stall, when the
    // link had long settled, and dropped it again at once.)
    return static_cast<int>(100 + (mFreezeUpPct.load() - 100) * (kFreezeMemoryMs - since) / kFreezeMemoryMs);
}

int VideoJitterEstimator::NetworkTermMs(double loss, int64_t rtt_ms, const NetworkTermParams& p, bool with_correction) {
    const double min_loss = p.minLossPct / 100.0;
    if (loss <= 0 || loss < min_loss || (loss == min_loss && rtt_ms <= p.rttThresholdMs)) return 0;
    double n = static_cast<double>(rtt_ms) * (-1.0 - p.residualExp / std::log10(loss));
    if (with_correction && p.rttLossCorrection) {
        double r = 1;
        if (rtt_ms < p.correctionRttMs) {
            r = std::max(std::fabs(static_cast<double>(rtt_ms - p.correctionRttMs)) / 100.0, 1.0);
            if (rtt_ms <= 99) {
                const double pivot = p.correctionLossPct / 100.0;
                if (pivot > 0) r *= loss <= pivot ? std::max(loss / pivot, 0.5) : std::min(loss / pivot, 1.5);
            }
        }
        n *= r;
    }
    if (n < 0) return 0;
    return static_cast<int>(std::min(n, 1e9));
}

bool VideoJitterEstimator::CalTargetBaseDelayByNetwork(int* out) {
    if (mStats == nullptr) return false;
    const double rtp_loss = mStats->GetVideoStatistics().getLossRateInInterval(kVideoLossSlot);
    const double twcc_loss = mStats->GetTwccLossRate();
    const double e = mTransportLoss.load() ? twcc_loss : rtp_loss;
    if (e >= 0) {
        if (mLoss < 0) {
            mLoss = e;
        } else {
            const double beta = mTargetMs < kFastLossTargetMs ? kFastLossAlpha : mNetAlphaPct.load() / 100.0;
            mLoss = mLoss * (1 - beta) + e * beta;
        }
        mLoss = std::min(mLoss, kMaxLoss);
    }
    const int64_t rtt = mStats->GetRttMs();
    if (mMinRtt < 0 || rtt < mMinRtt) mMinRtt = rtt;
    if (rtt > mMaxRtt) mMaxRtt = rtt;
    NetworkTermParams p;
    p.minLossPct = mMinLossPct.load();
    p.rttThresholdMs = mRttThresholdMs.load();
    p.residualExp = mResidualExp.load();
    p.rttLossCorrection = mCorrection.load() != 0;
    p.correctionRttMs = mCorrectionRttMs.load();
    p.correctionLossPct = mCorrectionLossPct.load();
    *out = NetworkTermMs(mLoss, rtt, p, true);
    VLOGI("n:%d, odls:%d, tcls:%d, als:%d, rtt:%d, dl:%u\n", p.residualExp, static_cast<int>(rtp_loss * 100),
          static_cast<int>(twcc_loss * 100), static_cast<int>(mLoss * 100), static_cast<int>(rtt),
          static_cast<unsigned>(*out));
    return true;
}

int VideoJitterEstimator::CalTargetBaseDelayByFrameJitter() {
    int j = mLargestJitterMs;
    if (!mKalman.load()) {
        mRolling[mRollingNext] = j;
        mRollingNext = (mRollingNext + 1) % kRollingWindow;
        if (mRollingCount < kRollingWindow) ++mRollingCount;
        j = *std::max_element(mRolling, mRolling + mRollingCount);
    }
    mLargestJitterMs = 0;
    return j + j * mJitterUpPct.load() / 100;
}

int VideoJitterEstimator::CalTargetBaseDelay(int64_t now_ms) {
    if (mTargetMs == 0) {
        mTargetMs = mInitMs.load();
        return mTargetMs;
    }
    int n = 0;
    if (!CalTargetBaseDelayByNetwork(&n)) n = kNoStatisticsNetworkMs;
    const int j = CalTargetBaseDelayByFrameJitter();
    int64_t t = std::max(n, j);
    if (n == 0 && j == 0) t = mTargetMs;
    const int f = FreezeFactorPct(now_ms);
    t += t * (f - 100) / 100;
    t = std::clamp<int64_t>(t, mLowerMs, std::max(mLowerMs, mUpperMs));
    if (t < mTargetMs) {
        const double alpha = mDelayAlphaPct.load() / 100.0;
        t = static_cast<int64_t>(mTargetMs * (1 - alpha) + static_cast<double>(t) * alpha);
    } else if (mDelayOfsMs.load() != 0 && mTargetMs + mDelayOfsMs.load() < t) {
        t = mTargetMs + mDelayOfsMs.load();
    }
    mTargetMs = static_cast<int>(t);
    WriteStats(mTargetMs, n, j, f);
    return mTargetMs;
}

void VideoJitterEstimator::WriteStats(int t, int n, int j, int f) {
    if (mContext == nullptr) return;
    zeqmcdn::StoreUserValue(mContext, mUid, "vjb_target_delay", std::to_string(t));
    zeqmcdn::StoreUserValue(mContext, mUid, "vjb_delay_by_network", std::to_string(n));
    zeqmcdn::StoreUserValue(mContext, mUid, "vjb_delay_by_jitter", std::to_string(j));
    zeqmcdn::StoreUserValue(mContext, mUid, "vjb_multi_by_freeze", std::to_string(f));
    zeqmcdn::StoreUserValue(mContext, mUid, "vjb_loss_precent", std::to_string(static_cast<int>(std::max(mLoss, 0.0) * 100)));
    zeqmcdn::StoreUserValue(mContext, mUid, "vjb_min_rtt", std::to_string(mMinRtt));
    zeqmcdn::StoreUserValue(mContext, mUid, "vjb_max_rtt", std::to_string(mMaxRtt));
    mMinRtt = mMaxRtt = -1;
}

void VideoJitterEstimator::OnFramePopOut(int64_t complete_time, bool complete, uint64_t uts, int64_t bytes, int64_t now_ms) {
    if (!complete) mLastFreezeMs.store(now_ms);
    if (complete_time <= 0) complete_time = now_ms;
    const int64_t offset = complete_time - static_cast<int64_t>(uts / 90);
    if (mHavePrevFrame) {
        const int64_t gap = static_cast<int64_t>(uts > mPrevUts ? uts - mPrevUts : mPrevUts - uts) / 90;
        if (gap > kGopDiscardMs) {
            VLOGI("gop discard detected, ignore jitter computation for this frame\n");
            mPrevUts = uts;
            mPrevOffsetMs = offset;
            return;
        }
    }
    int64_t g = 0;
    if (mHavePrevFrame) {
        g = offset - mPrevOffsetMs;
        if (mKalman.load()) {
            mKalmanFilter.UpdateEstimate(g, static_cast<uint32_t>(std::clamp<int64_t>(bytes, 0, UINT32_MAX)));
            g = mKalmanFilter.GetJitterEstimate(0);
        }
    }
    mHavePrevFrame = true;
    mPrevUts = uts;
    mPrevOffsetMs = offset;
    const int abs_g = static_cast<int>(std::min<int64_t>(std::llabs(g), 1000000));
    if (abs_g > mLargestJitterMs) mLargestJitterMs = abs_g;
    // A jitter far above the target raises it at once instead of at the next update.
    int64_t h = mLargestJitterMs + mLargestJitterMs * mJitterUpPct.load() / 100;
    h = h * FreezeFactorPct(now_ms) / 100;
    if (mTargetMs + kMaxWaitMarginMs < h) {
        const int t = static_cast<int>(std::min<int64_t>(mUpperMs, std::max<int64_t>(mLowerMs, h)));
        if (t != mTargetMs) {
            VLOGI("delay increase notify triggered, update buffer delay from:%d to:%d\n", mTargetMs, t);
            mTargetMs = t;
            NotifyAudio(t);
        }
    }
}

}  // namespace NetBit
