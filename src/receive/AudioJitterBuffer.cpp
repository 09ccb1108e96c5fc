#include "receive/AudioJitterBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/ConfigureCenter.h"
#include "engine/EngineService.h"
#include "engine/EngineServiceContext.h"
#include "media/StreamFrameOpusRtpPacket.h"
#include "media/StreamFramePcm.h"
#include "osal/DecimalText.h"
#include "osal/LLog.h"
#include "osal/SystemLog.h"
#include "receive/AVSync.h"
#include "receive/AudioDecoderHooks.h"
#include "receive/AudioRedPacket.h"
#include "receive/FrameSink.h"
#include "receive/RtpPadding.h"
#include "vrio/osal.h"

namespace NetBit {

namespace {

const char* const kObserverName = "audioJitterBuffer";
const char* const kWhere = "AudioJitterBuffer";
const char* const kKeys[] = {"dyjb",
                             "jbTime",
                             "neq_ctm_acc",
                             "audioNackAtStart",
                             "ajb_max_playout_delay",
                             "ajb_neteq_enable_accelerate",
                             "neq_ctm_acc_st_mult",
                             "neq_ctm_acc_thd_mult",
                             "neq_ctm_acc_thd_min_mult",
                             "ajb_neteq_skip_accelerate_check",
                             "audioNackSpeed"};

// The engine's NACK list is kept short: audio packets are small and late ones are concealed.
constexpr int kEngineNackListSize = 20;
// The engine's maximum delay allows this much above the configured buffer time.
constexpr int64_t kMaxDelayOverBufferMs = 100;
// Limits of the configured buffer time (ms).
constexpr int64_t kMinBufferTimeMs = 100;
constexpr int64_t kMaxBufferTimeMs = 2000;
// Without packets the render thread sleeps until an insertion wakes it, or this long.
constexpr int64_t kIdleWaitMs = 1000;
// With accelerate off the engine's delay is checked this often between insertions.
constexpr int64_t kDelayCheckMs = 5;
// A pass plays at most this much audio at once; a thread that fell further behind (a stalled
// machine) restarts its pacing instead of flooding the output with a burst.
constexpr int kMaxFramesPerPass = 50;
// Back-jumps of the presentation time that last this long mean the publisher restarted its audio.
constexpr int64_t kRepublishMs = 2000;
// Every this many packets of the process one packet is logged.
constexpr uint64_t kPacketLogEvery = 100;
// The debug list of sequence numbers is logged and cleared beyond this many entries.
constexpr size_t kDebugSeqLimit = 100;
// "jitterbuffer_length" is written every this many frames.
constexpr int64_t kDelayReportEveryFrames = 40;
// RED packets older than this share of the clock rate (100 ms) behind the newest are too late for
// a fixed buffer.
constexpr int64_t kRedLateDivisor = 10;

std::atomic<uint64_t> gAudioPacketsSeen{0};

bool ParseInt(const std::string& text, int64_t* out) { return zeqnet::ParseSigned(text.c_str(), out); }

bool ParseFloat(const std::string& text, float* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !(v >= 0) || v > 1e6) return false;
    *out = static_cast<float>(v);
    return true;
}

void WriteTimestamp(uint8_t* rtp, uint32_t ts) {
    rtp[4] = static_cast<uint8_t>(ts >> 24);
    rtp[5] = static_cast<uint8_t>(ts >> 16);
    rtp[6] = static_cast<uint8_t>(ts >> 8);
    rtp[7] = static_cast<uint8_t>(ts);
}

}  // namespace

