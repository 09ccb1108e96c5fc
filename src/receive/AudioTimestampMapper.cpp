#include "receive/AudioTimestampMapper.h"

namespace NetBit {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t SignedDistance(uint32_t to, uint32_t from) {
    return static_cast<int64_t>(static_cast<int32_t>(to - from));
}

}  // namespace

void AudioTimestampMapper::SetRates(int sample_rate, int clock_rate) {
    mSampleRate = sample_rate > 0 ? sample_rate : 48000;
    mClockRate = clock_rate > 0 ? clock_rate : mSampleRate;
    mHaveLast = false;
}

uint32_t AudioTimestampMapper::ToEngine(uint64_t unwrapped_source_ts) const {
    if (mSampleRate == mClockRate) return static_cast<uint32_t>(unwrapped_source_ts);
    // Unwrapped timestamps stay below 2^40 for years of audio and rates below 2^20: no overflow.
    return static_cast<uint32_t>(unwrapped_source_ts * static_cast<uint64_t>(mSampleRate) /
                                 static_cast<uint64_t>(mClockRate));
}

void AudioTimestampMapper::SetAnchor(uint64_t unwrapped_source_ts) {
    mAnchorSource = static_cast<int64_t>(unwrapped_source_ts);
    mAnchorEngine = ToEngine(unwrapped_source_ts);
    mHaveLast = false;
}

uint32_t AudioTimestampMapper::ToSource(uint32_t engine_ts) {
    if (mSampleRate == mClockRate) return engine_ts;
    const int64_t distance = mHaveLast ? mLastEngineDistance + SignedDistance(engine_ts, mLastEngine)
                                       : SignedDistance(engine_ts, mAnchorEngine);
    mHaveLast = true;
    mLastEngine = engine_ts;
    mLastEngineDistance = distance;
    return static_cast<uint32_t>(mAnchorSource + FloorDiv(distance * mClockRate, mSampleRate));
}

uint32_t AudioTimestampMapper::ReceiveTimestamp(int64_t arrival_ms, int sample_rate) {
    if (arrival_ms < 0 || sample_rate <= 0) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(arrival_ms) * static_cast<uint64_t>(sample_rate) / 1000u);
}

}  // namespace NetBit
