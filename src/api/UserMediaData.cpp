#include "api/UserMediaData.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "config/ConfigDataCenter.h"
#include "engine/EngineService.h"
#include "osal/LLog.h"
#include "osal/SystemLog.h"
#include "store/DatabaseManager.h"
#include "store/db_helpers.h"
#include "vrio/osal.h"

namespace zeqmcdn {

namespace {

// Audio output opens once this many decoded frames are queued: a read never drains a queue of one.
constexpr size_t kAudioStartFrames = 3;
// A video frame of this many bytes or fewer holds no picture (a start code and a header at most).
constexpr int kMinVideoFrameBytes = 6;
// A gap between two outputs of one kind longer than this is a freeze (and, for video, jank).
constexpr int64_t kFreezeGapMs = 200;
// A freeze within this long of the user's creation is a start-up freeze.
constexpr int64_t kStartUpAgeMs = 5000;
// The A/V latency figures are written once per this many samples.
constexpr size_t kLatencySamples = 20;
// Queue sizes are logged every this many pops.
constexpr int64_t kAudioPopLogEvery = 200;
constexpr int64_t kVideoPopLogEvery = 100;
// The read state is logged at most this often.
constexpr int64_t kInfoLogEveryMs = 1000;

using NetBit::StreamFrameVideo;

int64_t ToNumber(const std::string& text) { return text.empty() ? 0 : std::strtoll(text.c_str(), nullptr, 10); }

}  // namespace

OutputQueueConfig OutputQueueConfig::From(const zeqnet::ConfigDataCenter* c) {
    OutputQueueConfig o;
    if (!c) return o;
    o.trimAudioAtStartup = c->GetTrimAudioAtStartup();
    o.maxAudioQueueLength = c->GetMaxAudioQueueLength();
    o.maxVideoQueueLength = c->GetMaxVideoQueueLength();
    o.skipAvSyncAtStart = c->GetShouldSkipAVSync() != 0;
    o.startUpFrameCountThreshold = c->GetStartUpFrameCountThreshold();
    o.audioFrameOutputInterval = c->GetAudioFrameOutputInterval();
    o.outputMinBufferLength = c->GetOutputMinBufferLength();
    o.fixedWaterLevel = c->GetFixedWaterLevel();
    o.videoSmoothOutput = c->GetVideoSmoothOutput();
    o.audioSmoothOutput = c->GetAudioSmoothOutput();
    o.forceVideoOutputThreshold = c->GetForceVideoOutputThreshold();
    o.videoTsEditThreshold = c->GetVideoTsEditThreshold();
    o.maxVideoDuration = c->GetMaxVideoDuration();
    o.targetLatencyHi = c->GetTargetLatencyHi();
    o.targetLatencyLo = c->GetTargetLatencyLo();
    o.streamInfoReturnNow = c->GetStreamInfoRxTimeRetrunNow();
    o.dnsExpirationTime = c->GetDnsExpirationTime();
    o.cookieExpirationTime = c->GetCookieExpirationTime();
    return o;
}

UserMediaData::UserMediaData(uint32_t uid, bool highInterleaveDelay, int64_t createdMs, void* context,
                             NetBit::DatabaseManager* db, const OutputQueueConfig& config)
    : mUid(uid),
      mHighInterleaveDelay(highInterleaveDelay),
      mCreatedMs(createdMs),
      mContext(context),
      mDb(db),
      mConfig(config),
      mOutputMinBufferLength(config.outputMinBufferLength),
      mSkipAvSyncAtStart(config.skipAvSyncAtStart) {
    mAudioSub.sampleRate = 48000;
    mAudioSub.channels = 1;
    mController.outputMinBufferLength = config.outputMinBufferLength;
    mController.forceVideoOutputThreshold = config.forceVideoOutputThreshold;
    mController.videoTsEditThreshold = config.videoTsEditThreshold;
    mController.maxVideoDuration = config.maxVideoDuration;
    mController.targetLatencyHi = config.targetLatencyHi;
    mController.targetLatencyLo = config.targetLatencyLo;
}

UserMediaData::~UserMediaData() = default;

void UserMediaData::Post(unsigned code, const std::string& text) const {
    if (mContext) EngineService::PostEngineMessage(mContext, code, nullptr, mUid, text.c_str());
}

void UserMediaData::StoreUser(const char* key, const std::string& value) {
    NetBit::DbTableLock table(mDb, mUid, true);
    if (table) db_update(mDb, table.get(), key, value);
}

std::string UserMediaData::QueryUser(const char* key) {
    NetBit::DbTableLock table(mDb, mUid, true);
    return table ? db_query(mDb, table.get(), key, "") : std::string();
}

void UserMediaData::StoreSession(const char* key, const std::string& value) {
    NetBit::DbTableLock table(mDb, 0, true);
    if (table) db_update(mDb, table.get(), key, value);
}

std::string UserMediaData::QuerySession(const char* key) {
    NetBit::DbTableLock table(mDb, 0, true);
    return table ? db_query(mDb, table.get(), key, "") : std::string();
}

void UserMediaData::DbIncrease(const char* key, int64_t n) {
    NetBit::DbTableLock table(mDb, mUid, false);
    if (table) db_counter_inc(mDb, table.get(), key, n);
}

void UserMediaData::SetSubResult(const AudioSubResult& audio, const VideoSubResult& video) {
    mAudioSub = audio;
    if (mAudioSub.sampleRate <= 0) mAudioSub.sampleRate = 48000;
    if (mAudioSub.channels <= 0) mAudioSub.channels = 1;
    mVideoSub = video;
    mSubResultStored = true;
}

void UserMediaData::SetFirstPacketTime(int track, int64_t ms) {
    if (track == 0) {
        mFirstAudioPacketMs = ms;
        StoreSession("start_up_receive_first_apacket", std::to_string(ms));
    } else {
        mFirstVideoPacketMs = ms;
        StoreSession("start_up_receive_first_vpacket", std::to_string(ms));
    }
}

void UserMediaData::SetTrackAbsent(bool audio) {
    if (audio) mAudioAbsent = true;
    else mVideoAbsent = true;
}

bool UserMediaData::TrackPresent(bool audio) const {
    if (audio) return !mAudioAbsent && ((mSubResultStored && mAudioSub.subscribed) || mAudioPushed > 0);
    return !mVideoAbsent && ((mSubResultStored && mVideoSub.subscribed) || mVideoPushed > 0);
}

// ---- receive side ----

void UserMediaData::PushPcmFrame(NetBit::StreamFramePcm& frame) {
    const int64_t now = osal_get_time_ms();
    if (mAudioPushed == 0) {
        VLOGI("Jitterbuffer output first audio frame @%lld\n", static_cast<long long>(now));
        StoreSession("start_up_first_aframe_compelet", std::to_string(now));
    }
    auto pcm = std::make_unique<NetBit::StreamFramePcm>();
    pcm->SwapFrame(&frame);
    mLastPushedAudioTs = pcm->mDts;
    ++mAudioPushed;
    ++mPushed;
    const int64_t translate = ToNumber(QueryUser("audio_jitter_translate"));
    StoreUser("video_jitter_output", std::to_string(pcm->mPts - translate));

    mAudio.push_back(std::move(pcm));
    if (!mAudioOutputAllowed && mAudio.size() >= kAudioStartFrames) {
        mAudioOutputAllowed = true;
        VLOGI("Allow audio output (current size %d >= threshold %d) @%lld\n", static_cast<int>(mAudio.size()),
              static_cast<int>(kAudioStartFrames), static_cast<long long>(now));
        const int64_t open = ToNumber(QuerySession("open_time"));
        const int64_t subscribed = ToNumber(QueryUser("subscribe_time"));
        char text[128];
        std::snprintf(text, sizeof(text), "id:%u,cost1:%lld,cost2:%lld", mUid,
                      static_cast<long long>(open ? now - open : 0), static_cast<long long>(subscribed ? now - subscribed : 0));
        Post(136, text);
        VLOGI("First audio frame: %s\n", text);
    }
    if (mAudio.size() > mConfig.maxAudioQueueLength) {
        frame.SwapFrame(mAudio.front().get());
        mAudio.pop_front();
        ++mDropped;
    }
}

bool UserMediaData::DropVideoFrame() {
    // The frame before the second key frame ends the first group of pictures: without it the
    // decoder loses at most the tail of that group, never a reference of a later one.
    for (size_t i = 1; i < mVideo.size(); ++i) {
        if (mVideo[i]->mFlags & StreamFrameVideo::kFlagKey) {
            mVideo.erase(mVideo.begin() + static_cast<std::ptrdiff_t>(i - 1));
            VLOGW("Video fb drop one\n");
            return true;
        }
    }
    return false;
}

void UserMediaData::PushVideoFrame(StreamFrameVideo& frame) {
    const int64_t now = osal_get_time_ms();
    if (mVideoPushed == 0) {
        VLOGI("VJB => UserMediaData first video frame pts=%lld dts %lld @%lld\n", static_cast<long long>(frame.mPts),
              static_cast<long long>(frame.mDts), static_cast<long long>(now));
    }
    ++mVideoPushed;
    ++mPushed;
    if (frame.Size() <= kMinVideoFrameBytes) {
        VLOGE("error input video frame size %d\n", frame.Size());
        ++mVideoDropped;
        return;
    }
    if (frame.mFlags & StreamFrameVideo::kFlagSps) mSpsSeen = true;
    const bool key = (frame.mFlags & StreamFrameVideo::kFlagKey) != 0;
    if (key) {
        VLOGI("UserMediaData: got key frame pts=%lld epts=%lld dts %lld flag=%u\n", static_cast<long long>(frame.mPts),
              static_cast<long long>(frame.mExtendedPts), static_cast<long long>(frame.mDts),
              static_cast<unsigned>(frame.mFlags));
    }
    if (!mSpsSeen) {
        VLOGD("UserMediaData: sps not found yet, drop frame pts=%lld dts %lld\n", static_cast<long long>(frame.mPts),
              static_cast<long long>(frame.mDts));
        ++mVideoDropped;
        return;
    }
    if (frame.mFlags & StreamFrameVideo::kFlagCorrupted) {
        mWaitingForKeyFrame = true;
        mInvalid = true;
        VLOGW("UserMediaData: corrupted frame pts=%lld dts %lld\n", static_cast<long long>(frame.mPts),
              static_cast<long long>(frame.mDts));
        ++mVideoDropped;
        return;
    }
    if (key && mWaitingForKeyFrame) {
        mWaitingForKeyFrame = false;
        VLOGI("UserMediaData: good key frame received pts=%lld epts=%lld dts=%lld\n", static_cast<long long>(frame.mPts),
              static_cast<long long>(frame.mExtendedPts), static_cast<long long>(frame.mDts));
    }
    if (mWaitingForKeyFrame) {
        ++mVideoDropped;
        return;
    }
    std::unique_ptr<StreamFrameVideo> own;
    if (frame.GetFormat() == NetBit::kStreamFormatH264) own = std::make_unique<NetBit::StreamFrameH264>();
    else if (frame.GetFormat() == NetBit::kStreamFormatHEVC) own = std::make_unique<NetBit::StreamFrameHEVC>();
    if (!own) {
        VLOGE("UserMediaData: video frame of format %d dropped\n", frame.GetFormat());
        ++mVideoDropped;
        return;
    }
    own->SwapFrame(&frame);
    own->mQueueTime = now;
    mLastPushedVideoTs = own->mDts;
    mVideo.push_back(std::move(own));

    const size_t max = mConfig.maxVideoQueueLength;
    if (mVideo.size() <= max) return;
    const size_t excess = mVideo.size() - max;
    if (!mVideoOverflow) {
        // Once per episode: the episode lasts until the player reads again.
        mVideoOverflow = true;
        Post(20062, "sz:" + std::to_string(mVideo.size()) + ",cap:" + std::to_string(max) + ",drop:" + std::to_string(excess));
    }
    while (mVideo.size() > max && DropVideoFrame()) {
        ++mVideoDropped;
        ++mDropped;
    }
    if (mVideo.size() > max) {
        // No whole group of pictures to thin out: the newest frame goes, and the frames after it
        // until the next key frame, so the queue stays bounded and decodable.
        mVideo.pop_back();
        mWaitingForKeyFrame = true;
        ++mVideoDropped;
        ++mDropped;
        VLOGW("Video fb full without a second key frame: waiting for the next key frame\n");
    }
}

// ---- read side ----

bool UserMediaData::GetAudioPcm(NetBit::StreamFramePcm& out) {
    if (mAudio.empty() || !mAudioOutputAllowed) return false;
    out.SwapFrame(mAudio.front().get());
    mAudio.pop_front();
    if (++mAudioPops % kAudioPopLogEvery == 0) VLOGD("Audio fb size %d frames\n", static_cast<int>(mAudio.size()));
    return true;
}

StreamFrameVideo* UserMediaData::GetVideoFrame() {
    if (mVideo.empty()) return nullptr;
    StreamFrameVideo* frame = mVideo.front().release();
    mVideo.pop_front();
    mVideoOverflow = false;
    if (++mVideoPops % kVideoPopLogEvery == 0) VLOGD("Video fb size %d frames\n", static_cast<int>(mVideo.size()));
    return frame;
}

int64_t UserMediaData::GetAudioQueueLengthMs() const {
    if (mAudio.empty()) return 0;
    return static_cast<int64_t>(mAudio.size()) * mAudio.front()->GetDurationMs();
}

int64_t UserMediaData::GetVideoQueueLengthMs() const {
    if (mVideo.empty()) return 0;
    return mVideo.back()->mDts - mVideo.front()->mDts;
}

int64_t UserMediaData::GetCacheFrameDuration() const {
    return TrackPresent(false) ? GetVideoQueueLengthMs() : GetAudioQueueLengthMs();
}

int64_t UserMediaData::PeekAudioFrameTs() const {
    if (mAudio.empty() || !mAudioOutputAllowed) return 0;
    return mAudio.front()->mDts;
}

int64_t UserMediaData::PeekVideoFrameTs() const { return mVideo.empty() ? 0 : mVideo.front()->mDts; }

int64_t UserMediaData::GetJankTime(bool reset) {
    osal::lock_guard<osal::mutex> guard(mJankLock);
    int64_t value = mJankMs;
    if (reset) mJankMs = 0;
    return value;
}

int32_t UserMediaData::GetJankTimes(bool reset) {
    osal::lock_guard<osal::mutex> guard(mJankLock);
    int32_t value = mJankTimes;
    if (reset) mJankTimes = 0;
    return value;
}

bool UserMediaData::StartUpWaterLevelReached(int64_t videoMs, int64_t audioMs) {
    int64_t& level = mConfig.fixedWaterLevel ? mOutputMinBufferLength : mController.outputMinBufferLength;
    if (!mConfig.fixedWaterLevel && !mController.startGate) return true;
    if (level <= 0) {
        mController.startGate = false;
        return true;
    }
    // Only the tracks the stream has hold the start back: an audio-only or video-only user starts.
    const bool audio = TrackPresent(true);
    const bool video = TrackPresent(false);
    if (!audio && !video) return false;
    if ((video && videoMs < level) || (audio && audioMs < level)) return false;
    level = 0;
    mController.startGate = false;
    return true;
}

void UserMediaData::LogGetFrameInfo(int64_t now, int64_t ats, int64_t vts, bool skipAvSync) {
    if (mLastInfoLogMs != 0 && now - mLastInfoLogMs < kInfoLogEveryMs) return;
    const long long translate = static_cast<long long>(ToNumber(QueryUser("audio_jitter_translate")));
    VLOGI("GetFrame info: vts %lld ats %lld skipAVSync %d lastGetAudio %lld lastPushVideo %lld lastPushAudio %lld "
          "transl %lld cacheDurationAudio %lld cacheDurationVideo %lld getframecounter %lld audiocounter %lld counter "
          "div %lld audiopush div %lld videocounter %lld videopush div %lld audioout div %lld videoout div %lld "
          "cachesize %d audioQueueSize %lld videoQueueSize %lld \n",
          static_cast<long long>(vts), static_cast<long long>(ats), skipAvSync ? 1 : 0,
          static_cast<long long>(mLastAudioGetMs), static_cast<long long>(mLastPushedVideoTs),
          static_cast<long long>(mLastPushedAudioTs), translate, static_cast<long long>(GetAudioQueueLengthMs()),
          static_cast<long long>(GetVideoQueueLengthMs()), static_cast<long long>(mRead),
          static_cast<long long>(mAudioPushed), static_cast<long long>(mRead - mInfoLogReads),
          static_cast<long long>(mAudioPushed - mInfoLogAudioPushed), static_cast<long long>(mVideoPushed),
          static_cast<long long>(mVideoPushed - mInfoLogVideoPushed),
          static_cast<long long>(mAudioOutputs - mInfoLogAudioOutputs),
          static_cast<long long>(mVideoOutputs - mInfoLogVideoOutputs), static_cast<int>(mAudio.size() + mVideo.size()),
          static_cast<long long>(mAudio.size()), static_cast<long long>(mVideo.size()));
    StoreUser("user_get_frames", std::to_string(mRead));
    mLastInfoLogMs = now;
    mInfoLogReads = mRead;
    mInfoLogAudioPushed = mAudioPushed;
    mInfoLogVideoPushed = mVideoPushed;
    mInfoLogAudioOutputs = mAudioOutputs;
    mInfoLogVideoOutputs = mVideoOutputs;
}

void UserMediaData::CheckWaitTime(bool video, int64_t now) {
    int64_t& last = video ? mLastVideoGetMs : mLastAudioGetMs;
    if (last > 0 && now - last > kFreezeGapMs) {
        char text[96];
        std::snprintf(text, sizeof(text), "ft:%lld,inv:%d,st:%d", static_cast<long long>(now - last - kFreezeGapMs),
                      mInvalid ? 1 : 0, now - mCreatedMs < kStartUpAgeMs ? 1 : 0);
        Post(video ? 151 : 152, text);
        VLOGI("Freeze, type %d time %d params %s\n", video ? 1 : 0, static_cast<int>(now - last), text);
    }
    last = 0;
}

NetBit::StreamFrameBase* UserMediaData::GetFrame(int64_t* ts) {
    ++mRead;
    const int64_t ats = PeekAudioFrameTs();
    int64_t vts = PeekVideoFrameTs();
    if (ats) mAudioSeen = true;
    if (vts) mVideoSeen = true;
    const int64_t now = osal_get_time_ms();
    const int64_t videoMs = GetVideoQueueLengthMs();
    const int64_t audioMs = GetAudioQueueLengthMs();
    const int64_t videoFrames = static_cast<int64_t>(mVideo.size());
    DbIncrease("play_read_av_cnt", 1);

    if (!StartUpWaterLevelReached(videoMs, audioMs)) return nullptr;
    bool skipAvSync = (mSkipAvSyncAtStart && mVideoOutputs < mConfig.startUpFrameCountThreshold);
    LogGetFrameInfo(now, ats, vts, skipAvSync);

    bool paceSkip = false;
    if (mConfig.videoSmoothOutput && videoFrames > 0) {
        const OutputController::VideoDecision d = mController.check_video_frame(videoFrames, now, mLastVideoOutputMs);
        if (d.hold) vts = 0;
        if (d.force) skipAvSync = true;
        paceSkip = d.skip;
    }

    NetBit::StreamFrameBase* out = nullptr;
    const bool videoDue = vts != 0 && (vts < ats || skipAvSync || vts < mLastAudioOutputPts || !mAudioSeen);
    if (videoDue) {
        StreamFrameVideo* frame = GetVideoFrame();
        if (!frame) return nullptr;
        CheckWaitTime(true, now);
        mInvalid = false;
        mLastVideoGetMs = now;
        if (mFirstVideoOutput) {
            mFirstVideoOutput = false;
            VLOGI("UserMediaData => renderer: return first video frame dts=%llu pts'=%llu dts'= %lld (ats=%llu vts=%llu) "
                  "@%lld\n",
                  static_cast<unsigned long long>(frame->mDts), static_cast<unsigned long long>(frame->mPts),
                  static_cast<long long>(frame->mDts), static_cast<unsigned long long>(ats),
                  static_cast<unsigned long long>(vts), static_cast<long long>(now));
            ReportAVStartUpCost(false, now);
            mSkipAvSyncAtStart = false;
        }
        out = frame;
    } else {
        if (ats == 0) return nullptr;
        if (mConfig.audioSmoothOutput && !mController.check_audio_output_time(audioMs, ats, now)) return nullptr;
        if (vts == 0 && mLastAudioOutputMs > 0 && now - mLastAudioOutputMs < mConfig.audioFrameOutputInterval) {
            return nullptr;
        }
        auto pcm = std::make_unique<NetBit::StreamFramePcm>();
        if (!GetAudioPcm(*pcm)) {
            osal::SysLogAssert("GetFrame", __LINE__);
            return nullptr;
        }
        CheckWaitTime(false, now);
        mLastAudioGetMs = now;
        mLastAudioOutputPts = pcm->mPts;
        if (mFirstAudioOutput) {
            mFirstAudioOutput = false;
            if (mConfig.trimAudioAtStartup && mVideoOutputs == 0 && mVideoSeen) {
                ReportAVStartUpCost(true, now);
                return nullptr;
            }
            VLOGI("GetFrame: return first audio frame pts=%llu (ats=%llu vts=%llu) @%lld\n",
                  static_cast<unsigned long long>(pcm->mPts), static_cast<unsigned long long>(ats),
                  static_cast<unsigned long long>(vts), static_cast<long long>(now));
            ReportAVStartUpCost(true, now);
        }
        out = pcm.release();
    }
    AfterOutput(out, paceSkip, now);
    out->mUid = mUid;
    if (ts) *ts = out->mDts;
    return out;
}

void UserMediaData::AfterOutput(NetBit::StreamFrameBase* frame, bool skip, int64_t now) {
    if (frame->GetFormat() == NetBit::kStreamFormatPcm) {
        mLastAudioOutputTs = frame->mDts;
        mLastAudioOutputMs = now;
        ++mAudioOutputs;
        DbIncrease("audio_out_frame_count", 1);
        return;
    }
    DbIncrease("video_out_frame_count", 1);
    // Jank needs a previous video output: the first one has nothing to be late after.
    if (mLastVideoOutputMs > 0 && now - mLastVideoOutputMs > kFreezeGapMs) {
        osal::lock_guard<osal::mutex> guard(mJankLock);
        if (mJankMs == 0) ++mJankTimes;
        mJankMs += now - mLastVideoOutputMs;
    }
    if (mAudioOutputs > 0) AddLatencySample(frame->mDts - mLastAudioOutputTs);
    mLastVideoOutputTs = frame->mDts;
    mLastVideoOutputMs = now;
    ++mVideoOutputs;
    if (mConfig.videoSmoothOutput) mController.adjust_video_frame_timestamp(skip, now, *frame);
}

void UserMediaData::AddLatencySample(int64_t sample) {
    mLatencySamples.push_back(sample);
    if (mLatencySamples.size() < kLatencySamples) return;
    int64_t sum = 0;
    for (int64_t s : mLatencySamples) sum += s < 0 ? -s : s;
    const auto [lo, hi] = std::minmax_element(mLatencySamples.begin(), mLatencySamples.end());
    StoreUser("va_latency_avg", std::to_string(sum / static_cast<int64_t>(mLatencySamples.size())));
    StoreUser("va_latency_max", std::to_string(*hi));
    StoreUser("va_latency_min", std::to_string(*lo));
    mLatencySamples.clear();
}

void UserMediaData::ReportAVStartUpCost(bool audio, int64_t now) {
    bool& armed = audio ? mAudioReportArmed : mVideoReportArmed;
    if (!armed) return;
    armed = false;
    const int64_t begin = ToNumber(QuerySession("start_up_begin"));
    // Each step's time; a missing one reads as the step before it, so its duration is 0.
    auto step = [&](int64_t value, int64_t previous) { return value ? value : previous; };
    const int64_t initing = step(ToNumber(QuerySession("start_up_initlializing_ctx")), begin);
    const int64_t inited = step(ToNumber(QuerySession("start_up_initlialized_ctx")), initing);
    const int64_t dnsReq = step(ToNumber(QuerySession("start_up_dns_request")), inited);
    const int64_t dnsRet = step(ToNumber(QuerySession("start_up_dns_return")), dnsReq);
    const int64_t sendConnect = step(ToNumber(QuerySession("start_up_send_connect")), dnsRet);
    const int64_t connected = step(ToNumber(QuerySession("start_up_connected")), sendConnect);
    const int64_t subscribe = step(ToNumber(QuerySession("start_up_subscribe")), connected);
    const int64_t finalRsp = step(ToNumber(QuerySession("start_up_final_rsp")), subscribe);
    const int64_t streamInfo = step(ToNumber(QuerySession("start_up_finish_get_stream_info")), finalRsp);
    const int64_t firstPacket = step(audio ? mFirstAudioPacketMs : mFirstVideoPacketMs, finalRsp);
    const int64_t frameDone =
        step(ToNumber(QuerySession(audio ? "start_up_first_aframe_compelet" : "start_up_first_vframe_compelet")), firstPacket);
    const char* kind = audio ? "Audio" : "Video";
    auto ll = [](int64_t v) { return static_cast<long long>(v); };
    VLOGI("start up: begin:%lld -> %lld ms ->initlializingCtx:%lld-> %lld ms ->initlizedCtx:%lld-> %lld ms "
          "->dnsRequest:%lld-> %lld ms ->dnsReturn:%lld-> %lld ms ->SendConnect:%lld-> %lld ms ->connected:%lld-> %lld "
          "ms ->subscribe:%lld-> %lld ms ->finalRsp:%lld-> %lld ms ->finishGetStreamInfo:%lld-> %lld ms -> "
          "firstPacket:%lld-> %lld ms -> first%sFrameCompelet:%lld-> %lld ms -> first%sFrameOutput:%lld --- summary:%lld \n",
          ll(begin), ll(initing - begin), ll(initing), ll(inited - initing), ll(inited), ll(dnsReq - inited), ll(dnsReq),
          ll(dnsRet - dnsReq), ll(dnsRet), ll(sendConnect - dnsRet), ll(sendConnect), ll(connected - sendConnect),
          ll(connected), ll(subscribe - connected), ll(subscribe), ll(finalRsp - subscribe), ll(finalRsp),
          ll(streamInfo - finalRsp), ll(streamInfo), ll(firstPacket - streamInfo), ll(firstPacket),
          ll(frameDone - firstPacket), kind, ll(frameDone), ll(now - frameDone), kind, ll(now), ll(begin ? now - begin : 0));
    char text[512];
    std::snprintf(text, sizeof(text),
                  "st:%lld,init:%lld,sdns:%lld,rdns:%lld,sc:%lld,ced:%lld,sub:%lld,frsp:%lld,si:%lld,fp:%lld,ffc:%lld,"
                  "ffo:%lld,sum:%lld,rt:%lld,rc:%lld,",
                  ll(initing - begin), ll(inited - initing), ll(dnsReq - inited), ll(dnsRet - dnsReq),
                  ll(sendConnect - dnsRet), ll(connected - sendConnect), ll(subscribe - connected),
                  ll(finalRsp - subscribe), ll(streamInfo - finalRsp), ll(firstPacket - streamInfo),
                  ll(frameDone - firstPacket), ll(now - frameDone), ll(begin ? now - begin : 0),
                  ll(ToNumber(QuerySession("retry_time"))), ll(ToNumber(QuerySession("retry_count"))));
    Post(audio ? 161 : 160, text);
    VLOGI("start up report: %s \n", text);
    if (!audio) return;
    auto cacheNote = [&](unsigned code, const char* used, const char* update, uint32_t expiration, const char* over) {
        char note[128];
        std::snprintf(note, sizeof(note), "use:%d,up:%d,et:%lld,ot:%lld,", static_cast<int>(ToNumber(QuerySession(used))),
                      static_cast<int>(ToNumber(QuerySession(update))), static_cast<long long>(expiration),
                      ll(ToNumber(QuerySession(over))));
        Post(code, note);
    };
    cacheNote(162, "start_up_dns_cache_used", "start_up_dns_cache_update", mConfig.dnsExpirationTime,
              "start_up_dns_cache_over_time");
    cacheNote(163, "start_up_cookie_used", "start_up_cookie_update", mConfig.cookieExpirationTime,
              "start_up_cookie_over_time");
}

}  // namespace zeqmcdn