AudioJitterBuffer::AudioJitterBuffer(const char* name, zeqmcdn::AVSync* av_sync, zeqmcdn::EngineServiceContext* ctx,
                                     zeqmcdn::FrameSink* sink, uint32_t uid)
    : ConfigureObserver(kObserverName, ctx),
      mAvSync(av_sync),
      mContext(ctx),
      mSink(sink),
      mUid(uid),
      mTable(ctx, uid),
      mFrame(std::make_unique<AudoFrame>()),
      mPcm(std::make_unique<StreamFramePcm>()) {
    (void)name;
    zeqmcdn::gAvsyncEnable.store(1, std::memory_order_relaxed);
    mScratch.resize(static_cast<size_t>(kMaxPacketBytes));
    if (ctx && ctx->GetConfigureHandle()) {
        for (const char* key : kKeys) ctx->GetConfigureHandle()->Register(this, key);
    }
}

AudioJitterBuffer::~AudioJitterBuffer() {
    if (mContext && mContext->GetConfigureHandle()) mContext->GetConfigureHandle()->DeRgister(this);
    Stop();
}

void AudioJitterBuffer::Config(bool adaptive, int64_t buffer_time_ms, const std::string& msid) {
    mAdaptive.store(adaptive, std::memory_order_relaxed);
    // A buffer time of 0 or less means none was given (the session's default is -1).
    if (buffer_time_ms > 0) {
        mBufferTimeMs.store(std::min(std::max(buffer_time_ms, kMinBufferTimeMs), kMaxBufferTimeMs),
                            std::memory_order_relaxed);
    }
    if (!msid.empty()) mMsid = msid;
}

void AudioJitterBuffer::SetTrack(int codec, int profile) {
    mCodec.store(codec, std::memory_order_relaxed);
    mProfile.store(profile, std::memory_order_relaxed);
}

int AudioJitterBuffer::Parse(std::string key, std::string value) {
    VLOGD("audio_jitter_CfgObserver, cfgName:%s , cfgContent:%s  \n", key.c_str(), value.c_str());
    int64_t n = 0;
    float f = 0;
    const bool isInt = ParseInt(value, &n);
    const bool isBool = isInt && (n == 0 || n == 1);
    auto invalid = [] { VLOGW("audio_jitter_CfgObserver, invalid value \n"); };
    if (key == "dyjb") {
        if (isBool) mAdaptive.store(n == 1); else invalid();
    } else if (key == "jbTime") {
        if (isInt && n >= kMinBufferTimeMs && n <= kMaxBufferTimeMs) mBufferTimeMs.store(n); else invalid();
    } else if (key == "neq_ctm_acc") {
        if (isBool) mCustomAccelerate.store(n == 1); else invalid();
    } else if (key == "audioNackAtStart") {
        if (isBool) mNackAtStart.store(n == 1); else VLOGW("bad value for %s\n", key.c_str());
    } else if (key == "ajb_max_playout_delay") {
        if (isInt && n >= 0 && n <= INT32_MAX) mMaxPlayoutDelayMs.store(static_cast<int>(n)); else invalid();
    } else if (key == "ajb_neteq_enable_accelerate") {
        if (isBool) mAccelerate.store(n == 1); else invalid();
    } else if (key == "neq_ctm_acc_st_mult") {
        if (ParseFloat(value, &f)) mStartMult.store(f); else invalid();
    } else if (key == "neq_ctm_acc_thd_mult") {
        if (ParseFloat(value, &f)) mThresholdMult.store(f); else invalid();
    } else if (key == "neq_ctm_acc_thd_min_mult") {
        if (ParseFloat(value, &f)) mThresholdMinMult.store(f); else invalid();
    } else if (key == "ajb_neteq_skip_accelerate_check") {
        if (isBool) mSkipAccelerateCheck.store(n == 1); else invalid();
    } else if (key == "audioNackSpeed") {
        if (isInt && n >= 1 && n <= 3) mNackRate.store(static_cast<int>(n));
    }
    return 0;
}

