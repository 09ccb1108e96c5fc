// What the session keeps per remote user between the receive path and the player's reads: the
// decoded audio queue, the compressed video queue, and the pacing that decides what a read gets.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "api/OutputController.h"
#include "media/StreamFramePcm.h"
#include "media/StreamFrameVideo.h"
#include "osal/Mutex.h"
#include "receive/SubResult.h"

namespace NetBit {
class DatabaseManager;
}
namespace zeqnet {
class ConfigDataCenter;
}

namespace zeqmcdn {

// The player's latest delay report for one user.
struct PlayerDelayReport {
    int64_t a = 0;
    int64_t b = 0;
    int64_t c = 0;
    int64_t d = 0;
};

// The remote configuration values the output queues read once, when a user is created.
struct OutputQueueConfig {
    bool trimAudioAtStartup = false;
    uint32_t maxAudioQueueLength = 800;   // frames
    uint32_t maxVideoQueueLength = 1200;  // frames
    bool skipAvSyncAtStart = false;
    uint32_t startUpFrameCountThreshold = 10;  // video frames
    uint32_t audioFrameOutputInterval = 0;     // ms
    uint32_t outputMinBufferLength = 0;        // ms
    bool fixedWaterLevel = true;
    bool videoSmoothOutput = false;
    bool audioSmoothOutput = false;
    uint32_t forceVideoOutputThreshold = 200;
    uint32_t videoTsEditThreshold = 17;
    uint32_t maxVideoDuration = 300;
    uint32_t targetLatencyHi = 2100;
    uint32_t targetLatencyLo = 2000;
    bool streamInfoReturnNow = false;
    uint32_t dnsExpirationTime = 0;
    uint32_t cookieExpirationTime = 0;

    // The values of `center`; the defaults above without one.
    static OutputQueueConfig From(const zeqnet::ConfigDataCenter* center);
};

// Thread safety: reached only with McdnContext0's user lock held, except the jank values, which
// have their own lock so that the statistics collector can read and clear them.
class UserMediaData {
public:
    // `context` is the engine context messages are posted to, `db` the session's statistics; both
    // may be null (nothing is posted or stored) and must outlive the user.
    UserMediaData(uint32_t uid, bool highInterleaveDelay, int64_t createdMs, void* context = nullptr,
                  NetBit::DatabaseManager* db = nullptr, const OutputQueueConfig& config = OutputQueueConfig());
    ~UserMediaData();
    UserMediaData(const UserMediaData&) = delete;
    UserMediaData& operator=(const UserMediaData&) = delete;

    uint32_t Uid() const { return mUid; }
    int64_t CreatedMs() const { return mCreatedMs; }
    bool HighInterleaveDelay() const { return mHighInterleaveDelay; }
    const OutputQueueConfig& Config() const { return mConfig; }

    // The receive side. Each takes the frame's content; what the caller keeps afterwards is empty
    // (or, for an overfull audio queue, the oldest audio frame, which the caller discards).
    void PushPcmFrame(NetBit::StreamFramePcm& frame);
    void PushVideoFrame(NetBit::StreamFrameVideo& frame);
    void SetSubResult(const AudioSubResult& audio, const VideoSubResult& video);
    void SetFirstPacketTime(int track, int64_t ms);

    // The read side: the frame this read hands out (owned by the caller) with its decoding
    // timestamp in *ts, or null.
    NetBit::StreamFrameBase* GetFrame(int64_t* ts);
    bool GetAudioPcm(NetBit::StreamFramePcm& out);
    NetBit::StreamFrameVideo* GetVideoFrame();

    int GetAudioQueueFrames() const { return static_cast<int>(mAudio.size()); }
    int64_t GetAudioQueueLengthMs() const;
    int64_t GetVideoQueueLengthMs() const;
    int GetVideoQueueFrames() const { return static_cast<int>(mVideo.size()); }
    int64_t GetCacheFrameDuration() const;
    int64_t PeekAudioFrameTs() const;
    int64_t PeekVideoFrameTs() const;
    bool AudioOutputAllowed() const { return mAudioOutputAllowed; }

