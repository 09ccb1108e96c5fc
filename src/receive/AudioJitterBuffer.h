// NetBit::AudioJitterBuffer: one remote participant's audio RTP packets in, PCM frames out at the
// pace of a sound card. Packets are decrypted when needed, unpacked from redundancy, moved to the
// decoder's clock and inserted into the playout engine; the render thread "AJBThr" pulls 10 ms at a
// time, stamps each frame on the participant's A/V timeline shifted by a translation offset that
// keeps audio times advancing exactly with the samples played, and hands it to the frame sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigureObserver.h"
#include "osal/ConditionVariable.h"
#include "osal/Mutex.h"
#include "osal/Thread.h"
#include "receive/AudioPlayoutRules.h"
#include "receive/AudioTimestampMapper.h"
#include "receive/JitterBufferPorts.h"
#include "receive/NetEQWrapper.h"
#include "receive/UserTable.h"

namespace zeqmcdn {
class AVSync;
class EngineServiceContext;
class FrameSink;
}  // namespace zeqmcdn

namespace NetBit {

class StreamFrameOpusRtpPacket;
class StreamFramePcm;

// Decrypts one audio payload in place. The decryption subsystem plugs in here; until then every
// packet passes through as it came. Called on the participant worker only.
class AudioPayloadDecryptor {
public:
    virtual ~AudioPayloadDecryptor() = default;
    // 0 on success (the payload, *length bytes, is clear now), else the decryptor's error code.
    virtual int Decrypt(const std::string& msid, int key_index, uint8_t* payload, int* length) = 0;
};

// Thread safety: packets, configuration from the worker (Config, SetTrack, SetMinimumPlayoutDelay,
// onOpusRtpFrame, Start, Stop) arrive on the participant worker; "AJBThr" runs RenderPass. The
// engine serialises its own calls; it is created before the render thread starts and destroyed
// after it is joined. Values both threads read are atomics; the render thread's pacing and
// translation state is its own. Configuration deliveries (Parse) come from the configuration
// center's thread and write atomics only. WatchPlayedTo (the worker) stores an atomic; the render
// thread takes it and calls the watcher, which must only wake its owner.
class AudioJitterBuffer : public zeqnet::ConfigureObserver, public zeqmcdn::AudioJitterBufferPort {
public:
    // Redundancy in this system's layout arrives with this payload type.
    static constexpr int kRedPayloadType = 127;
    // While decryption fails, packets wait at most this many deep; then the queue is dropped.
    static constexpr size_t kMaxDecryptQueue = 300;
    // A packet that does not fit this is no audio packet (a whole datagram at most).
    static constexpr int kMaxPacketBytes = 1500;

    AudioJitterBuffer(const char* name, zeqmcdn::AVSync* av_sync, zeqmcdn::EngineServiceContext* ctx,
                      zeqmcdn::FrameSink* sink, uint32_t uid);
    ~AudioJitterBuffer() override;
    AudioJitterBuffer(const AudioJitterBuffer&) = delete;
    AudioJitterBuffer& operator=(const AudioJitterBuffer&) = delete;

    void Config(bool adaptive, int64_t buffer_time_ms, const std::string& msid);
    void SetTrack(int codec, int profile) override;
    // Takes ownership of the packet.
    void onOpusRtpFrame(uint32_t uid, StreamFrameOpusRtpPacket* packet, int sample_rate, int channels,
                        int64_t arrival_ms, int clock_rate);
    int Start(int sample_rate);
    void Stop() override;
    void SetMinimumPlayoutDelay(int ms) override;
    int GetTargetDelayMs() override;
    bool DisableNack();
    int GetNackRate() const { return mNackRate.load(std::memory_order_relaxed); }

    // The participant's view.
    void InsertPacket(std::unique_ptr<StreamFrameOpusRtpPacket> packet, int sample_rate, int channels,
                      int64_t receive_ms, int clock_rate) override;
    bool NackDisabled() override { return DisableNack(); }
    float NackRate() override { return static_cast<float>(GetNackRate()); }
    void RecordLatencyMarker(uint32_t rtp_ts) override;

    int Parse(std::string key, std::string value) override;

    // One pass of the render thread at `now`: plays the frames that are due and returns when the
    // next pass should run. Tests call it on simulated time with the thread switched off.
    int64_t RenderPass(int64_t now);
    // Before the first packet: false keeps Start from starting "AJBThr" (tests drive RenderPass).
    void SetRenderThreadEnabled(bool enabled) { mThreadEnabled = enabled; }
    void SetDecryptor(AudioPayloadDecryptor* d) { mDecryptor = d; }

