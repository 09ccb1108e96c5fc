// One remote stream of a connection: its subscription, the datagrams the transport routes to it,
// statistics and NACK, receiver feedback, and the hand-over of media to the jitter buffers and of
// frames to the frame sink, all driven by one worker thread ("RemoteStateCheckerThr").
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/CdnSettings.h"
#include "engine/ZeqMediaCdn.h"
#include "osal/ConditionVariable.h"
#include "osal/Mutex.h"
#include "osal/Thread.h"
#include "receive/AVPacketsStatistcs.h"
#include "receive/AVSync.h"
#include "receive/FirRequestCounter.h"
#include "receive/FrameSink.h"
#include "receive/JitterBufferPorts.h"
#include "receive/ReceiverReportBuilder.h"
#include "receive/RemoteEstimator.h"
#include "receive/SubscribeState.h"

namespace zeqmcdn {

class EngineServiceContext;
class ParticipantTransport;

// Thread safety: OnRtpRtcpPacket (transport's receive thread) and OnMessage (engine's thread) only
// queue under mQueueLock and wake the worker; Subscribe (after the wanted tracks, under the subscribe
// state's lock) and the audio buffer's render thread (OnAudioPlayedTo) wake it by mWakeRequested
// under mQueueLock; the session context's calls take mComponentLock
// (statistics, jitter buffers) or the subscribe state's lock. The worker alone processes datagrams
// and messages and runs the feedback builders. mQueueLock is never held while calling into the
// transport (the transport calls OnRtpRtcpPacket under its receiver lock). Lock order:
// mComponentLock, then the subscribe state's lock, then mQueueLock.
class RemoteParticipant : public ZeqMediaCdnListener, private SubscribeActions, private AudioClockWatcher {
public:
    // A worker that falls this far behind drops the oldest datagrams: about 1.5 s of a 20 Mbit/s
    // stream, more than the NACK window can still repair.
    static constexpr size_t kMaxQueuedDatagrams = 3000;
    // Datagram buffers kept for reuse once the worker is done with them: a key frame's burst at a
    // few Mbit/s, so that the steady state allocates nothing per datagram (at most ~100 KiB).
    static constexpr size_t kMaxSpareBuffers = 64;
    // Results arrive a few per subscription; a backlog this long means the worker is stuck.
    static constexpr size_t kMaxQueuedMessages = 64;
    static constexpr int64_t kAudioNackGridMs = 20;  // one audio frame
    static constexpr int64_t kVideoNackGridMs = 50;  // video frames are bigger and slower
    static constexpr size_t kMaxNackIds = 253;       // what one NACK may carry in this system
    static constexpr int64_t kMinNackIntervalMs = 20;
    static constexpr int64_t kMaxNackIntervalMs = 400;
    static constexpr int64_t kPliGapMs = 50;          // across the process: one key frame serves all
    // The worker looks at its deadlines at least this often: configuration requests to the jitter
    // buffers and anything without a deadline of its own are applied within this time.
    static constexpr int64_t kMaxWaitMs = 1000;
    static constexpr int64_t kNackActiveMs = 1000;    // the NACK grids keep the worker awake this long after media
    static constexpr int64_t kDefaultFirstPacketTimeoutMs = 4000;
    static constexpr size_t kFeedbackBuffer = 1024;
    enum ConnState : int { kConnStarted = 2, kConnBroken = 3 };

    struct RtpPkt {
        std::vector<uint8_t> data;
        int64_t receiveMs = 0;
    };

    RemoteParticipant(uint32_t uid, const std::string& name, EngineServiceContext* ctx, ParticipantTransport* transport,
                      FrameSink* sink, const RemoteParticipantConfig& cfg, JitterBufferFactory* buffers = nullptr);
    ~RemoteParticipant() override;
    RemoteParticipant(const RemoteParticipant&) = delete;
    RemoteParticipant& operator=(const RemoteParticipant&) = delete;

    // Registers with the transport, creates the user's statistics table and starts the worker.
    void Start();

    void OnRtpRtcpPacket(const uint8_t* data, int len) override;
    void OnMessage(const MsgParam* msg) override;

    int Subscribe(bool audio, bool video);
    void SetConnState(int state);
    void OnSessionStarted();
    void OnSessionBroken();
    bool IsStreamBroken();
    void SetCurMediaTime(int64_t ms);
    int SendPLI();
    int64_t GetVideoCacheDuration(bool video);
    void ProfileData();

    uint32_t Uid() const { return mUid; }
    const std::string& Name() const { return mName; }
    uint64_t DroppedDatagrams() const { return mDroppedDatagrams.load(); }
    uint64_t DroppedMessages() const { return mDroppedMessages.load(); }
    int SubscribeStateNow();
    int64_t RttMs();

