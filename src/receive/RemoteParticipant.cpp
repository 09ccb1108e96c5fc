#include "receive/RemoteParticipant.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "config/ConfigDataCenter.h"
#include "config/ConfigureCenter.h"
#include "engine/EngineService.h"
#include "engine/EngineServiceContext.h"
#include "engine/SigCmdParam.h"
#include "media/StreamFrameH264RtpPacket.h"
#include "media/StreamFrameHEVCRtpPacket.h"
#include "media/StreamFrameOpusRtpPacket.h"
#include "media/StreamFrameVideo.h"
#include "osal/LLog.h"
#include "osal/SystemLog.h"
#include "platform/RtpPeek.h"
#include "receive/NtpTime.h"
#include "receive/ParticipantTransport.h"
#include "receive/PassSchedule.h"
#include "rtcp/ExtendedReports.h"
#include "rtcp/Fir.h"
#include "rtcp/Nack.h"
#include "rtcp/Pli.h"
#include "rtcp/RtcpPacket.h"
#include "rtcp/SenderReport.h"
#include "rtp/RTPHeader.h"
#include "store/DatabaseManager.h"
#include "store/SessionTable.h"
#include "store/db_helpers.h"
#include "vrio/osal.h"

namespace zeqmcdn {

std::atomic<int64_t> RemoteParticipant::sLastPliMs{0};

namespace {

constexpr const char* kWhere = "RemoteParticipant";

NetBit::DatabaseManager* Db(EngineServiceContext* ctx) {
    return ctx ? static_cast<NetBit::DatabaseManager*>(ctx->GetUserData()) : nullptr;
}

std::string Hex8(uint32_t uid) {
    char id[16];
    snprintf(id, sizeof id, "%08X", uid);
    return id;
}

// "zrtc://domain/app/stream?query": the three path parts (empty when absent).
void SplitUrl(const std::string& url, std::string* domain, std::string* app, std::string* stream) {
    std::string rest = url;
    const size_t scheme = rest.find("://");
    if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
    rest = rest.substr(0, rest.find('?'));
    std::string* parts[3] = {domain, app, stream};
    for (std::string* part : parts) {
        const size_t slash = rest.find('/');
        *part = rest.substr(0, slash);
        rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    }
    if (!rest.empty()) *stream += "/" + rest;
}

const char* MsidOr(const char* configured, const char* fallback) { return configured[0] ? configured : fallback; }

}  // namespace

RemoteParticipant::RemoteParticipant(uint32_t uid, const std::string& name, EngineServiceContext* ctx,
                                     ParticipantTransport* transport, FrameSink* sink, const RemoteParticipantConfig& cfg,
                                     JitterBufferFactory* buffers)
    : mUid(uid), mName(name), mContext(ctx), mTransport(transport), mSink(sink), mConfig(cfg), mBufferFactory(buffers) {
    mAudioReport.SetSenderSSRC(uid);
    mVideoReport.SetSenderSSRC(uid);
    mEstimator.SetSenderSSRC(uid);
}

RemoteParticipant::~RemoteParticipant() {
    // Leave the transport first: once DeregisterReceiver returns, its reader thread no longer
    // reaches this object. Then stop the worker (which queues the Stop of the stream).
    if (mTransport) mTransport->DeregisterReceiver(mUid);
    StopWorker();
    db_delete(Db(mContext), mUid);
}

void RemoteParticipant::Start() {
    db_create(Db(mContext), mUid);
    if (mTransport) mTransport->RegisterReceiver(mUid, mName, this);
    StartWorker();
}

void RemoteParticipant::StartWorker() {
    if (mWorkerRunning) return;
    {
        osal::lock_guard<osal::mutex> guard(mQueueLock);
        mQuit = false;
    }
    mWorker = osal::thread(&RemoteParticipant::WorkerMain, this);
    mWorkerRunning = true;
}

void RemoteParticipant::StopWorker() {
    if (!mWorkerRunning) return;
    {
        osal::lock_guard<osal::mutex> guard(mQueueLock);
        mQuit = true;
    }
    mQueueCond.notify_one();
    mWorker.join();
    mWorkerRunning = false;
}

void RemoteParticipant::WakeWorker() {
    {
        osal::lock_guard<osal::mutex> guard(mQueueLock);
        mWakeRequested = true;
    }
    mQueueCond.notify_one();
}

void RemoteParticipant::OnAudioPlayedTo(int64_t /*pts_ms*/) { WakeWorker(); }

bool RemoteParticipant::TakeWakeRequest() {
    osal::lock_guard<osal::mutex> guard(mQueueLock);
    const bool requested = mWakeRequested;
    mWakeRequested = false;
    return requested;
}

void RemoteParticipant::WorkerMain(void* self) { static_cast<RemoteParticipant*>(self)->WorkerLoop(); }

void RemoteParticipant::WorkerLoop() {
    osal::SetCurrentThreadName("RemoteStateCheckerThr");
    VLOGI("Running thread %s uid %u\n", "StateCheckerThr", mUid);
    StartComponents();
    for (;;) {
        const int64_t now = osal_get_time_ms();
        const int64_t next = RunPass(now);
        const int64_t wait = std::max<int64_t>(1, std::min<int64_t>(next - now, kMaxWaitMs));
        osal::lock_guard<osal::mutex> guard(mQueueLock);
        if (mQuit) break;
        // The wait's predicate answers 1 while there is nothing to do (the condition keeps waiting).
        struct Pred {
            static osal_bool_t Idle(void* arg) {
                auto* p = static_cast<RemoteParticipant*>(arg);
                return (p->mQuit || p->mWakeRequested || !p->mDatagrams.empty() || !p->mMessages.empty()) ? 0 : 1;
            }
        };
        mQueueCond.wait_for(&mQueueLock, static_cast<int>(wait), &Pred::Idle, this);
        mWakeRequested = false;
        if (mQuit) break;
    }
    StopComponents();
    VLOGI("Quit thread %s uid %u\n", "StateCheckerThr", mUid);
}

void RemoteParticipant::StartComponents() {
    osal::lock_guard<osal::recursive_mutex> guard(mComponentLock);
    mStats = std::make_unique<AVPacketsStatistcs>(mContext);
    mAvSync = std::make_unique<AVSync>(mContext, mStats.get(), true);
    if (mBufferFactory) {
        JitterBufferSettings s;
        s.uid = mUid;
        s.avSync = mAvSync.get();
        s.stats = mStats.get();
        s.sink = mSink;
        s.audioClockWatcher = this;
        s.adaptive = mConfig.dynamicJitterBuffer;
        s.targetDelayMs = mConfig.bufferingDurationMs;
        s.msid = MsidOr(mConfig.videoMsid, mConfig.notRtcMode ? "vrio video" : "quenlo_video_camera_large");
        mVideoJb = mBufferFactory->CreateVideo(mContext, s);
        s.msid = MsidOr(mConfig.audioMsid, mConfig.notRtcMode ? "vrio audio" : "quenlo_audio");
        mAudioJb = mBufferFactory->CreateAudio(mContext, s);
        // The estimator's target becomes the audio's minimum delay; video follows the audio clock.
        if (mConfig.dynamicJitterBuffer && mVideoJb && mAudioJb) mVideoJb->CoupleAudio(mAudioJb.get(), osal_get_time_ms());
    }
    if (!mConfig.dynamicJitterBuffer) StoreUser("vjb_target_delay", std::to_string(mConfig.bufferingDurationMs));
    if (mConfig.fastNackConfigured) {
        NetBit::fast_nack_params_t p = mStats->GetVideoStatistics().GetFastNackParams();
        p.enableFastNack = mConfig.fastNackEnabled;
        p.fastNackAfterNackCount = mConfig.fastNackAfterNackCount;
        p.fastNackRate = mConfig.fastNackRate;
        p.fastNackLowLimit = mConfig.fastNackLowLimit;
        p.nack_window = mConfig.nackWindow;
        mStats->GetVideoStatistics().config_fast_nack(&p);
    }
    mNextAudioNackMs = mNextVideoNackMs = -1;
    mAudioNackWake = mVideoNackWake = NackWake();
    mFirstAudioSeen = mFirstVideoSeen = false;
    mAudioTimeoutPosted = mVideoTimeoutPosted = false;
    mLastRttWritten = -1;
    mAudioReport.Reset();
    mVideoReport.Reset();
    mEstimator.ClearCache();
    mSeqHeader.clear();
}

void RemoteParticipant::StopComponents() {
    SendStop();
    osal::lock_guard<osal::recursive_mutex> guard(mComponentLock);
    if (mAudioJb) mAudioJb->Stop();
    mVideoJb.reset();
    mAudioJb.reset();
    mAvSync.reset();
    mStats.reset();
    NetBit::DatabaseManager* db = Db(mContext);
    NetBit::DbTableLock table(db, mUid, true);
    if (table) db_reset(db, table.get());
}

int64_t RemoteParticipant::RunPass(int64_t now) {
    osal::lock_guard<osal::recursive_mutex> guard(mComponentLock);
    if (!mStats) return now + kMaxWaitMs;
    // 1-2. The round trip sets how long a NACK waits before it is repeated.
    const int64_t rtt = mStats->GetRttMs();
    if (mVideoJb) mVideoJb->SetRtt(rtt);
    if (rtt != mLastRttWritten) {
        StoreUser("rtt", std::to_string(rtt));
        mLastRttWritten = rtt;
    }
    const int64_t interval = std::min(kMaxNackIntervalMs, std::max(kMinNackIntervalMs, rtt * 90 / 100));
    // 3. NACK grids.
    if (!mAudioJb || !mAudioJb->NackDisabled()) NackStep(true, now, interval);
    NackStep(false, now, interval);
    // 4-5. Feedback.
    SendFeedback(now);
    // 6. Key frame wanted.
    if (mVideoJb && mVideoJb->NeedKeyFrame() && now - sLastPliMs.load() > kPliGapMs) SendPliLocked(now);
    // 7. Subscription.
    mSub.stateTransfer(now, mConfig.subscribeTimeoutMs, *this);
    // 8. One message.
    std::unique_ptr<MsgParam> msg;
    {
        osal::lock_guard<osal::mutex> q(mQueueLock);
        if (!mMessages.empty()) {
            msg = std::move(mMessages.front());
            mMessages.pop_front();
        }
    }
    if (msg) HandleMessage(*msg, now);
    // 9. Frames out and datagrams in, interleaved so that a burst does not hold frames back.
    RtpPkt pkt;
    for (;;) {
        OutputFrames(now);
        {
            osal::lock_guard<osal::mutex> q(mQueueLock);
            // The buffer of the datagram just processed goes back to the transport's side.
            if (pkt.data.capacity() > 0 && mSpareBuffers.size() < kMaxSpareBuffers)
                mSpareBuffers.push_back(std::move(pkt.data));
            if (mQuit || mDatagrams.empty()) break;
            pkt = std::move(mDatagrams.front());
            mDatagrams.pop_front();
        }
        ProcessDatagram(pkt, now);
    }
    return NextPassMs(now);
}

int64_t RemoteParticipant::NextPassMs(int64_t now) {
    // Only what a step would do by itself counts: datagrams and results wake the worker anyway.
    PassSchedule due(now, kMaxWaitMs);
    bool video_subscribed = false;
    {
        osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
        due.At(mSub.NextDeadline(now));
        video_subscribed = mSub.video.subscribed && mSub.video.ssrc != 0;
    }
    // NACK grid points only while a missing number may be asked for (again).
    if (!mAudioJb || !mAudioJb->NackDisabled()) due.At(NextNackStepMs(true, now));
    due.At(NextNackStepMs(false, now));
    due.At(mEstimator.NextFeedbackMs());
    due.At(mAudioReport.NextReportMs());
    due.At(mVideoReport.NextReportMs());
    due.At(mAudioReport.NextRrtrMs());
    due.At(mVideoReport.NextRrtrMs());
    if (mVideoJb) {
        due.At(mVideoJb->NextReleaseMs(now));
        // A frame held for the audio clock: the audio buffer wakes the worker when it got there.
        if (mAudioJb) mAudioJb->WatchPlayedTo(mVideoJb->AudioTimeWaitedFor());
        // Key frame requests repeat while the buffer still wants one (a request may be lost).
        if (video_subscribed && mVideoJb->NeedKeyFrame()) due.At(sLastPliMs.load() + kPliGapMs + 1);
    }
    return due.Next();
}

void RemoteParticipant::NackStep(bool audio, int64_t now, int64_t interval) {
    int64_t& next = audio ? mNextAudioNackMs : mNextVideoNackMs;
    NackWake& wake = audio ? mAudioNackWake : mVideoNackWake;
    const int64_t grid = audio ? kAudioNackGridMs : kVideoNackGridMs;
    if (!mSink) return;
    if (next < 0) {
        next = now + grid;
        return;
    }
    if (now < next) return;
    next = now - (now - next) % grid + grid;
    NetBit::PacketStatistcs& stats = audio ? mStats->GetAudioStatistics() : mStats->GetVideoStatistics();
    wake.holesSeen = stats.HolesCreated();
    wake.dueMs = PassSchedule::kNever;
    uint32_t ssrc = 0;
    {
        osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
        ssrc = audio ? (mSub.audio.subscribed ? mSub.audio.ssrc : 0) : (mSub.video.subscribed ? mSub.video.ssrc : 0);
    }
    if (ssrc == 0) return;
    int64_t retry = interval;
    if (audio && mAudioJb) {
        const float rate = mAudioJb->NackRate();
        retry = rate > 0 ? static_cast<int64_t>(static_cast<float>(interval) / rate) : 0;
    }
    if (!audio && mVideoJb) {
        const uint64_t out = mVideoJb->HighestOutputSeq();
        if (out > 0) stats.SetWindowMinSeq(out);
    }
    const int64_t window = stats.GetFastNackParams().nack_window;
    NetBit::rtcp::Nack nack;
    nack.sender_ssrc = mUid;
    nack.media_ssrc = ssrc;
    for (uint16_t seq : stats.GetNackList()) {
        if (nack.packet_ids.size() < kMaxNackIds && stats.update_nack_time(seq, now, retry, window))
            nack.packet_ids.push_back(seq);
        wake.dueMs = std::min(wake.dueMs, stats.NextNackMs(seq, retry, window));
    }
    if (nack.packet_ids.empty()) return;
    CountUser(audio ? "audio_nack_count" : "video_nack_count", static_cast<int64_t>(nack.packet_ids.size()));
    uint8_t buf[kFeedbackBuffer];
    size_t len = 0;
    if (nack.Create(buf, &len, sizeof buf)) Send(buf, len);
}

int64_t RemoteParticipant::NextNackStepMs(bool audio, int64_t now) {
    const int64_t next = audio ? mNextAudioNackMs : mNextVideoNackMs;
    const NackWake& wake = audio ? mAudioNackWake : mVideoNackWake;
    NetBit::PacketStatistcs& stats = audio ? mStats->GetAudioStatistics() : mStats->GetVideoStatistics();
    if (next < 0 || !(audio ? mFirstAudioSeen : mFirstVideoSeen)) return PassSchedule::kNever;
    // A dead track's holes are not chased: the grid keeps the worker awake this long after media.
    if (now - stats.GetLastRxTime() >= kNackActiveMs) return PassSchedule::kNever;
    // New holes since the last step are asked for at the next grid point; known ones at the first
    // grid point where one of them may be asked for again.
    if (stats.HolesCreated() != wake.holesSeen) return next;
    if (wake.dueMs == PassSchedule::kNever) return PassSchedule::kNever;
    const int64_t grid = audio ? kAudioNackGridMs : kVideoNackGridMs;
    if (wake.dueMs <= next) return next;
    return next + (wake.dueMs - next + grid - 1) / grid * grid;
}

void RemoteParticipant::SendFeedback(int64_t now) {
    uint8_t buf[kFeedbackBuffer];
    size_t len = 0;
    if (mEstimator.NeedSendFeedBack(now) && mEstimator.ProcessFeedBack(buf, &len, sizeof buf, now)) Send(buf, len);
    if (mAudioReport.NeedSendReport(now) && mAudioReport.BuildRR(buf, &len, sizeof buf, mStats->GetAudioStatistics(), now))
        Send(buf, len);
    if (mVideoReport.NeedSendReport(now) && mVideoReport.BuildRR(buf, &len, sizeof buf, mStats->GetVideoStatistics(), now))
        Send(buf, len);
    if (mAudioReport.NeedSendRRTRReport(now) && mAudioReport.BuildRRTR(buf, &len, sizeof buf, now)) Send(buf, len);
    if (mVideoReport.NeedSendRRTRReport(now) && mVideoReport.BuildRRTR(buf, &len, sizeof buf, now)) Send(buf, len);
}

void RemoteParticipant::SendPliLocked(int64_t now) {
    uint32_t ssrc = 0;
    {
        osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
        ssrc = mSub.video.subscribed ? mSub.video.ssrc : 0;
    }
    if (ssrc == 0) return;
    NetBit::rtcp::Pli pli;
    pli.sender_ssrc = mUid;
    pli.media_ssrc = ssrc;
    uint8_t buf[NetBit::rtcp::Pli::kLength];
    size_t len = 0;
    if (pli.Create(buf, &len, sizeof buf)) {
        Send(buf, len);
        sLastPliMs.store(now);
        VLOGI("PLI sent for user %u ssrc %u\n", mUid, ssrc);
    }
}

int RemoteParticipant::SendPLI() {
    osal::lock_guard<osal::recursive_mutex> guard(mComponentLock);
    SendPliLocked(osal_get_time_ms());
    return 0;
}

void RemoteParticipant::SendFir(uint32_t video_ssrc) {
    NetBit::rtcp::Fir fir;
    fir.sender_ssrc = mUid;
    fir.requests.push_back({video_ssrc, mFir.Next(video_ssrc)});
    uint8_t buf[64];
    size_t len = 0;
    if (fir.Create(buf, &len, sizeof buf)) Send(buf, len);
}

void RemoteParticipant::Send(const uint8_t* data, size_t len) {
    if (mTransport) mTransport->QueueRtpPacket(data, static_cast<int>(len));
}

void RemoteParticipant::OnRtpRtcpPacket(const uint8_t* data, int len) {
    if (!data || len <= 0) return;
    RtpPkt pkt;
    pkt.receiveMs = osal_get_time_ms();
    bool dropped = false;
    {
        // The copy goes into a buffer the worker gave back, under the lock that guards the spares.
        osal::lock_guard<osal::mutex> guard(mQueueLock);
        if (!mSpareBuffers.empty()) {
            pkt.data = std::move(mSpareBuffers.back());
            mSpareBuffers.pop_back();
        }
        pkt.data.assign(data, data + len);
        if (mDatagrams.size() >= kMaxQueuedDatagrams) {
            mDatagrams.pop_front();
            dropped = true;
        }
        mDatagrams.push_back(std::move(pkt));
    }
    if (dropped && (mDroppedDatagrams.fetch_add(1) % 1000) == 0)
        VLOGW("user %u: datagram queue full, oldest dropped (%llu so far)\n", mUid,
              static_cast<unsigned long long>(mDroppedDatagrams.load()));
    mQueueCond.notify_one();
}

void RemoteParticipant::OnMessage(const MsgParam* msg) {
    if (!msg) return;
    std::unique_ptr<MsgParam> copy(msg->Duplicate());
    if (msg->mMsgId == MsgSubResult::kId) StoreSessionNumber(mContext, "start_up_final_rsp", osal_get_time_ms());
    bool dropped = false;
    {
        osal::lock_guard<osal::mutex> guard(mQueueLock);
        if (mMessages.size() >= kMaxQueuedMessages) {
            mMessages.pop_front();
            dropped = true;
        }
        mMessages.push_back(std::move(copy));
    }
    if (dropped) {
        mDroppedMessages.fetch_add(1);
        VLOGW("user %u: message queue full, oldest dropped\n", mUid);
    }
    mQueueCond.notify_one();
}

int RemoteParticipant::Subscribe(bool audio, bool video) {
    {
        osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
        mSub.wantAudio = audio;
        mSub.wantVideo = video;
    }
    WakeWorker();
    return 0;
}

void RemoteParticipant::SetConnState(int state) {
    const int old = mConnState.exchange(state);
    if (old == state) return;
    if (state == kConnStarted) OnSessionStarted();
    if (state == kConnBroken) OnSessionBroken();
}

void RemoteParticipant::OnSessionStarted() {
    {
        osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
        if (mSub.state != SubscribeState::kIdle) osal::SysLogAssert("OnSessionStarted", mSub.state);
        mSub.state = SubscribeState::kSubscribe;
    }
    WakeWorker();
}

void RemoteParticipant::OnSessionBroken() {
    StopWorker();
    ClearSsrcFilter();
    mSub.Reset();
    {
        osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
        mSub.resume = true;
    }
    {
        osal::lock_guard<osal::mutex> guard(mQueueLock);
        mDatagrams.clear();
        mMessages.clear();
    }
    {
        osal::lock_guard<osal::recursive_mutex> guard(mComponentLock);
        mNextAudioNackMs = mNextVideoNackMs = -1;
    }
    if (QuerySessionNumber(mContext, "stop_transport_done", 0) == 0) StartWorker();
}

bool RemoteParticipant::IsStreamBroken() {
    {
        osal::lock_guard<osal::recursive_mutex> guard(mComponentLock);
        if (mStats && (mStats->HasAudioTsError() || mStats->HasVideoTsError())) {
            VLOGW("Ts error detected. Treat as stream broken\n");
            return true;
        }
    }
    // Broken when every track that is wanted and granted has stalled (one track is enough).
    osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
    const bool audio = mSub.wantAudio && mSub.audioGranted && mSub.state == SubscribeState::kSubscribed;
    const bool video = mSub.wantVideo && mSub.videoGranted && mSub.state == SubscribeState::kSubscribed;
    if (!audio && !video) return false;
    return (!audio || mSub.audioStalled) && (!video || mSub.videoStalled);
}

void RemoteParticipant::SetCurMediaTime(int64_t ms) {
    osal::lock_guard<osal::recursive_mutex> guard(mComponentLock);
    if (mVideoJb) mVideoJb->SetCurMediaTime(ms);
}

int64_t RemoteParticipant::GetVideoCacheDuration(bool video) {
    osal::lock_guard<osal::recursive_mutex> guard(mComponentLock);
    return video ? mVideoCacheMs : mAudioCacheMs;
}

int64_t RemoteParticipant::RttMs() {
    osal::lock_guard<osal::recursive_mutex> guard(mComponentLock);
    return mStats ? mStats->GetRttMs() : AVPacketsStatistcs::kDefaultRttMs;
}

int RemoteParticipant::SubscribeStateNow() {
    osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
    return mSub.state;
}

void RemoteParticipant::ProfileData() {
    osal::lock_guard<osal::recursive_mutex> guard(mComponentLock);
    if (!mStats) return;
    for (int audio = 1; audio >= 0; --audio) {
        uint8_t fraction = 0;
        uint32_t lost = 0, highest = 0, jitter = 0;
        uint64_t expected = 0, received = 0, bytes = 0;
        NetBit::PacketStatistcs& s = audio ? mStats->GetAudioStatistics() : mStats->GetVideoStatistics();
        s.getReport(2, fraction, lost, highest, jitter, expected, received, bytes);
        const std::string p = audio ? "audio_" : "video_";
        CountUser((p + "received_pkt_count").c_str(), static_cast<int64_t>(received));
        CountUser((p + "receive_byte_count").c_str(), static_cast<int64_t>(bytes));
        CountUser((p + "packet_lost_count").c_str(), static_cast<int64_t>(lost));
    }
}

void RemoteParticipant::StoreUser(const char* key, const std::string& value) {
    NetBit::DatabaseManager* db = Db(mContext);
    NetBit::DbTableLock table(db, mUid, true);
    if (table) db_update(db, table.get(), key, value);
}

void RemoteParticipant::StoreShape(const VideoSubResult& video) {
    StoreUser("video_profile", std::to_string(video.profile));
    StoreUser("video_level", std::to_string(video.level));
    StoreUser("video_width", std::to_string(video.width));
    StoreUser("video_height", std::to_string(video.height));
}

void RemoteParticipant::CountUser(const char* key, int64_t delta) {
    NetBit::DatabaseManager* db = Db(mContext);
    NetBit::DbTableLock table(db, mUid, false);
    if (table) db_counter_inc(db, table.get(), key, delta);
}

void RemoteParticipant::Post(unsigned code, const std::string& text) {
    if (mContext) EngineService::PostEngineMessage(mContext, code, kWhere, mUid, text.c_str());
}

void RemoteParticipant::SendSubscribe() {
    SigCmdSubscribeParam cmd{String(Hex8(mUid).c_str())};
    cmd.mStreamUrl = String(mName.c_str());
    cmd.mTrackMode = mConfig.notRtcMode ? 1 : 0;
    bool audio = false, video = false;
    {
        osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
        audio = mSub.wantAudio;
        video = mSub.wantVideo;
    }
    if (audio) cmd.mAudio.push_back({String(MsidOr(mConfig.audioMsid, mConfig.notRtcMode ? "vrio audio" : "quenlo_audio"))});
    if (video)
        cmd.mVideo.push_back(
            {String(MsidOr(mConfig.videoMsid, mConfig.notRtcMode ? "vrio video" : "quenlo_video_camera_large"))});
    const int64_t now = osal_get_time_ms();
    VLOGI("Subscribe ........ %s @%lld\n", mName.c_str(), static_cast<long long>(now));
    StoreSessionNumber(mContext, "start_up_subscribe", now);
    if (mTransport) mTransport->QueueCommand(cmd);
    std::string domain, app, stream;
    SplitUrl(mName, &domain, &app, &stream);
    char text[1024];
    snprintf(text, sizeof text, "id:%u,dn:%s,an:%s,sn:%s,url:%s", mUid, domain.c_str(), app.c_str(), stream.c_str(),
             mName.c_str());
    Post(125, text);
    StoreUser("subscribe_time", std::to_string(now));
    if (QuerySessionValue(mContext, "first_sub_time", "").empty()) StoreSessionNumber(mContext, "first_sub_time", now);
}

void RemoteParticipant::SendSubscribeUpdate() {
    SigCmdSubscribeUpdateParam cmd{String(Hex8(mUid).c_str())};
    cmd.mStreamUrl = String(mName.c_str());
    {
        osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
        const char* amsid = MsidOr(mConfig.audioMsid, mConfig.notRtcMode ? "vrio audio" : "quenlo_audio");
        const char* vmsid = MsidOr(mConfig.videoMsid, mConfig.notRtcMode ? "vrio video" : "quenlo_video_camera_large");
        const bool a = mSub.wantAudio && mSub.audioGranted;
        const bool v = mSub.wantVideo && mSub.videoGranted;
        if (a && !mSub.audio.subscribed) cmd.mCommands.push_back({0, String(amsid)});
        if (!a && mSub.audio.subscribed) cmd.mCommands.push_back({1, String(amsid)});
        if (v && !mSub.video.subscribed) cmd.mCommands.push_back({0, String(vmsid)});
        if (!v && mSub.video.subscribed) cmd.mCommands.push_back({1, String(vmsid)});
    }
    VLOGI("Subscribe update ........ @%lld\n", static_cast<long long>(osal_get_time_ms()));
    if (mTransport) mTransport->QueueCommand(cmd);
}

void RemoteParticipant::SendStop() {
    SigCmdStopParam cmd{String(Hex8(mUid).c_str())};
    cmd.mStreamUrl = String(mName.c_str());
    VLOGI("Stop subscribe ........ %s @%lld\n", mName.c_str(), static_cast<long long>(osal_get_time_ms()));
    if (mTransport) mTransport->QueueCommand(cmd);
}

bool RemoteParticipant::NeedSubscribeUpdate(int64_t now) {
    osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
    if (mSub.monitor.ReportDue(now)) {
        TransportMonitor::Counts c;
        int64_t last_audio = now, last_video = now;
        {
            osal::lock_guard<osal::recursive_mutex> guard(mComponentLock);
            if (mStats) {
                uint8_t fraction = 0;
                uint32_t lost = 0, highest = 0, jitter = 0;
                uint64_t expected = 0, received = 0, bytes = 0;
                mStats->GetVideoStatistics().getReport(0, fraction, lost, highest, jitter, expected, received, bytes);
                c.videoExpected = expected;
                c.videoLost = lost;
                VLOGI("Video packet recv %llu lost rate %.2f%% @%lld\n", static_cast<unsigned long long>(received),
                      expected ? 100.0 * lost / static_cast<double>(expected) : 0.0, static_cast<long long>(now));
                mStats->GetAudioStatistics().getReport(0, fraction, lost, highest, jitter, expected, received, bytes);
                c.audioExpected = expected;
                c.audioLost = lost;
                VLOGI("Audio packet recv %llu lost rate %.2f%% @%lld\n", static_cast<unsigned long long>(received),
                      expected ? 100.0 * lost / static_cast<double>(expected) : 0.0, static_cast<long long>(now));
                last_audio = mStats->GetAudioStatistics().GetLastRxTime();
                last_video = mStats->GetVideoStatistics().GetLastRxTime();
            }
        }
        const float loss = mSub.monitor.Report(c);
        if (loss >= 4.0f) Post(20050, "");
        if (loss <= 2.0f) Post(20051, "");
        const bool audio_on = mSub.wantAudio && mSub.audioGranted;
        const bool video_on = mSub.wantVideo && mSub.videoGranted;
        const bool audio_stalled = audio_on && now - last_audio >= mConfig.mediaStallTimeoutMs;
        const bool video_stalled = video_on && now - last_video >= mConfig.mediaStallTimeoutMs;
        const bool both_before = mSub.audioStalled && mSub.videoStalled;
        const bool flowing = (audio_on && !audio_stalled) || (video_on && !video_stalled);
        const std::string text = "ams:" + std::to_string(now - last_audio) + ",vms:" + std::to_string(now - last_video);
        if (audio_stalled && !mSub.audioStalled)
            VLOGW("No audio packets received for user %u @%lld\n", mUid, static_cast<long long>(now));
        if (video_stalled && !mSub.videoStalled)
            VLOGW("No video packets received for user %u @%lld\n", mUid, static_cast<long long>(now));
        if (!flowing && !both_before) {
            Post(20052, text);
        } else if (flowing && (both_before || mSub.resume)) {
            Post(20053, text);
            mSub.resume = false;
        }
        mSub.audioStalled = audio_stalled;
        mSub.videoStalled = video_stalled;
    }
    return mSub.audio.subscribed != (mSub.wantAudio && mSub.audioGranted) ||
           mSub.video.subscribed != (mSub.wantVideo && mSub.videoGranted);
}

void RemoteParticipant::HandleMessage(const MsgParam& msg, int64_t now) {
    switch (msg.mMsgId) {
        case MsgSubResult::kId:
            OnSubResultMsg(static_cast<const MsgSubResult&>(msg), now);
            break;
        case MsgSubUpdateResult::kId:
            OnSubUpdateResultMsg(static_cast<const MsgSubUpdateResult&>(msg), now);
            break;
        case MsgOnStreamStop::kId: {
            const auto& m = static_cast<const MsgOnStreamStop&>(msg);
            bool any = false;
            {
                osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
                any = mSub.audio.subscribed || mSub.video.subscribed;
            }
            if (any) Post(20061, "subcode:" + std::to_string(m.mCode) + ",msg:{" + m.mReason.c_str() + "}");
            break;
        }
        case MsgStopResult::kId: {
            const auto& m = static_cast<const MsgStopResult&>(msg);
            VLOGI("Stop code=%u @%lld\n", m.mResult, static_cast<long long>(now));
            {
                osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
                mSub.stopResult = m.mResult ? static_cast<int>(m.mResult) : -1;
                mSub.audio.SetSubOK(false, now);
                mSub.video.SetSubOK(false, now);
            }
            NotifySinkAndFilter();
            break;
        }
        default:
            VLOGD("user %u: message %u not handled\n", mUid, msg.mMsgId);
            break;
    }
}

void RemoteParticipant::FillResults(const TrackGrant<AudioDesc, VideoDesc>& grant, int64_t now) {
    uint32_t assrc = 0, vssrc = 0;
    int clock = 0;
    {
        osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
        mSub.audioGranted = grant.mAudioCount > 0;
        if (mSub.audioGranted) {
            mSub.audio.Fill(grant.mAudio[0], mConfig.forcedSampleRate);
            mSub.audio.SetSubOK(mSub.wantAudio, now);
            assrc = mSub.audio.ssrc;
            clock = mSub.audio.clockRate;
            StoreUser("audio_codec_type", std::to_string(mSub.audio.codec));
            StoreUser("audio_channels", std::to_string(mSub.audio.channels));
            StoreUser("audio_samplerate", std::to_string(mSub.audio.sampleRate));
            VLOGI("Audio msid=%s ssrc=%u pt=%u codec=%d samplerate=%d channels=%d\n", mSub.audio.msid.c_str(),
                  mSub.audio.ssrc, static_cast<unsigned>(mSub.audio.payloadType), mSub.audio.codec,
                  mSub.audio.sampleRate, mSub.audio.channels);
        } else {
            mSub.audio.SetSubOK(false, now);
            StoreUser("audio_codec_type", "0");
            StoreUser("audio_channels", "0");
            StoreUser("audio_samplerate", "0");
        }
        mSub.videoGranted = grant.mVideoCount > 0;
        if (mSub.videoGranted) {
            const VideoDesc& v = grant.mVideo[0];
            mSub.video.msid = v.msid.c_str();
            mSub.video.ssrc = v.ssrc;
            mSub.video.codec = v.codec;
            mSub.video.CopySpsPps(v.vps.data, v.vps.length, v.sps.data, v.sps.length, v.pps.data, v.pps.length);
            mSub.video.ReadShape();
            mSub.video.SetSubOK(mSub.wantVideo, now);
            vssrc = v.ssrc;
            VLOGI("Video msid=%s ssrc=%u pt=%u codec=%d input spslen %u ppslen %u\n", v.msid.c_str(), v.ssrc,
                  static_cast<unsigned>(v.payloadType), v.codec, v.sps.length, v.pps.length);
            StoreUser("have_video", "1");
            StoreUser("video_codec_type", std::to_string(v.codec));
            StoreShape(mSub.video);
        } else {
            mSub.video.SetSubOK(false, now);
        }
    }
    if (assrc) {
        mAudioReport.SetMediaSSRC(assrc);
        if (mStats) mStats->SetAudioClockRate(clock);
    }
    if (vssrc) {
        mVideoReport.SetMediaSSRC(vssrc);
        mEstimator.SetMediaSSRC(vssrc, mContext);
    }
}

void RemoteParticipant::OnSubResultMsg(const MsgSubResult& r, int64_t now) {
    VLOGI("Subscribe code=%d desc=%s traceid=%s nodeInfo=%s sub->audioTrackArraySize %d sub->videoTrackArraySize %d "
          "@%lld playconfig=%s\n",
          r.mResult, r.mReason.c_str(), r.mTraceId.c_str(), r.mNodeInfo.c_str(), r.mAudioCount, r.mVideoCount,
          static_cast<long long>(now), r.mPlayConfig.c_str());
    {
        osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
        mSub.subResult = r.mResult ? r.mResult : -1;
    }
    if (r.mResult == 200 && !r.mPlayConfig.isEmpty()) {
        zeqnet::ConfigureCenter* center = mContext ? mContext->GetConfigureHandle() : nullptr;
        if (center && center->Parse(r.mPlayConfig.c_str(), zeqnet::ConfigureService::SdkPull) == 0) {
            center->Notify();
        } else {
            VLOGW("fail to parse json config, try self_defined rules");
        }
    }
    if (r.mResult == 611) Post(20057, "");
    if (r.mResult == 403) Post(20002, std::string("subcode:403,msg:{") + r.mReason.c_str() + "}");
    if (r.mResult != 200) return;
    if (!r.mNodeInfo.isEmpty()) StoreUser("node_info", r.mNodeInfo.c_str());
    FillResults(r, now);
    bool any = false;
    char text[256];
    {
        osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
        if (mSub.video.subscribed) SendFir(mSub.video.ssrc);
        any = mSub.audio.subscribed || mSub.video.subscribed;
        snprintf(text, sizeof text, "vs:%d,vc:%d,w:%d,h:%d,pf:%d,lv:%d,as:%d,ac:%d,sr:%d,ch:%d", mSub.video.subscribed ? 1 : 0,
                 mSub.video.codec, mSub.video.width, mSub.video.height, mSub.video.profile, mSub.video.level,
                 mSub.audio.subscribed ? 1 : 0, mSub.audio.codec, mSub.audio.sampleRate, mSub.audio.channels);
    }
    if (any) {
        Post(126, text);
        if (!r.mPlayConfig.isEmpty()) {
            std::string pcf = r.mPlayConfig.c_str();
            const size_t from = pcf.find_first_of(" ,");
            pcf = from == std::string::npos ? std::string() : pcf.substr(from);
            pcf.erase(std::remove_if(pcf.begin(), pcf.end(), [](char ch) { return ch == ' ' || ch == '"'; }), pcf.end());
            Post(129, "pcf:" + pcf);
        }
    } else {
        Post(20013, "");
    }
    NotifySinkAndFilter();
}

void RemoteParticipant::OnSubUpdateResultMsg(const MsgSubUpdateResult& r, int64_t now) {
    VLOGI("SubscribeUpdate code=%d desc=%s traceid=%s @%lld\n", r.mResult, r.mReason.c_str(), "",
          static_cast<long long>(now));
    {
        osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
        mSub.updateResult = r.mResult ? r.mResult : -1;
    }
    if (r.mResult == 611) Post(20057, "");
    if (r.mResult != 200) return;
    FillResults(r, now);
    NotifySinkAndFilter();
}

void RemoteParticipant::NotifySinkAndFilter() {
    AudioSubResult audio;
    VideoSubResult video;
    {
        osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
        audio = mSub.audio;
        video = mSub.video;
    }
    if (mSink) mSink->onSubResult(mUid, audio, video);
    uint32_t ssrcs[2];
    int n = 0;
    if (audio.subscribed) ssrcs[n++] = audio.ssrc;
    if (video.subscribed) ssrcs[n++] = video.ssrc;
    // No queue lock is held here: the transport takes its receiver lock, under which it calls
    // OnRtpRtcpPacket, which takes the queue lock.
    if (mTransport) mTransport->SetSsrcFilter(mUid, n ? ssrcs : nullptr, n);
}

void RemoteParticipant::ClearSsrcFilter() {
    if (mTransport) mTransport->SetSsrcFilter(mUid, nullptr, 0);
}

void RemoteParticipant::CheckFirstPacketTimeout(int64_t now) {
    if (mFirstAudioSeen && mFirstVideoSeen) return;
    int64_t timeout = kDefaultFirstPacketTimeoutMs;
    if (mContext && mContext->GetConfigDataCenter())
        timeout = static_cast<int64_t>(mContext->GetConfigDataCenter()->GetAVPacketTimeoutMs());
    if (timeout == 0) return;
    int64_t audio_since = -1, video_since = -1;
    {
        osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
        if (mSub.audio.subscribed && !mFirstAudioSeen) audio_since = now - mSub.audio.subscribedAtMs;
        if (mSub.video.subscribed && !mFirstVideoSeen) video_since = now - mSub.video.subscribedAtMs;
    }
    if (audio_since > timeout && !mAudioTimeoutPosted) {
        mAudioTimeoutPosted = true;
        Post(20016, "dur:" + std::to_string(audio_since));
    }
    if (video_since > timeout && !mVideoTimeoutPosted) {
        mVideoTimeoutPosted = true;
        Post(20017, "dur:" + std::to_string(video_since));
    }
}

void RemoteParticipant::HandleRtcp(const RtpPkt& pkt, uint32_t audio_ssrc, uint32_t video_ssrc) {
    NetBit::rtcp::CompoundWalker walk(pkt.data.data(), pkt.data.size());
    NetBit::rtcp::CommonHeader h;
    while (walk.Next(&h)) {
        if (h.type == NetBit::rtcp::kPtSenderReport) {
            NetBit::rtcp::SenderReport sr;
            if (!sr.Parse(h)) break;
            const int64_t ntp_ms = static_cast<int64_t>(sr.ntp_seconds) * 1000 +
                                   static_cast<int64_t>((static_cast<uint64_t>(sr.ntp_fraction) * 1000) >> 32);
            if (audio_ssrc && sr.sender_ssrc == audio_ssrc) {
                const uint64_t uts = mStats->GetAudioStatistics().unwrap_ts(sr.rtp_timestamp);
                mAvSync->set_audio_sr(ntp_ms, sr.rtp_timestamp, static_cast<int64_t>(uts), pkt.receiveMs);
                mAudioReport.IncomingSRPacket(sr.ntp_seconds, sr.ntp_fraction, pkt.receiveMs);
            }
            if (video_ssrc && sr.sender_ssrc == video_ssrc) {
                const uint64_t uts = mStats->GetVideoStatistics().unwrap_ts(sr.rtp_timestamp);
                mAvSync->set_video_sr(ntp_ms, sr.rtp_timestamp, static_cast<int64_t>(uts), pkt.receiveMs);
                mVideoReport.IncomingSRPacket(sr.ntp_seconds, sr.ntp_fraction, pkt.receiveMs);
            }
        } else if (h.type == NetBit::rtcp::kPtExtendedReports) {
            NetBit::rtcp::ExtendedReports xr;
            if (!xr.Parse(h)) break;
            for (const NetBit::rtcp::DlrrItem& item : xr.dlrr) {
                if (item.ssrc != mUid) continue;  // answers to another receiver's RRTR
                int64_t rtt = 0;
                if (RttFromDlrr(msToCompactNtp(pkt.receiveMs), item.last_rr, item.delay_since_last_rr, &rtt))
                    mStats->OnRttSample(rtt);
            }
        }
    }
    if (walk.Failed() && (mRtcpRefused++ % 100) == 0) VLOGW("user %u: rtcp datagram of %zu bytes refused\n", mUid, pkt.data.size());
}

void RemoteParticipant::ProcessDatagram(const RtpPkt& pkt, int64_t now) {
    CheckFirstPacketTimeout(now);
    uint32_t assrc = 0, vssrc = 0;
    int sample_rate = 8000, channels = 1, clock = 8000, vcodec = 1, acodec = 0, aprofile = 0;
    {
        osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
        if (mSub.audio.subscribed) {
            assrc = mSub.audio.ssrc;
            acodec = mSub.audio.codec;
            aprofile = mSub.audio.profile;
            sample_rate = mSub.audio.sampleRate;
            channels = mSub.audio.channels;
            clock = mSub.audio.clockRate > 0 ? mSub.audio.clockRate : 8000;
        }
        if (mSub.video.subscribed) {
            vssrc = mSub.video.ssrc;
            vcodec = mSub.video.codec;
        }
    }
    const uint8_t* data = pkt.data.data();
    const int len = static_cast<int>(pkt.data.size());
    if (NetBit::rtcp::LooksLikeRtcp(data, pkt.data.size())) {
        HandleRtcp(pkt, assrc, vssrc);
        return;
    }
    if (len <= 11) {
        VLOGE("wrong rtp packet\n");
        return;
    }
    uint32_t ssrc = 0;
    NetBit::GetRtpSsrc(data, pkt.data.size(), &ssrc);
    const bool audio = assrc != 0 && ssrc == assrc;
    const bool video = vssrc != 0 && ssrc == vssrc;
    if (!audio && !video) {
        VLOGW("unknown rtp ssrc = %u vssrc %u assrc %u\n", ssrc, vssrc, assrc);
        return;
    }
    uint64_t useq = 0, uts = 0;
    if (mStats->onOneRtpPacket(data, len, audio, &useq, &uts, pkt.receiveMs) != 0) return;
    bool& first = audio ? mFirstAudioSeen : mFirstVideoSeen;
    if (!first) {
        first = true;
        if (audio) {
            mAvSync->SetAudioClockRate(clock);
        }
        if (mSink) mSink->onFirstPacketReceived(mUid, audio ? 0 : 1, pkt.receiveMs);
    }
    mAvSync->onPacketReceived(mUid, audio ? 0 : 1, static_cast<int64_t>(uts), pkt.receiveMs);
    NetBit::RTPHeader header;
    if (header.ParseHeader(data, len) != 0) {
        VLOGW("failed parser header\n");
        return;
    }
    if (header.mHaveTransportSequenceNumber) {
        mEstimator.IncomingPacket(pkt.receiveMs, header.mTransportSequenceNumber, now);
        mStats->OnTwccSN(header.mTransportSequenceNumber);
    }
    if (audio) {
        if (header.mPaddingBitSeen) {
            if (mAudioJb) mAudioJb->RecordLatencyMarker(header.mOriginTs);
            VLOGI("LATENCY: zerade.rx src seq=%u ts=%u ssrc=%u rxtime %lld @%lld\n", header.mSequenceNumber,
                  header.mOriginTs, header.mSsrc, static_cast<long long>(pkt.receiveMs), static_cast<long long>(now));
        }
        auto frame = std::make_unique<NetBit::StreamFrameOpusRtpPacket>();
        const int pts = static_cast<int>(static_cast<int64_t>(uts) * 1000 / clock);
        const bool copied = frame->CopyFrame(mUid, data, len, len, pts, false);
        if (copied) frame->PresetHeader(header);  // parsed above from the same bytes
        if (!copied || frame->ParseHeader() != 0) {
            VLOGW("failed parser header\n");
            return;
        }
        mAvSync->SetNewestAudioPacket(header.mOriginTs, frame->mExtendedPts);
        if (!mAudioJb) return;
        frame->mUnwrappedTs = static_cast<int64_t>(uts);
        mAudioJb->SetTrack(acodec, aprofile);
        mAudioJb->InsertPacket(std::move(frame), sample_rate, channels, pkt.receiveMs, clock);
        return;
    }
    if (!mVideoJb) return;
    std::unique_ptr<NetBit::StreamFrameVideoRtpPacket> frame;
    if (vcodec == 1) {
        frame = std::make_unique<NetBit::StreamFrameH264RtpPacket>();
    } else {
        frame = std::make_unique<NetBit::StreamFrameHEVCRtpPacket>();
    }
    const bool copied = frame->CopyFrame(mUid, data, len, len, false);
    if (copied) frame->PresetHeader(header);  // parsed above from the same bytes
    if (!copied || frame->ParseHeader() != 0) {
        VLOGW("failed parser header\n");
        return;
    }
    frame->mUnwrappedTs = static_cast<int64_t>(uts);
    frame->mUnwraperTs = uts;
    frame->mUnwraperSeq = useq;
    mVideoJb->InsertPacket(std::move(frame), pkt.receiveMs);
}

void RemoteParticipant::OutputFrames(int64_t now) {
    if (!mVideoJb) return;
    for (;;) {
        std::unique_ptr<NetBit::StreamFrameVideo> frame = mVideoJb->PopFrame(now, &mAudioCacheMs, &mVideoCacheMs);
        if (!frame) return;
        const bool key_with_sets = (frame->mFlags & NetBit::StreamFrameVideo::kFlagKey) &&
                                   (frame->mFlags & NetBit::StreamFrameVideo::kFlagSps);
        // The parameter sets are compared, not the bytes that lead the frame: an encoder may put
        // SEI or delimiters among them on some key frames only.
        VideoSubResult sets;
        if (key_with_sets && frame->Size() > 0 &&
            KeyFrameSequenceHeader(frame->Data(), static_cast<size_t>(frame->Size()),
                                   frame->GetFormat() == NetBit::kStreamFormatHEVC, &sets) &&
            (mSeqHeader.size() != sets.seqHeaderLen ||
             std::memcmp(mSeqHeader.data(), sets.seqHeader, sets.seqHeaderLen) != 0)) {
            frame->mFlags |= NetBit::StreamFrameVideo::kFlagSequenceHeaderChanged;
            mSeqHeader.assign(sets.seqHeader, sets.seqHeader + sets.seqHeaderLen);
            AudioSubResult audio;
            VideoSubResult video;
            bool shaped = false;
            {
                osal::lock_guard<osal::recursive_mutex> s(mSub.mLock);
                if (mSub.video.Realloc(sets.seqHeaderLen))
                    std::memcpy(mSub.video.seqHeader, sets.seqHeader, sets.seqHeaderLen);
                shaped = mSub.video.ReadShape();
                audio = mSub.audio;
                video = mSub.video;
            }
            if (shaped) {
                VLOGI("Notify sps change width %d height %d\n", video.width, video.height);
                StoreShape(video);
            } else {
                VLOGW("DecVideoInfo failed ,ret %d\n", -1);
            }
            if (mSink) mSink->onSubResult(mUid, audio, video);
        }
        frame->mUid = mUid;
        if (mSink) mSink->onVideoFrame(mUid, *frame);
    }
}

}  // namespace zeqmcdn