int AudioJitterBuffer::Start(int sample_rate) {
    if (mEngine) return 0;
    // The player's AAC and G.722 decoders, before the engine makes its first decoder.
    AudioDecoderHooks::HandToEngine();
    NetEQWrapper::Config c;
    c.sampleRate = sample_rate;
    c.maxDelayMs = static_cast<int>(mBufferTimeMs.load() + kMaxDelayOverBufferMs);
    c.enableAccelerate = mAccelerate.load();
    c.enableCustomAccelerate = mCustomAccelerate.load();
    c.skipAccelerateCheck = mSkipAccelerateCheck.load();
    auto engine = std::make_unique<NetEQWrapper>(c);
    if (!engine->Ok()) return -1;
    engine->EnableNack(kEngineNackListSize);
    if (!mAdaptive.load()) engine->SetMinimumDelay(static_cast<int>(mBufferTimeMs.load()));
    if (mMinDelaySet.load()) {
        // The video estimator's value may have come before this engine existed.
        engine->SetMaximumDelay(mMaxPlayoutDelayMs.load());
        engine->SetMinimumDelay(mMinPlayoutDelayMs.load());
    }
    mEngine = std::move(engine);
    mTimestamps.SetRates(sample_rate, mClockRate);
    mAnchorPending = true;
    mInserted.store(0);
    mPlaying = false;
    mFrameCount = 0;
    mLastB = 480 * 1000;
    mLastR = 48000;
    mHaveLastPts = false;
    mBackJumpSinceMs = -1;
    mQuit.store(false);
    if (mThreadEnabled) {
        mThread = osal::thread(&AudioJitterBuffer::ThreadEntry, this);
    }
    return 0;
}

void AudioJitterBuffer::Stop() {
    {
        osal::lock_guard<osal::mutex> g(mWakeLock);
        mQuit.store(true);
        mWake.notify_one();
    }
    if (mThread.joinable()) mThread.join();
    mEngine.reset();
    mDecryptQueue.clear();
}

void AudioJitterBuffer::SetMinimumPlayoutDelay(int ms) {
    mMinPlayoutDelayMs.store(ms);
    mMinDelaySet.store(true);
    if (!mEngine) return;  // applied when the engine is created
    mEngine->SetMaximumDelay(mMaxPlayoutDelayMs.load());
    mEngine->SetMinimumDelay(ms);
}

int AudioJitterBuffer::GetTargetDelayMs() { return mEngine ? mEngine->CurrentDelayMs() : 0; }

bool AudioJitterBuffer::DisableNack() {
    return AudioNackDisabled(mRedSeen.load(), mNackAtStart.load(), mPlayoutStartMs.load(), osal_get_time_ms());
}

void AudioJitterBuffer::RecordLatencyMarker(uint32_t rtp_ts) {
    mLatencyMarkerTs.store(rtp_ts);
    mHaveLatencyMarker.store(true);
}

void AudioJitterBuffer::InsertPacket(std::unique_ptr<StreamFrameOpusRtpPacket> packet, int sample_rate, int channels,
                                     int64_t receive_ms, int clock_rate) {
    onOpusRtpFrame(mUid, packet.release(), sample_rate, channels, receive_ms, clock_rate);
}

void AudioJitterBuffer::onOpusRtpFrame(uint32_t uid, StreamFrameOpusRtpPacket* raw, int sample_rate, int channels,
                                       int64_t arrival_ms, int clock_rate) {
    (void)uid;
    std::unique_ptr<StreamFrameOpusRtpPacket> packet(raw);
    if (!packet || packet->Length() < RTPHeader::kFixedHeaderSize || packet->Length() > kMaxPacketBytes) return;
    if (!packet->mHadParseHeader && packet->ParseHeader() != 0) return;
    if (sample_rate <= 0 || channels < 1 || channels > NetEQWrapper::kMaxChannels) {
        VLOGW("AudioJitterBuffer: %d channels at %d Hz refused\n", channels, sample_rate);
        return;
    }
    const int clock = clock_rate > 0 ? clock_rate : sample_rate;
    if (sample_rate != mSampleRate || channels != mChannels || clock != mClockRate) {
        // Another shape needs another decoder: the engine restarts (the render thread with it), and
        // the presentation timeline carries on where it was.
        if (mEngine) Stop();
        mSampleRate = sample_rate;
        mChannels = channels;
        mClockRate = clock;
    }
    if (!mEngine && Start(sample_rate) != 0) {
        VLOGE("AudioJitterBuffer: no playout engine at %d Hz; packet dropped\n", sample_rate);
        return;
    }
    TrackArrival(*packet, arrival_ms);
    if (packet->mHeader.mPayloadType == kRedPayloadType) {
        InsertRed(packet.get(), arrival_ms, mClockRate);
        return;
    }
    mDecryptQueue.push_back(QueuedPacket{std::move(packet), arrival_ms});
    InsertQueued();
}

