#include "publish/AudioRtpTimestamp.h"

#include "osal/LLog.h"

namespace NetBit {

uint32_t AudioRtpTimestamp::Next(int64_t ptsMs, const uint8_t* data, int length) {
    // 64 bits before the cut to 32: the RTP timestamp wraps, the product must not.
    const uint32_t fromPts = static_cast<uint32_t>(static_cast<uint64_t>(ptsMs) * static_cast<uint64_t>(mRtpClockRate) / 1000u);
    uint32_t ts = fromPts;
    if (mHavePrevious && mPreviousTicks >= 0 && mRtpClockRate > 0) {
        const int64_t expectedPts = mPreviousPtsMs + mPreviousTicks * 1000 / mRtpClockRate;
        const int64_t off = ptsMs - expectedPts;
        if (off > -kLeapMs && off < kLeapMs) {
            ts = mPreviousTs + static_cast<uint32_t>(mPreviousTicks);
        } else {
            ++mLeaps;
            VLOGI("Leap found!\n");
        }
    }
    mHavePrevious = true;
    mPreviousPtsMs = ptsMs;
    mPreviousTs = ts;
    mPreviousTicks = AudioFrameDuration::Ticks(mCodec, data, length, mSampleRate, mRtpClockRate);
    return ts;
}

}  // namespace NetBit