    int64_t InsertedPackets() const { return mInserted.load(std::memory_order_relaxed); }
    int64_t FramesPlayed() const { return mFramesPlayed.load(std::memory_order_relaxed); }
    int64_t TranslationOffsetMs() const { return mTranslateMs.load(std::memory_order_relaxed); }
    // The last render pass found too little to play and waits for an insertion to wake it.
    bool WaitingForData() const { return mWaitingForData.load(); }
    // Before Start: who hears about watched playout times (not owned).
    void SetAudioClockWatcher(zeqmcdn::AudioClockWatcher* watcher) { mWatcher = watcher; }
    void WatchPlayedTo(int64_t pts_ms) override { mWatchPts.store(pts_ms); }

private:
    struct QueuedPacket {
        std::unique_ptr<StreamFrameOpusRtpPacket> packet;
        int64_t arrivalMs = 0;
    };

    static void ThreadEntry(void* self);
    void RenderLoop();
    void InsertQueued();
    void InsertRed(StreamFrameOpusRtpPacket* packet, int64_t arrival_ms, int clock_rate);
    bool InsertIntoEngine(uint8_t* rtp, int len, int64_t arrival_ms);
    void TrackArrival(const StreamFrameOpusRtpPacket& packet, int64_t arrival_ms);
    bool PlayOneFrame(int64_t now);
    void ApplyPlayoutDelays();
    int Codec() const { return mCodec.load(std::memory_order_relaxed); }

    zeqmcdn::AVSync* const mAvSync;
    zeqmcdn::EngineServiceContext* const mContext;
    zeqmcdn::FrameSink* const mSink;
    const uint32_t mUid;
    const zeqmcdn::UserTable mTable;

    std::unique_ptr<NetEQWrapper> mEngine;  // see the class comment
    AudioTimestampMapper mTimestamps;        // set while no render thread runs; ToSource is the thread's
    AudioPayloadDecryptor* mDecryptor = nullptr;

    // Configuration: written by Config and Parse, read by both threads.
    std::atomic<bool> mAccelerate{true};
    std::atomic<bool> mCustomAccelerate{true};
    std::atomic<float> mStartMult{0.8f};
    std::atomic<float> mThresholdMult{0.9f};
    std::atomic<float> mThresholdMinMult{0.8f};
    std::atomic<bool> mSkipAccelerateCheck{false};
    std::atomic<int> mMinPlayoutDelayMs{250};  // also the pre-buffer level with accelerate off
    std::atomic<bool> mMinDelaySet{false};     // the video estimator gave a minimum delay
    std::atomic<int> mMaxPlayoutDelayMs{5000};
    std::atomic<bool> mAdaptive{true};
    std::atomic<int64_t> mBufferTimeMs{500};
    std::atomic<bool> mNackAtStart{true};
    std::atomic<int> mNackRate{2};
    std::atomic<int> mCodec{kAudioCodecOpus};
    std::atomic<int> mProfile{0};
    std::string mMsid = "vrio audio";  // worker only

    // Worker state.
    int mSampleRate = 48000;
    int mChannels = 1;
    int mClockRate = 48000;
    int64_t mPrevArrivalMs = 0;
    int64_t mMaxArrivalGapMs = 0;
    std::deque<QueuedPacket> mDecryptQueue;
    bool mHaveRedTs = false;
    uint64_t mLargestRedTs = 0;
    std::vector<uint16_t> mDebugSeqs;
    std::vector<uint8_t> mScratch;  // one rebuilt packet
    bool mAnchorPending = true;     // the timestamp mapper waits for the engine's first packet

    // Shared between the worker and "AJBThr".
    std::atomic<int64_t> mInserted{0};
    std::atomic<int64_t> mPlayoutStartMs{0};
    std::atomic<bool> mRedSeen{false};
    std::atomic<bool> mHaveLatencyMarker{false};
    std::atomic<uint32_t> mLatencyMarkerTs{0};
    std::atomic<int64_t> mFramesPlayed{0};
    std::atomic<int64_t> mTranslateMs{0};

    // Render thread state (RenderPass only).
    bool mPlaying = false;
    int64_t mStartMs = 0;
    int64_t mFrameCount = 0;      // frames played since the (re)start: the pacing's n
    int64_t mLastB = 480 * 1000;  // samples per channel of the last frame × 1000
    int64_t mLastR = 48000;       // its sample rate
    bool mHaveTranslation = false;
    int64_t mTranslatedStartMs = 0;  // D
    int64_t mPlayedMs = 0;           // P: whole ms per frame delivered
    int64_t mPlayedUs = 0;           // S in µs: exact across rate changes
    bool mHaveLastPts = false;
    int64_t mLastPts = 0;
    uint32_t mLastTs = 0;
    int64_t mBackJumpSinceMs = -1;
    std::unique_ptr<AudoFrame> mFrame;
    std::unique_ptr<StreamFramePcm> mPcm;

    // The render thread and its wake-up.
    bool mThreadEnabled = true;
    osal::thread mThread;
    osal::mutex mWakeLock;
    osal::condition_variable mWake;
    std::atomic<bool> mQuit{false};
    std::atomic<bool> mWaitingForData{false};
    zeqmcdn::AudioClockWatcher* mWatcher = nullptr;
    std::atomic<int64_t> mWatchPts{INT64_MAX};  // set by the participant worker, taken by the render thread
    bool mDataArrived = false;  // guarded by mWakeLock
};

}  // namespace NetBit
