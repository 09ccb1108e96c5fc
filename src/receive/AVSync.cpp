#include "receive/AVSync.h"

#include <cstdio>
#include <cstdlib>

#include "receive/AVPacketsStatistcs.h"
#include "receive/SeqTsUnwrapper.h"
#include "vrio/osal.h"

namespace zeqmcdn {

std::atomic<uint8_t> gAvsyncEnable{1};

AVSync::AVSync(void* engine_context, AVPacketsStatistcs* stats, bool sync_mode)
    : mStats(stats), mSyncMode(sync_mode), mEngineContext(engine_context) {}

int64_t AVSync::ShiftedNow(int64_t receive_ms) {
    return receive_ms > kTimelineShiftMs ? receive_ms - kTimelineShiftMs : receive_ms;
}

void AVSync::SetAudioClockRate(int32_t rate) {
    if (rate > 0) mAudioClockRate.store(rate, std::memory_order_relaxed);
}

void AVSync::SetNewestAudioPacket(uint32_t rtp_ts, int64_t extended_pts) {
    osal::lock_guard<osal::mutex> guard(mNewestAudioLock);
    mNewestAudioRtpTs = rtp_ts;
    mNewestAudioExtPts = extended_pts;
}

void AVSync::onPacketReceived(uint32_t /*uid*/, int track, int64_t unwrapped_ts, int64_t receive_ms) {
    if (track != 0 && track != 1) return;
    const int64_t d = ShiftedNow(receive_ms);
    osal::lock_guard<osal::mutex> guard(mStateLock);
    if (track == 0) {
        const int64_t rate = GetAudioClockRate();
        if (mFirstAudioRecvMs.load(std::memory_order_relaxed) == 0) {
            mFirstAudioRecvMs.store(receive_ms, std::memory_order_relaxed);
            if (mLatestVideoMs == 0) mLatestVideoMs = d;
            mAudioOffsetMs = mLatestVideoMs - unwrapped_ts * 1000 / rate;
        }
        mLatestAudioMs = mAudioOffsetMs + unwrapped_ts * 1000 / rate;
        return;
    }
    if (mFirstVideoRecvMs.load(std::memory_order_relaxed) == 0) {
        mFirstVideoRecvMs.store(receive_ms, std::memory_order_relaxed);
        if (mLatestAudioMs == 0) mLatestAudioMs = d;
        mVideoOffsetMs = mLatestAudioMs - unwrapped_ts / kVideoTicksPerMs;
    }
    mLatestVideoMs = mVideoOffsetMs + unwrapped_ts / kVideoTicksPerMs;
}

void AVSync::set_audio_sr(int64_t ntp_ms, uint32_t /*rtp_ts*/, int64_t unwrapped_ts, int64_t /*receive_ms*/) {
    {
        osal::lock_guard<osal::mutex> guard(mStateLock);
        mAudioSrUts = unwrapped_ts;
        mAudioSrNtpMs = ntp_ms;
    }
    mSrState.fetch_or(kSrAudio, std::memory_order_relaxed);
}

void AVSync::set_video_sr(int64_t ntp_ms, uint32_t /*rtp_ts*/, int64_t unwrapped_ts, int64_t receive_ms) {
    if (mLastVideoSrRecvMs == 0) {
        mLastVideoSrRecvMs = receive_ms - kVideoSrArmBackMs;
        return;
    }
    if (receive_ms - mLastVideoSrRecvMs < kVideoSrSpacingMs) return;
    mLastVideoSrRecvMs = receive_ms;
    {
        osal::lock_guard<osal::mutex> guard(mStateLock);
        mVideoCorrectionMs = 0;
        mVideoSrUts = unwrapped_ts;
        mVideoSrNtpMs = ntp_ms;
    }
    mSrState.fetch_or(kSrVideo, std::memory_order_relaxed);
}

int64_t AVSync::getUnwrappedAudioTs(uint32_t ts) {
    osal::lock_guard<osal::mutex> guard(mUnwrapLock);
    if (mStats == nullptr) return static_cast<int64_t>(ts + NetBit::SeqTsUnwrapper::kTsOffset);
    return static_cast<int64_t>(mStats->GetAudioStatistics().unwrap_ts(ts));
}

int64_t AVSync::getAudioPts(uint32_t ts) { return getAudioPtsWithUts(getUnwrappedAudioTs(ts)); }

int64_t AVSync::getAudioPtsWithUts(int64_t uts) {
    const int64_t rate = GetAudioClockRate();
    if (!mSyncMode) return (uts - static_cast<int64_t>(NetBit::SeqTsUnwrapper::kTsOffset)) * 1000 / rate;
    int64_t offset = 0;
    {
        osal::lock_guard<osal::mutex> guard(mStateLock);
        offset = mAudioOffsetMs;
    }
    const int64_t pts = offset + uts * 1000 / rate;
    if (uts == mLastAudioQueryUts) return pts;
    if (mLastAudioQueryUts != 0) {
        const int64_t expected = mLastAudioQueryPts + (uts - mLastAudioQueryUts) * 1000 / rate;
        if (std::llabs(expected - pts) > kContinuityToleranceMs) {
            printf("AVSync: getAudioPts pts=%lld last_pts=%lld uts=%lld last_uts=%lld a_offset_pts=%lld calc_error=%lld\n",
                   static_cast<long long>(pts), static_cast<long long>(mLastAudioQueryPts), static_cast<long long>(uts),
                   static_cast<long long>(mLastAudioQueryUts), static_cast<long long>(offset),
                   static_cast<long long>(expected - pts));
        }
    }
    mLastAudioQueryUts = uts;
    mLastAudioQueryPts = pts;
    return pts;
}

int64_t AVSync::getAudioExtPts(uint32_t ts) {
    uint32_t newest = 0;
    int64_t ext = 0;
    {
        osal::lock_guard<osal::mutex> guard(mNewestAudioLock);
        newest = mNewestAudioRtpTs;
        ext = mNewestAudioExtPts;
    }
    const int64_t diff = static_cast<int64_t>(static_cast<uint64_t>(ts)) - static_cast<int64_t>(static_cast<uint64_t>(newest));
    return diff * 1000 / GetAudioClockRate() + ext;
}

int64_t AVSync::getVideoPts(uint32_t ts) {
    uint64_t uts = 0;
    if (mStats != nullptr) {
        uts = mStats->GetVideoStatistics().unwrap_ts(ts);
    } else {
        uts = ts + NetBit::SeqTsUnwrapper::kTsOffset;
    }
    return getVideoPtsWithUts(static_cast<int64_t>(uts));
}

int64_t AVSync::getVideoPtsWithUts(int64_t uts) {
    if (!mSyncMode) return (uts - static_cast<int64_t>(NetBit::SeqTsUnwrapper::kTsOffset)) / kVideoTicksPerMs;
    const int state = SrState();
    int64_t pts = 0;
    int64_t offset = 0;
    int64_t correction = 0;
    {
        osal::lock_guard<osal::mutex> guard(mStateLock);
        offset = mVideoOffsetMs;
        pts = offset + uts / kVideoTicksPerMs;
        if (state == (kSrAudio | kSrVideo)) {
            const int64_t mapped = mVideoSrNtpMs + (uts - mVideoSrUts) / kVideoTicksPerMs;
            if (mVideoCorrectionMs == 0) mVideoCorrectionMs = pts - mapped;
            pts = mapped + mVideoCorrectionMs;
        }
        correction = mVideoCorrectionMs;
    }
    if (uts == mLastVideoQueryUts) return pts;
    if (mLastVideoQueryUts != 0) {
        const int64_t expected = mLastVideoQueryPts + (uts - mLastVideoQueryUts) / kVideoTicksPerMs;
        if (std::llabs(expected - pts) > kContinuityToleranceMs) {
            printf("AVSync: getVideoPts pts=%lld last_pts=%lld uts=%lld last_uts=%lld v_offset_pts=%lld calc_error=%lld "
                   "sr_state %d ntp_to_pts %lld %lld\n",
                   static_cast<long long>(pts), static_cast<long long>(mLastVideoQueryPts), static_cast<long long>(uts),
                   static_cast<long long>(mLastVideoQueryUts), static_cast<long long>(offset),
                   static_cast<long long>(expected - pts), state, static_cast<long long>(correction),
                   static_cast<long long>(osal_get_time_ms()));
        }
    }
    mLastVideoQueryUts = uts;
    mLastVideoQueryPts = pts;
    return pts;
}

}  // namespace zeqmcdn