void AudioJitterBuffer::TrackArrival(const StreamFrameOpusRtpPacket& packet, int64_t arrival_ms) {
    if (mPrevArrivalMs > 0 && arrival_ms - mPrevArrivalMs > mMaxArrivalGapMs) {
        mMaxArrivalGapMs = arrival_ms - mPrevArrivalMs;
        mTable.Store("max_audio_pkt_arrive_wait", mMaxArrivalGapMs);
    }
    mPrevArrivalMs = arrival_ms;
    const RTPHeader& h = packet.mHeader;
    if (gAudioPacketsSeen.fetch_add(1, std::memory_order_relaxed) % kPacketLogEvery == 0) {
        VLOGI("DDDD: audio ssrc=%u (%x) seq=%u ts=%u @%llu\n", h.mSsrc, h.mSsrc, h.mSequenceNumber, h.mOriginTs,
              static_cast<unsigned long long>(arrival_ms));
    }
    mDebugSeqs.push_back(h.mSequenceNumber);
    if (mDebugSeqs.size() > kDebugSeqLimit) {
        std::string list;
        for (uint16_t s : mDebugSeqs) {
            if (!list.empty()) list += ',';
            list += std::to_string(s);
        }
        VLOGD("ajb sn:[%s]\n", list.c_str());
        mDebugSeqs.clear();
    }
}

void AudioJitterBuffer::InsertQueued() {
    while (!mDecryptQueue.empty()) {
        QueuedPacket& e = mDecryptQueue.front();
        StreamFrameOpusRtpPacket* p = e.packet.get();
        if (p->mHeader.mHaveKeyIndex && mDecryptor) {
            const int header = p->mHeader.HeaderLength();
            int length = p->Length() - header;
            const int ret = mDecryptor->Decrypt(mMsid, p->mHeader.mKeyIndex, p->Data() + header, &length);
            if (ret != 0) {
                if (mDecryptQueue.size() > kMaxDecryptQueue) {
                    char text[32];
                    snprintf(text, sizeof text, "st:0,ret:%d", ret);
                    if (mContext) zeqmcdn::EngineService::PostEngineMessage(mContext, 20058, kWhere, mUid, text);
                    mDecryptQueue.clear();
                }
                return;
            }
            p->SetLength(header + std::max(0, std::min(length, p->Length() - header)));
        }
        int length = p->Length();
        if (StripRtpPadding(p->Data(), &length, p->mHeader) && length > p->mHeader.HeaderLength()) {
            const uint64_t uts = p->mUnwrappedTs > 0 ? static_cast<uint64_t>(p->mUnwrappedTs)
                                                     : (uint64_t{1} << 32) + p->mHeader.mOriginTs;
            if (mAnchorPending) {
                mTimestamps.SetAnchor(uts);
                mAnchorPending = false;
            }
            WriteTimestamp(p->Data(), mTimestamps.ToEngine(uts));
            InsertIntoEngine(p->Data(), length, e.arrivalMs);
        }
        mDecryptQueue.pop_front();
    }
}

