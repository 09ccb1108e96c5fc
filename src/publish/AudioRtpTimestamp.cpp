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
    const bool wasReadable = mPreviousTicks >= 0;
    mPreviousTicks = AudioFrameDuration::Ticks(mCodec, data, length, mSampleRate, mRtpClockRate);
    if (mPreviousTicks < 0) {
        ++mUnreadable;
        // Once per run of such frames: a player that sends them all the time fills no log.
        if (wasReadable || mUnreadable == 1) {
            VLOGW("audio frame of %d bytes refused for timing: its duration cannot be read, the next timestamp "
                  "follows the presentation time\n",
                  length);
        }
    }
    return ts;
}

}  // namespace NetBit
