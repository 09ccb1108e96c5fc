// AVSync: one remote participant's audio and video on one millisecond timeline, anchored on the
// arrival of each track's first packet and carried on by the RTP timestamps alone.
#pragma once

#include <atomic>
#include <cstdint>

#include "osal/Mutex.h"

namespace zeqmcdn {

class AVPacketsStatistcs;

// Process-wide: 0 while the output queues must not hold video for audio (the audio jitter buffer
// clears it when the publisher restarted its audio track; each new audio jitter buffer sets it).
extern std::atomic<uint8_t> gAvsyncEnable;

// Thread safety: packets and sender reports arrive on the participant worker, which also runs the
// video queries; audio queries come from the audio jitter buffer's render thread. mStateLock guards
// the offsets, latest times, mappings and correction; mUnwrapLock serialises the calls into the
// audio statistics' unwrapper; mNewestAudioLock guards the newest audio packet's timestamp pair
// (written by the worker, read by the render thread). Each track's last-query pair belongs to that
// track's querying thread. The remaining fields read from other threads are atomics.
class AVSync {
public:
    // Wall-clock milliseconds are shifted down by 40 x 365 days before anchoring, so the timeline
    // starts near 2010-01-01 instead of 1970 and fits comfortably in the players' 33-bit PTS range.
    static constexpr int64_t kTimelineShiftMs = 1261440000000LL;
    static constexpr int64_t kVideoTicksPerMs = 90;
    static constexpr int32_t kDefaultAudioClockRate = 48000;
    // A query further than this from the value its predecessor predicts is printed: the offset or
    // the clock rate changed between the two.
    static constexpr int64_t kContinuityToleranceMs = 100;
    // The first video sender report only arms the mapping; the first mapping is taken 30 s later
    // (arm at receive - 90 s, accept once 120 s passed), later ones at most every 120 s.
    static constexpr int64_t kVideoSrArmBackMs = 90000;
    static constexpr int64_t kVideoSrSpacingMs = 120000;
    static constexpr int kSrAudio = 1;
    static constexpr int kSrVideo = 2;

    // `stats` (not owned) unwraps the timestamps the queries are given; may be null in tests of
    // the unwrapped-timestamp queries.
    AVSync(void* engine_context, AVPacketsStatistcs* stats, bool sync_mode);
    AVSync(const AVSync&) = delete;
    AVSync& operator=(const AVSync&) = delete;

    // track 0 = audio, 1 = video; other tracks do nothing. The user id is not used.
    void onPacketReceived(uint32_t uid, int track, int64_t unwrapped_ts, int64_t receive_ms);
    void set_audio_sr(int64_t ntp_ms, uint32_t rtp_ts, int64_t unwrapped_ts, int64_t receive_ms);
    void set_video_sr(int64_t ntp_ms, uint32_t rtp_ts, int64_t unwrapped_ts, int64_t receive_ms);

    int64_t getUnwrappedAudioTs(uint32_t ts);
    int64_t getAudioPts(uint32_t ts);
    int64_t getAudioPtsWithUts(int64_t uts);
    int64_t getAudioExtPts(uint32_t ts);
    int64_t getVideoPts(uint32_t ts);
    int64_t getVideoPtsWithUts(int64_t uts);

    // Written by the participant worker.
    void SetAudioClockRate(int32_t rate);
    int32_t GetAudioClockRate() const { return mAudioClockRate.load(std::memory_order_relaxed); }
    void SetNewestAudioPacket(uint32_t rtp_ts, int64_t extended_pts);

    int64_t FirstAudioReceiveMs() const { return mFirstAudioRecvMs.load(std::memory_order_relaxed); }
    int64_t FirstVideoReceiveMs() const { return mFirstVideoRecvMs.load(std::memory_order_relaxed); }
    int SrState() const { return mSrState.load(std::memory_order_relaxed); }
    void* EngineContext() const { return mEngineContext; }

private:
    static int64_t ShiftedNow(int64_t receive_ms);

    std::atomic<int64_t> mFirstAudioRecvMs{0};
    std::atomic<int64_t> mFirstVideoRecvMs{0};
    std::atomic<int32_t> mAudioClockRate{kDefaultAudioClockRate};
    int64_t mAudioOffsetMs = 0;    // guarded by mStateLock
    int64_t mLatestAudioMs = 0;    // guarded by mStateLock
    int64_t mVideoOffsetMs = 0;    // guarded by mStateLock
    int64_t mLatestVideoMs = 0;    // guarded by mStateLock
    std::atomic<int> mSrState{0};  // kSrAudio | kSrVideo
    int64_t mVideoCorrectionMs = 0;  // guarded by mStateLock; 0 = fix at the next video query
    osal::mutex mStateLock;
    osal::mutex mUnwrapLock;
    AVPacketsStatistcs* const mStats;
    int64_t mLastVideoSrRecvMs = 0;  // worker only
    int64_t mAudioSrUts = 0;         // guarded by mStateLock
    int64_t mAudioSrNtpMs = 0;       // guarded by mStateLock
    int64_t mVideoSrUts = 0;         // guarded by mStateLock
    int64_t mVideoSrNtpMs = 0;       // guarded by mStateLock
    int64_t mLastAudioQueryUts = 0;  // audio querying thread only
    int64_t mLastAudioQueryPts = 0;
    osal::mutex mNewestAudioLock;
    uint32_t mNewestAudioRtpTs = 0;  // guarded by mNewestAudioLock
    int64_t mNewestAudioExtPts = 0;  // guarded by mNewestAudioLock
    int64_t mLastVideoQueryUts = 0;  // video querying thread only
    int64_t mLastVideoQueryPts = 0;
    const bool mSyncMode;
    void* const mEngineContext;
};

}  // namespace zeqmcdn