void AudioJitterBuffer::InsertRed(StreamFrameOpusRtpPacket* p, int64_t arrival_ms, int clock_rate) {
    int length = p->Length();
    if (length > RTPHeader::kFixedHeaderSize && !StripRtpPadding(p->Data(), &length, p->mHeader)) return;
    const uint64_t uts = p->mUnwrappedTs > 0 ? static_cast<uint64_t>(p->mUnwrappedTs)
                                             : (uint64_t{1} << 32) + p->mHeader.mOriginTs;
    const uint64_t lateness = static_cast<uint64_t>(std::max(clock_rate, 1) / kRedLateDivisor);
    if (!mAdaptive.load() && mHaveRedTs && uts + lateness < mLargestRedTs) {
        printf("AudioJitterBuffer: too late packet %lld vs latest %lld\n", static_cast<long long>(uts),
               static_cast<long long>(mLargestRedTs));
        return;
    }
    if (!mHaveRedTs || uts > mLargestRedTs) mLargestRedTs = uts;
    mHaveRedTs = true;
    const RTPHeader& h = p->mHeader;
    if (h.mHaveExtensionHeader && h.mExtensionHeaderType != kRtpExtProfileOneByte) {
        VLOGW("AudioJitterBuffer: red packet with extension profile %d dropped\n", h.mExtensionHeaderType);
        return;
    }
    AudioRedPacket red;
    if (!red.Parse(p->Data() + h.HeaderLength(), length - h.HeaderLength())) return;
    if (mAnchorPending) {
        mTimestamps.SetAnchor(uts);
        mAnchorPending = false;
    }
    for (int i = 0; i < red.RedundantCount(); ++i) {
        const AudioRedBlock& b = red.Redundant(i);
        if (b.length == 0) continue;
        const int n = AudioRedPacket::WriteRtp(b, static_cast<uint16_t>(h.mSequenceNumber - b.seqOffset),
                                               mTimestamps.ToEngine(uts - b.tsOffset), h.mSsrc, mScratch.data(),
                                               static_cast<int>(mScratch.size()));
        if (n > 0) InsertIntoEngine(mScratch.data(), n, arrival_ms);
    }
    if (red.Primary().length == 0) {
        osal::SysLogAssert("onOpusRtpFrame", __LINE__);
        return;
    }
    const int n = AudioRedPacket::WriteRtp(red.Primary(), h.mSequenceNumber, mTimestamps.ToEngine(uts), h.mSsrc,
                                           mScratch.data(), static_cast<int>(mScratch.size()));
    if (n > 0) InsertIntoEngine(mScratch.data(), n, arrival_ms);
    mRedSeen.store(true);
}

bool AudioJitterBuffer::InsertIntoEngine(uint8_t* rtp, int len, int64_t arrival_ms) {
    const int codec = mCodec.load() | (mProfile.load() << 16);
    if (mEngine->InsertPacket(rtp, len, mSampleRate, mChannels, arrival_ms, codec) != 0) return false;
    // Release: the anchor and engine set up before this insertion are visible to the render thread
    // once it sees the count.
    mInserted.fetch_add(1, std::memory_order_release);
    if (mWaitingForData.load()) {
        osal::lock_guard<osal::mutex> g(mWakeLock);
        mDataArrived = true;
        mWake.notify_one();
    }
    return true;
}

void AudioJitterBuffer::ApplyPlayoutDelays() {
    if (mCustomAccelerate.load()) {
        const CustomAccelerateMultipliers m{mStartMult.load(), mThresholdMult.load(), mThresholdMinMult.load()};
        mEngine->SetCustomModeCorrelationAndThreshold(
            CustomAccelerateThreshold(mEngine->CurrentDelayMs(), mMaxPlayoutDelayMs.load(), m));
    }
    if (!mAdaptive.load()) {
        int packets = 0;
        mEngine->PacketBufferStatistics(&packets, nullptr);
        const PlayoutDelayBounds b = FixedBufferDelayBounds(mBufferTimeMs.load(), packets);
        mEngine->SetMaximumDelay(b.maxMs);
        mEngine->SetMinimumDelay(b.minMs);
    }
}