    // The worker's steps, public so that tests drive them on simulated time without the thread:
    // StartComponents, then RunPass(now) as often as wanted (it returns when the next pass is
    // due), then StopComponents.
    void StartComponents();
    int64_t RunPass(int64_t now);
    void StopComponents();
    // Without the thread: whether something asked for a pass at once since the last call (a call
    // that changed the subscription, the audio reaching a held video frame); clears the request.
    bool TakeWakeRequest();

private:
    static void WorkerMain(void* self);
    void WorkerLoop();
    void StartWorker();
    void StopWorker();
    // A pass at once: a call from outside changed what the subscription does next.
    void WakeWorker();
    // AudioClockWatcher (the audio buffer's render thread): a held video frame may go now.
    void OnAudioPlayedTo(int64_t pts_ms) override;

    // SubscribeActions
    void SendSubscribe() override;
    void SendSubscribeUpdate() override;
    void SendStop() override;
    void Post(unsigned code, const std::string& text) override;
    bool NeedSubscribeUpdate(int64_t now) override;

    // When the next pass is due by the clock alone: the earliest deadline of the steps.
    int64_t NextPassMs(int64_t now);
    void NackStep(bool audio, int64_t now, int64_t interval);
    // The grid point at which the NACK step has something to ask for, kNever when none.
    int64_t NextNackStepMs(bool audio, int64_t now);
    void SendFeedback(int64_t now);
    void SendPliLocked(int64_t now);
    void SendFir(uint32_t video_ssrc);
    void HandleMessage(const MsgParam& msg, int64_t now);
    void OnSubResultMsg(const MsgSubResult& r, int64_t now);
    void OnSubUpdateResultMsg(const MsgSubUpdateResult& r, int64_t now);
    void FillResults(const TrackGrant<AudioDesc, VideoDesc>& grant, int64_t now);
    void NotifySinkAndFilter();
    void ClearSsrcFilter();
    void ProcessDatagram(const RtpPkt& pkt, int64_t now);
    void HandleRtcp(const RtpPkt& pkt, uint32_t audio_ssrc, uint32_t video_ssrc);
    void CheckFirstPacketTimeout(int64_t now);
    void OutputFrames(int64_t now);
    void Send(const uint8_t* data, size_t len);
    void StoreUser(const char* key, const std::string& value);
    // The picture size, profile and level of the stream's parameter sets, in the user's table.
    void StoreShape(const VideoSubResult& video);
    void CountUser(const char* key, int64_t delta);

    const uint32_t mUid;
    const std::string mName;
    EngineServiceContext* const mContext;
    ParticipantTransport* const mTransport;
    FrameSink* const mSink;
    const RemoteParticipantConfig mConfig;
    JitterBufferFactory* const mBufferFactory;

    SubscribeState mSub;

    osal::mutex mQueueLock;
    osal::condition_variable mQueueCond;
    std::deque<RtpPkt> mDatagrams;                    // guarded by mQueueLock
    std::vector<std::vector<uint8_t>> mSpareBuffers;  // guarded by mQueueLock
    std::deque<std::unique_ptr<MsgParam>> mMessages;  // guarded by mQueueLock
    bool mQuit = false;                               // guarded by mQueueLock
    bool mWakeRequested = false;  // guarded by mQueueLock; a call changed what the next pass does
    std::atomic<uint64_t> mDroppedDatagrams{0};
    std::atomic<uint64_t> mDroppedMessages{0};

    osal::recursive_mutex mComponentLock;
    std::unique_ptr<AVPacketsStatistcs> mStats;         // guarded by mComponentLock
    std::unique_ptr<AVSync> mAvSync;                    // guarded by mComponentLock; made with mStats
    std::unique_ptr<VideoJitterBufferPort> mVideoJb;    // guarded by mComponentLock
    std::unique_ptr<AudioJitterBufferPort> mAudioJb;    // guarded by mComponentLock
    // Worker state (guarded by mComponentLock, which the worker holds through a pass).
    RemoteEstimator mEstimator;
    ReceiverReportBuilder mAudioReport;
    ReceiverReportBuilder mVideoReport;
    FirRequestCounter mFir;
    int64_t mNextAudioNackMs = -1;
    int64_t mNextVideoNackMs = -1;
    // What the last NACK step of a track left to do: when a listed number may be asked for again,
    // and the window's hole count then (more holes since: new numbers to ask for).
    struct NackWake {
        int64_t dueMs = INT64_MAX;
        uint64_t holesSeen = 0;
    };
    NackWake mAudioNackWake;
    NackWake mVideoNackWake;
    int64_t mLastRttWritten = -1;
    bool mFirstAudioSeen = false;
    bool mFirstVideoSeen = false;
    bool mAudioTimeoutPosted = false;
    bool mVideoTimeoutPosted = false;
    int64_t mAudioCacheMs = 0;
    int64_t mVideoCacheMs = 0;
    std::vector<uint8_t> mSeqHeader;  // the last sequence header seen in a key frame
    uint64_t mRtcpRefused = 0;

    std::atomic<int> mConnState{0};
    osal::thread mWorker;  // the owner's (session threads); joined in StopWorker
    bool mWorkerRunning = false;

    // When the last PLI of any participant of the process went out.
    static std::atomic<int64_t> sLastPliMs;
};

}  // namespace zeqmcdn
