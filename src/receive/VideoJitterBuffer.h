// NetBit::VideoJitterBuffer: groups a remote stream's video RTP packets into frames, releases them
// in order when complete and due (by the estimator's delay or a fixed buffer time, held against
// the audio output clock), jumps to a complete key frame when stuck, and stamps the Annex-B frames
// with times from A/V sync.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "config/ConfigureObserver.h"
#include "receive/FrameDecryptor.h"
#include "receive/JitterBufferPorts.h"
#include "receive/VideoJitterEstimator.h"
#include "receive/VideoRtpFrame.h"

namespace zeqmcdn {
class AVSync;
class AVPacketsStatistcs;
}  // namespace zeqmcdn

namespace NetBit {

// Thread safety: the participant worker makes every call except Parse (the configuration center's
// caller) and SetCurMediaTime / NeedKeyFrame (any thread). Configuration values land in atomics
// and the worker applies them at its next Process, so the estimator is only ever touched by the
// worker.
class VideoJitterBuffer : public zeqnet::ConfigureObserver, public zeqmcdn::VideoJitterBufferPort {
public:
    static constexpr int64_t kDefaultBufferTimeMs = 500;
    // A frame this far ahead of the audio output waits for the audio to catch up.
    static constexpr int64_t kAudioLeadMs = 50;
    // The audio output time moves in whole audio frames (10 ms, some codecs 20 ms): a frame held for
    // the audio is looked at again this much after the audio should have reached it, in case the
    // audio buffer does not say so itself.
    static constexpr int64_t kAudioClockSlackMs = 20;
    static constexpr size_t kMaxPendingDecrypt = 300;  // frames kept while decryption fails
    static constexpr int64_t kDurationWriteMs = 200;   // "vjb_length" at most this often
    static constexpr int64_t kNoTranslation = 12345678;  // the audio side's "no offset yet"
    static constexpr int64_t kTranslatedDtsStepMs = 5;   // a decoding time never goes back: +5 instead
    // Timestamps of this many released frames are remembered: their late packets are dropped.
    static constexpr int kReleasedMemory = 64;
    static constexpr int kFillerMemory = 32;

    VideoJitterBuffer(const std::string& name, zeqmcdn::AVSync* av_sync, zeqmcdn::EngineServiceContext* ctx, uint32_t uid);
    ~VideoJitterBuffer() override;
    VideoJitterBuffer(const VideoJitterBuffer&) = delete;
    VideoJitterBuffer& operator=(const VideoJitterBuffer&) = delete;

    void Config(bool adaptive, int64_t buffer_time, const std::string& msid);
    void QueueOneRtpPacket(std::unique_ptr<StreamFrameVideoRtpPacket> packet, int64_t arrival_ms);
    std::unique_ptr<StreamFrameVideo> Process(int64_t now_ms, int64_t& duration, int64_t& complete_duration);

    void UpdateRttMs(int rtt) { mRttMs = rtt; }
    uint64_t GetLastOutputMaxSeq() const { return mLastOutputSeq; }
    void setEnableForceIDR(bool on) { mForceIdr.store(on); }
    void SetMinBufferTime(int ms) { mRequestedMinMs.store(ms); }
    void SetAudioJitterBuffer(zeqmcdn::AudioJitterBufferPort* ajb, int64_t now_ms);
    void SetAvStat(zeqmcdn::AVPacketsStatistcs* stats);
    void SetPopMode(int mode) { mPopMode = mode; }
    int PopMode() const { return mPopMode; }
    void SetDecryptor(FrameDecryptor* d) { mDecryptor = d ? d : &mClear; }
    void DebugPrint() const;

    // zeqmcdn::VideoJitterBufferPort
    void InsertPacket(std::unique_ptr<StreamFrameVideoRtpPacket> packet, int64_t receive_ms) override {
        QueueOneRtpPacket(std::move(packet), receive_ms);
    }
    std::unique_ptr<StreamFrameVideo> PopFrame(int64_t now_ms, int64_t* audio_cache_ms, int64_t* video_cache_ms) override;
    int64_t NextReleaseMs(int64_t now_ms) override;
    int64_t AudioTimeWaitedFor() override { return mReleaseDueStale ? INT64_MAX : mAudioWaitMs; }
    bool NeedKeyFrame() override { return mNeedKeyFrame.load(); }
    void SetRtt(int64_t rtt_ms) override { UpdateRttMs(static_cast<int>(rtt_ms)); }
    uint64_t HighestOutputSeq() override { return mLastOutputSeq; }
    void SetCurMediaTime(int64_t ms) override { mCurMediaTime.store(ms); }
    void CoupleAudio(zeqmcdn::AudioJitterBufferPort* audio, int64_t now_ms) override;