    // Stream information.
    AudioSubResult AudioResult() const { return mAudioSub; }
    const VideoSubResult& VideoResult() const { return mVideoSub; }
    int64_t FirstAudioPacketMs() const { return mFirstAudioPacketMs; }
    int64_t FirstVideoPacketMs() const { return mFirstVideoPacketMs; }
    int64_t AudioFramesPushed() const { return mAudioPushed; }
    int64_t VideoFramesKept() const { return mVideoPushed - mVideoDropped; }
    // The player took stream information: the start-up reports may run.
    void ArmStartUpReports() { mAudioReportArmed = mVideoReportArmed = true; }
    // A track the stream information gave up on no longer holds back the start-up water level.
    void SetTrackAbsent(bool audio);

    int64_t GetJankTime(bool reset);
    int32_t GetJankTimes(bool reset);

    void SetPlayerDelay(int64_t a, int64_t b, int64_t c, int64_t d) { mPlayerDelay = {a, b, c, d}; }
    PlayerDelayReport GetPlayerDelay() const { return mPlayerDelay; }
    void DbIncrease(const char* key, int64_t n);

private:
    bool TrackPresent(bool audio) const;
    bool StartUpWaterLevelReached(int64_t videoMs, int64_t audioMs);
    void LogGetFrameInfo(int64_t now, int64_t ats, int64_t vts, bool skipAvSync);
    void CheckWaitTime(bool video, int64_t now);
    void AfterOutput(NetBit::StreamFrameBase* frame, bool skip, int64_t now);
    void AddLatencySample(int64_t sample);
    void ReportAVStartUpCost(bool audio, int64_t now);
    // One drop of the overfull video queue: the last frame before its second key frame.
    bool DropVideoFrame();
    void Post(unsigned code, const std::string& text) const;
    void StoreUser(const char* key, const std::string& value);
    std::string QueryUser(const char* key);
    void StoreSession(const char* key, const std::string& value);
    std::string QuerySession(const char* key);

    const uint32_t mUid;
    const bool mHighInterleaveDelay;
    const int64_t mCreatedMs;
    void* const mContext;
    NetBit::DatabaseManager* const mDb;
    const OutputQueueConfig mConfig;

    std::deque<std::unique_ptr<NetBit::StreamFramePcm>> mAudio;
    bool mAudioOutputAllowed = false;
    std::deque<std::unique_ptr<NetBit::StreamFrameVideo>> mVideo;
    bool mVideoOverflow = false;  // an overflow episode was reported and has not ended

    AudioSubResult mAudioSub;
    VideoSubResult mVideoSub;
    bool mSubResultStored = false;
    bool mAudioAbsent = false;
    bool mVideoAbsent = false;
    bool mAudioReportArmed = false;
    bool mVideoReportArmed = false;
    int64_t mFirstAudioPacketMs = 0;
    int64_t mFirstVideoPacketMs = 0;

    bool mSpsSeen = false;
    bool mWaitingForKeyFrame = true;
    bool mInvalid = false;
    int64_t mOutputMinBufferLength;

    int64_t mPushed = 0;
    int64_t mDropped = 0;
    int64_t mRead = 0;
    int64_t mAudioPushed = 0;
    int64_t mVideoPushed = 0;
    int64_t mVideoDropped = 0;
    int64_t mAudioOutputs = 0;
    int64_t mVideoOutputs = 0;
    int64_t mAudioPops = 0;
    int64_t mVideoPops = 0;
    int64_t mLastPushedAudioTs = 0;
    int64_t mLastPushedVideoTs = 0;

    bool mFirstAudioOutput = true;
    bool mFirstVideoOutput = true;
    bool mAudioSeen = false;
    bool mVideoSeen = false;
    bool mSkipAvSyncAtStart;
    int64_t mLastAudioOutputMs = 0;
    int64_t mLastAudioOutputTs = 0;
    int64_t mLastVideoOutputMs = 0;
    int64_t mLastVideoOutputTs = 0;
    int64_t mLastAudioOutputPts = 0;
    int64_t mLastAudioGetMs = 0;
    int64_t mLastVideoGetMs = 0;
    int64_t mLastInfoLogMs = 0;
    int64_t mInfoLogReads = 0;
    int64_t mInfoLogAudioPushed = 0;
    int64_t mInfoLogVideoPushed = 0;
    int64_t mInfoLogAudioOutputs = 0;
    int64_t mInfoLogVideoOutputs = 0;

    osal::mutex mJankLock;
    int64_t mJankMs = 0;     // guarded by mJankLock
    int32_t mJankTimes = 0;  // guarded by mJankLock
    std::vector<int64_t> mLatencySamples;
    PlayerDelayReport mPlayerDelay;
    OutputController mController;
};

}  // namespace zeqmcdn