int64_t AudioJitterBuffer::RenderPass(int64_t now) {
    if (!mEngine) return now + kIdleWaitMs;
    const int64_t inserted = mInserted.load(std::memory_order_acquire);
    if (!mPlaying) {
        if (inserted < 2) {
            mWaitingForData.store(true);
            return now + kIdleWaitMs;
        }
        mPlaying = true;
        mStartMs = now;
        if (mPlayoutStartMs.load() == 0) mPlayoutStartMs.store(now);
    }
    const bool accelerate = mAccelerate.load();
    if (inserted == 0 || (!accelerate && mEngine->CurrentDelayMs() < mMinPlayoutDelayMs.load())) {
        mWaitingForData.store(true);
        return now + (accelerate ? kIdleWaitMs : kDelayCheckMs);
    }
    mWaitingForData.store(false);
    auto due = [&] { return (now - mStartMs) * mLastR >= (mFrameCount + 1) * mLastB; };
    auto nextDue = [&] { return mStartMs + ((mFrameCount + 1) * mLastB + mLastR - 1) / mLastR; };
    if (accelerate && !due()) return nextDue();
    if (due()) ApplyPlayoutDelays();
    int played = 0;
    while (!mQuit.load() && (accelerate ? due() : mEngine->CurrentDelayMs() > mMinPlayoutDelayMs.load())) {
        if (!PlayOneFrame(now)) break;
        if (++played == kMaxFramesPerPass) {
            if (accelerate && due()) {
                VLOGW("AudioJitterBuffer: render pass fell %lld ms behind; pacing restarts\n",
                      static_cast<long long>(now - nextDue()));
                mStartMs = now;
                mFrameCount = 0;
            }
            break;
        }
    }
    return accelerate ? nextDue() : now + kDelayCheckMs;
}