    int Parse(std::string key, std::string value) override;

    size_t FrameCount() const { return mFrames.size(); }
    size_t PendingOutput() const { return mOutput.size(); }
    int64_t OutputCount() const { return mOutputCount; }
    bool Adaptive() const { return mAdaptive; }
    int64_t BufferTimeMs() const { return mBufferTimeMs.load(); }
    VideoJitterEstimator* Estimator() { return mEstimator.get(); }

protected:
    // The audio output time ("video_jitter_output") and the audio translation offset
    // ("audio_jitter_translate", kNoTranslation when absent) from the user's statistics.
    virtual int64_t ReadAudioOutputTime();
    virtual int64_t ReadAudioTranslation();

private:
    struct DecryptH264Frame {
        int32_t keyIndex;
        std::unique_ptr<StreamFrameVideo> frame;
    };

    void ApplyConfiguration(int64_t now_ms);
    void CreateEstimator();
    int64_t Dts(const VideoRtpFrame& f);
    int64_t Pts(uint64_t uts);
    void InsertFrameToList(std::unique_ptr<VideoRtpFrame> frame);
    void SetMinSeq(VideoRtpFrame& f, uint64_t n);
    bool IsReleasedTs(uint64_t uts) const;
    void RememberReleased(uint64_t uts);
    void RememberFiller(uint64_t seq);
    bool IsFiller(uint64_t seq) const;
    bool ReleaseOne(int64_t now_ms, int64_t duration);
    void PopOneFrame(int64_t now_ms, int64_t duration);
    std::unique_ptr<StreamFrameVideo> TakeOutput();

    const std::string mName;
    zeqmcdn::AVSync* const mAvSync;
    zeqmcdn::EngineServiceContext* const mContext;
    const uint32_t mUid;

    std::deque<std::unique_ptr<VideoRtpFrame>> mFrames;  // by highest data-or-FEC sequence number
    std::atomic<bool> mNeedKeyFrame{false};
    uint64_t mLastOutputSeq = 0;
    std::atomic<int64_t> mCurMediaTime{0};
    std::deque<DecryptH264Frame> mOutput;
    int64_t mOutputCount = 0;
    int64_t mGopCounter = 0;
    int64_t mKeyFrameCount = 0;
    uint64_t mMinKeyUts = 0;
    uint64_t mMaxKeyUts = 0;
    bool mBPictureSeen = false;
    bool mFirstCompleteKey = false;
    bool mAdaptive = true;
    std::atomic<bool> mForceIdr{true};
    std::atomic<bool> mAdaptiveWanted{true};
    std::atomic<int64_t> mBufferTimeMs{kDefaultBufferTimeMs};
    std::atomic<int64_t> mEstimatorMaxMs{-1};  // the estimator's upper bound when given; <= 0: none
    std::atomic<bool> mTranslate{true};
    std::atomic<int64_t> mDropGopCount{0};
    std::atomic<int> mRequestedMinMs{-1};
    std::atomic<int> mRequestedFreezeUpPct{-1};
    std::atomic<bool> mReconfigure{false};
    int64_t mStartupCount = 0;
    int64_t mLastTranslation = 0;
    int64_t mLastTranslatedDts = 0;
    std::unique_ptr<VideoJitterEstimator> mEstimator;
    zeqmcdn::AudioJitterBufferPort* mAudio = nullptr;
    zeqmcdn::AVPacketsStatistcs* mStats = nullptr;
    ClearFrameDecryptor mClear;
    FrameDecryptor* mDecryptor = &mClear;
    std::string mMsid = "vrio video";
    int64_t mDurationMs = 0;
    int64_t mCompleteDurationMs = 0;
    int64_t mLastDurationWriteMs = 0;
    // What the last Process found the oldest frame waiting for: when it may be released by the
    // clock (INT64_MAX: only a packet or the audio can release it). Stale once a packet came in.
    int64_t mReleaseDueMs = INT64_MAX;
    int64_t mAudioWaitMs = INT64_MAX;  // the audio output time the oldest frame waits for
    bool mReleaseDueStale = false;
    int mRttMs = 0;
    int mPopMode = 0;
    uint64_t mReleased[kReleasedMemory] = {};
    int mReleasedNext = 0;
    uint64_t mFillers[kFillerMemory] = {};
    int mFillerNext = 0;
};

}  // namespace NetBit