bool AudioJitterBuffer::PlayOneFrame(int64_t now) {
    int packets = 0;
    mEngine->PacketBufferStatistics(&packets, nullptr);
    if (packets == 0) mTable.Count("audio_jb_underrun", 1);
    bool muted = false;
    AudoFrame& f = *mFrame;
    if (!mEngine->GetAudio(&f, &muted)) return false;
    if (muted) osal::SysLogAssert("PlayOneFrame", __LINE__);
    const int64_t B = static_cast<int64_t>(f.samplesPerChannel) * 1000;
    const int64_t R = f.sampleRate > 0 ? f.sampleRate : mTimestamps.SampleRate();
    const uint32_t ts = mTimestamps.ToSource(f.timestamp);

    bool marker = false;
    if (mHaveLatencyMarker.load()) {
        const uint32_t m = mLatencyMarkerTs.load();
        const int64_t span = static_cast<int64_t>(f.samplesPerChannel) * mTimestamps.ClockRate() / R;
        if (static_cast<int64_t>(static_cast<uint32_t>(m - ts)) < span) marker = true;
    }

    int64_t uts, pts, ext;
    if (mAvSync) {
        uts = mAvSync->getUnwrappedAudioTs(ts);
        pts = mAvSync->getAudioPts(ts);
        ext = mAvSync->getAudioExtPts(ts);
    } else {
        uts = static_cast<int64_t>(ts);
        pts = uts * 1000 / std::max(mTimestamps.ClockRate(), 1);
        ext = pts;
    }
    if (marker) {
        VLOGI("LATENCY: neteq sink ts=%u tracedts=%u pts=%lld @%llu\n", ts, mLatencyMarkerTs.load(),
              static_cast<long long>(pts), static_cast<unsigned long long>(now));
        mHaveLatencyMarker.store(false);
    }

    // The frame's time passes whether or not it is delivered.
    ++mFrameCount;
    mLastB = B;
    mLastR = R;
    if (mHaveLastPts && pts < mLastPts) {
        VLOGE("Error: neteq - pts back jumped! pts=%lld last_pts=%lld ts=%u last_ts=%u frm_count=%lld\n",
              static_cast<long long>(pts), static_cast<long long>(mLastPts), ts, mLastTs,
              static_cast<long long>(mFramesPlayed.load()));
        if (mBackJumpSinceMs < 0) mBackJumpSinceMs = now;
        if (now - mBackJumpSinceMs >= kRepublishMs) {
            VLOGE("neteq: seems publisher republished audio track. disable avsync\n");
            zeqmcdn::gAvsyncEnable.store(0);
            mLastPts = pts;
            mLastTs = ts;
            mBackJumpSinceMs = -1;
        }
        return false;
    }
    mBackJumpSinceMs = -1;

    if (!mPcm->CopyFrame(reinterpret_cast<const uint8_t*>(f.samples), f.samplesPerChannel, f.channels,
                         static_cast<int>(R), 16)) {
        return false;
    }
    if (!mHaveTranslation) {
        const int64_t v = mTable.QueryInt("video_jitter_last_translated_video_dts", 0);
        mTranslatedStartMs = std::max(v + 10, pts + mPlayedMs) - mPlayedMs;
        mHaveTranslation = true;
    }
    mPlayedUs += static_cast<int64_t>(f.samplesPerChannel) * 1000000 / R;
    const int64_t offset = mTranslatedStartMs + mPlayedUs / 1000 - pts;
    mTranslateMs.store(offset);
    mTable.Store("audio_jitter_translate", offset);
    StreamFramePcm& out = *mPcm;
    out.mPts = out.mDts = pts + offset;
    out.mExtendedPts = ext;
    out.mDurationNum = static_cast<int32_t>(B);
    out.mDurationDen = static_cast<int32_t>(R);
    out.mUnwrappedTs = uts;
    out.mUid = mUid;
    out.mLatencyMarker = marker ? 1 : 0;
    if (marker) {
        VLOGI("LATENCY: audioqueue process pts0=%lld pts1=%lld\n", static_cast<long long>(pts),
              static_cast<long long>(out.mPts));
    }
    if (mSink) mSink->onPcmFrame(mUid, out);
    // The audio output time has reached what a held video frame waits for: its worker can go on.
    int64_t watched = mWatchPts.load();
    if (mWatcher && pts >= watched && mWatchPts.compare_exchange_strong(watched, INT64_MAX))
        mWatcher->OnAudioPlayedTo(pts);
    mPlayedMs += B / R;
    mHaveLastPts = true;
    mLastPts = pts;
    mLastTs = ts;
    const int64_t played = mFramesPlayed.fetch_add(1) + 1;
    if (played % kDelayReportEveryFrames == 0) mTable.Store("jitterbuffer_length", mEngine->CurrentDelayMs());
    return true;
}

void AudioJitterBuffer::ThreadEntry(void* self) { static_cast<AudioJitterBuffer*>(self)->RenderLoop(); }

void AudioJitterBuffer::RenderLoop() {
    osal::SetCurrentThreadName("AJBThr");
    while (!mQuit.load()) {
        const int64_t now = osal_get_time_ms();
        const int64_t next = RenderPass(now);
        const int wait = static_cast<int>(std::min(std::max<int64_t>(next - now, 1), kIdleWaitMs));
        osal::lock_guard<osal::mutex> g(mWakeLock);
        mWake.wait_for(
            &mWakeLock, wait,
            [](void* arg) -> osal_bool_t {
                auto* b = static_cast<AudioJitterBuffer*>(arg);
                return (!b->mQuit.load() && !b->mDataArrived) ? 1 : 0;
            },
            this);
        mDataArrived = false;
    }
}

}  // namespace NetBit
