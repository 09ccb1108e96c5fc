#include "receive/VideoJitterBuffer.h"

#include <algorithm>
#include <cstdio>

#include "config/ConfigureCenter.h"
#include "engine/EngineService.h"
#include "engine/EngineServiceContext.h"
#include "osal/DecimalText.h"
#include "osal/LLog.h"
#include "receive/AVSync.h"
#include "receive/UserTable.h"

namespace NetBit {

namespace {

const char* const kKeys[] = {"dyjb", "jbTime", "vjb_max", "jbTimeMin", "vjb_use_force_idr", "ajb_neteq_enable_accelerate",
                             "vjb_drop_gop_count", "vjb_up_percent_frz", "vjb_startup_fullspeed_frm_cnt"};
constexpr const char* kWhere = "VideoJitterBuffer";
constexpr unsigned kMsgFirstVideoFrame = 135;
constexpr unsigned kMsgDecryptFailed = 20058;
constexpr uint32_t kSessionTable = 0;

zeqnet::ConfigureCenter* CenterOf(zeqmcdn::EngineServiceContext* ctx) { return ctx ? ctx->GetConfigureHandle() : nullptr; }

bool ParseInt(const std::string& text, int64_t* out) { return zeqnet::ParseSigned(text.c_str(), out); }

bool HasPayload(const StreamFrameVideoRtpPacket& p) {
    if (p.mFec) return true;  // an FEC block counts for its number
    int end = p.Length();
    if (p.mHeader.mPaddingBitSeen) end -= p.mHeader.mPaddingLength;
    return end > p.mHeader.HeaderLength();
}

}  // namespace

VideoJitterBuffer::VideoJitterBuffer(const std::string& name, zeqmcdn::AVSync* av_sync, zeqmcdn::EngineServiceContext* ctx,
                                     uint32_t uid)
    : zeqnet::ConfigureObserver(name), mName(name), mAvSync(av_sync), mContext(ctx), mUid(uid) {
    if (zeqnet::ConfigureCenter* center = CenterOf(mContext))
        for (const char* key : kKeys) center->Register(this, key);
}

VideoJitterBuffer::~VideoJitterBuffer() {
    if (zeqnet::ConfigureCenter* center = CenterOf(mContext)) center->DeRgister(this);
}

void VideoJitterBuffer::Config(bool adaptive, int64_t buffer_time, const std::string& msid) {
    mAdaptive = adaptive;
    mAdaptiveWanted.store(adaptive);
    // 0 or less means no buffer time was given (-1 is the default outside the C interface).
    mBufferTimeMs.store(buffer_time > 0 ? buffer_time : kDefaultBufferTimeMs);
    mEstimatorMaxMs.store(buffer_time);
    if (!msid.empty()) mMsid = msid;
    CreateEstimator();
}

void VideoJitterBuffer::CreateEstimator() {
    mEstimator.reset();
    if (!mAdaptive) return;
    mEstimator = std::make_unique<VideoJitterEstimator>(mContext, mUid, mEstimatorMaxMs.load());
    mEstimator->SetAvStat(mStats);
}

void VideoJitterBuffer::SetAudioJitterBuffer(zeqmcdn::AudioJitterBufferPort* ajb, int64_t now_ms) {
    mAudio = ajb;
    if (mAdaptive && mEstimator && ajb) mEstimator->SetAudioJitterBuffer(ajb, now_ms);
}

void VideoJitterBuffer::CoupleAudio(zeqmcdn::AudioJitterBufferPort* audio, int64_t now_ms) { SetAudioJitterBuffer(audio, now_ms); }

void VideoJitterBuffer::SetAvStat(zeqmcdn::AVPacketsStatistcs* stats) {
    mStats = stats;
    if (mEstimator) mEstimator->SetAvStat(stats);
}

int VideoJitterBuffer::Parse(std::string key, std::string value) {
    VLOGD("video_jitter_CfgObserver, cfgName:%s , cfgContent:%s  \n", key.c_str(), value.c_str());
    int64_t n = 0;
    const bool ok = ParseInt(value, &n);
    auto invalid = [] { VLOGW("video_jitter_CfgObserver, invalid value \n"); };
    if (key == "dyjb") {
        if (!ok || (n != 0 && n != 1)) return invalid(), -1;
        mAdaptiveWanted.store(n == 1);
        mReconfigure.store(true);
    } else if (key == "jbTime") {
        if (!ok || n < 100 || n > 2000) return invalid(), -1;
        if (!mAdaptiveWanted.load()) mBufferTimeMs.store(n);
    } else if (key == "vjb_max") {
        if (!ok || n < 50 || n > 10000) return invalid(), -1;
        if (mAdaptiveWanted.load()) {
            mBufferTimeMs.store(n);
            mEstimatorMaxMs.store(n);
        }
    } else if (key == "jbTimeMin") {
        if (!ok || n < 0 || n > 20000) {
            VLOGI("video_jitter_CfgObserver, invalid value \n");
            return -1;
        }
        mRequestedMinMs.store(static_cast<int>(n));  // the estimator refuses one above its maximum
    } else if (key == "vjb_use_force_idr") {
        if (!ok || (n != 0 && n != 1)) return invalid(), -1;
        mForceIdr.store(n == 1);
    } else if (key == "ajb_neteq_enable_accelerate") {
        if (!ok || (n != 0 && n != 1)) return invalid(), -1;
        mTranslate.store(n == 1);
    } else if (key == "vjb_drop_gop_count") {
        if (!ok || n < 0) return invalid(), -1;
        mDropGopCount.store(n);
    } else if (key == "vjb_up_percent_frz") {
        if (!ok || n < 1 || n > 2000) {
            VLOGW("vjb_up_percent_frz, invalid value:%d\n", ok ? static_cast<int>(n) : -1);
            return -1;
        }
        mRequestedFreezeUpPct.store(static_cast<int>(n));
    } else if (key == "vjb_startup_fullspeed_frm_cnt") {
        if (!ok || n < 1 || n > 100) {
            VLOGW("vjb_startup_fullspeed_frm_cnt, invalid value:%d\n", ok ? static_cast<int>(n) : -1);
            return -1;
        }
        mReconfigure.store(true);  // resets the start-up count (to 0) on the worker
    } else {
        return -1;
    }
    return 0;
}

void VideoJitterBuffer::ApplyConfiguration(int64_t now_ms) {
    if (mReconfigure.exchange(false)) {
        mStartupCount = 0;
        const bool adaptive = mAdaptiveWanted.load();
        if (adaptive != mAdaptive || (adaptive && !mEstimator)) {
            mAdaptive = adaptive;
            CreateEstimator();
            if (mEstimator && mAudio) mEstimator->SetAudioJitterBuffer(mAudio, now_ms);
        }
    }
    const int min_ms = mRequestedMinMs.exchange(-1);
    if (min_ms >= 0 && mEstimator) mEstimator->SetMinBufferTime(min_ms);
    const int frz = mRequestedFreezeUpPct.exchange(-1);
    if (frz >= 0 && mEstimator) mEstimator->SetDelayUpPercentWhenFreeze(frz);
}

int64_t VideoJitterBuffer::Pts(uint64_t uts) {
    if (mAvSync) return mAvSync->getVideoPtsWithUts(static_cast<int64_t>(uts));
    return static_cast<int64_t>(uts / 90);
}

int64_t VideoJitterBuffer::Dts(const VideoRtpFrame& f) { return Pts(f.UnwrappedTs()) - f.Cts(); }

bool VideoJitterBuffer::IsReleasedTs(uint64_t uts) const {
    for (uint64_t t : mReleased)
        if (t == uts) return true;
    return false;
}

void VideoJitterBuffer::RememberReleased(uint64_t uts) {
    mReleased[mReleasedNext] = uts;
    mReleasedNext = (mReleasedNext + 1) % kReleasedMemory;
}

bool VideoJitterBuffer::IsFiller(uint64_t seq) const {
    for (uint64_t s : mFillers)
        if (s == seq) return true;
    return false;
}

void VideoJitterBuffer::RememberFiller(uint64_t seq) {
    mFillers[mFillerNext] = seq;
    mFillerNext = (mFillerNext + 1) % kFillerMemory;
}

void VideoJitterBuffer::SetMinSeq(VideoRtpFrame& f, uint64_t n) {
    // Payload-less packets (padding) between two frames take numbers without belonging to either.
    while (n != 0 && IsFiller(n + 1)) ++n;
    f.SetMinSeqNumber(n);
}

void VideoJitterBuffer::QueueOneRtpPacket(std::unique_ptr<StreamFrameVideoRtpPacket> packet, int64_t arrival_ms) {
    if (!packet) return;
    mReleaseDueStale = true;
    const uint64_t seq = packet->mUnwraperSeq;
    const uint64_t uts = packet->mUnwraperTs;
    const RTPHeader& h = packet->mHeader;
    const bool have_pts = h.mHaveVideoBaseTs && h.mHaveCts;
    const int64_t pts = static_cast<int64_t>(h.mVideoBaseTs) + h.mCts;
    const bool payload = HasPayload(*packet);
    // Most packets join a frame already waiting (a released frame's timestamp never has one).
    for (size_t i = mFrames.size(); payload && i-- > 0;) {
        VideoRtpFrame& f = *mFrames[i];
        if (f.UnwrappedTs() != uts) continue;
        const bool was_complete = f.DataComplete();
        f.InsertOneRtpPacket(std::move(packet));
        if (have_pts && f.PresentationMs() < 0) f.SetPresentationMs(pts);
        if (!was_complete && f.DataComplete()) f.SetCompleteTimeMs(arrival_ms);
        if (i + 1 < mFrames.size()) SetMinSeq(*mFrames[i + 1], f.MaxDataOrFecSeq());
        return;
    }
    // Packets that can never belong to a frame still to come: no payload (padding), or a frame
    // already released (a late retransmission, an FEC block). Their numbers are gaps no frame misses.
    const bool released = payload && IsReleasedTs(uts);
    if (!payload || released) {
        RememberFiller(seq);
        for (auto& f : mFrames)
            if (f->MinSeq() != 0 && f->MinSeq() + 1 == seq) SetMinSeq(*f, f->MinSeq());
        VLOGD("too late or empty rtpPkt mLastSendSeq %lld unwrapped_seqnr %lld released %d\n",
              static_cast<long long>(mLastOutputSeq), static_cast<long long>(seq), released ? 1 : 0);
        return;
    }
    if (seq <= mLastOutputSeq) {
        VLOGD("too late rtpPkt mLastSendSeq %lld unwrapped_seqnr %lld\n", static_cast<long long>(mLastOutputSeq),
              static_cast<long long>(seq));
        return;
    }
    const int64_t max_delay =
        (mAdaptive && mEstimator) ? mEstimator->GetMaximumBufferDelay() : VideoRtpFrame::kDefaultMaxBufferDelayMs;
    auto frame = std::make_unique<VideoRtpFrame>(uts, arrival_ms, max_delay);
    frame->InsertOneRtpPacket(std::move(packet));
    if (have_pts) frame->SetPresentationMs(pts);
    if (frame->DataComplete()) frame->SetCompleteTimeMs(arrival_ms);
    InsertFrameToList(std::move(frame));
    zeqmcdn::CountUserValue(mContext, mUid, "video_received_frame_count", 1);
}

void VideoJitterBuffer::InsertFrameToList(std::unique_ptr<VideoRtpFrame> frame) {
    const uint64_t key = frame->MaxDataOrFecSeq();
    auto it = mFrames.begin();
    while (it != mFrames.end() && (*it)->MaxDataOrFecSeq() <= key) ++it;
    SetMinSeq(*frame, it == mFrames.begin() ? mLastOutputSeq : (*(it - 1))->MaxDataOrFecSeq());
    it = mFrames.insert(it, std::move(frame));
    if (it + 1 != mFrames.end()) SetMinSeq(**(it + 1), (*it)->MaxDataOrFecSeq());
}

std::unique_ptr<StreamFrameVideo> VideoJitterBuffer::PopFrame(int64_t now_ms, int64_t* audio_cache_ms,
                                                              int64_t* video_cache_ms) {
    int64_t duration = 0, complete = 0;
    auto frame = Process(now_ms, duration, complete);
    if (audio_cache_ms) *audio_cache_ms = duration;
    if (video_cache_ms) *video_cache_ms = complete;
    return frame;
}

int64_t VideoJitterBuffer::NextReleaseMs(int64_t now_ms) {
    if (mReleaseDueStale || !mOutput.empty()) return now_ms;
    if (mFrames.empty()) return INT64_MAX;
    // The estimator's target follows the frames that pass, once per update interval.
    const int64_t update = (mAdaptive && mEstimator) ? mEstimator->NextUpdateMs(now_ms) : INT64_MAX;
    return std::min(mReleaseDueMs, update);
}

std::unique_ptr<StreamFrameVideo> VideoJitterBuffer::Process(int64_t now_ms, int64_t& duration, int64_t& complete_duration) {
    ApplyConfiguration(now_ms);
    if (mAdaptive) {
        if (mEstimator) {
            mEstimator->CheckUpdateTargetDelay(now_ms);
        } else {
            VLOGE("error, mVideoJitterEstimator not initalized\n");
        }
    }
    duration = complete_duration = 0;
    mReleaseDueMs = mAudioWaitMs = INT64_MAX;
    mReleaseDueStale = false;
    // At most one frame joins the output list per call; a frame dropped on release (too late,
    // unconvertible) leaves room to look at the next one.
    const size_t pending = mOutput.size();
    while (mOutput.size() == pending && !mFrames.empty()) {
        const VideoRtpFrame& oldest = *mFrames.front();
        const int64_t sdts = Dts(oldest);
        const int64_t edts = Dts(*mFrames.back());
        duration = edts - sdts;
        if (duration < 0) {
            VLOGW("Invalid vjb:%d, spts:%lld, sdts:%lld, epts:%lld, edts:%lld\n", static_cast<int>(duration),
                  static_cast<long long>(Pts(oldest.UnwrappedTs())), static_cast<long long>(sdts),
                  static_cast<long long>(Pts(mFrames.back()->UnwrappedTs())), static_cast<long long>(edts));
            duration = 0;
        }
        complete_duration = 0;
        if (oldest.DataComplete()) {
            size_t last = 0;
            while (last + 1 < mFrames.size() && mFrames[last + 1]->DataComplete()) ++last;
            const int64_t cdts = Dts(*mFrames[last]);
            complete_duration = cdts - sdts;
            if (complete_duration < 0) {
                VLOGW("Invalid vjb:%d, spts:%lld, sdts:%lld, (complete)epts:%lld, (complete)edts:%lld\n",
                      static_cast<int>(complete_duration), static_cast<long long>(Pts(oldest.UnwrappedTs())),
                      static_cast<long long>(sdts), static_cast<long long>(Pts(mFrames[last]->UnwrappedTs())),
                      static_cast<long long>(cdts));
                complete_duration = 0;
            }
        }
        mDurationMs = duration;
        mCompleteDurationMs = complete_duration;
        if (now_ms - mLastDurationWriteMs >= kDurationWriteMs) {
            mLastDurationWriteMs = now_ms;
            zeqmcdn::StoreUserValue(mContext, mUid, "vjb_length", std::to_string(duration));
        }
        if (!ReleaseOne(now_ms, duration)) break;
    }
    return TakeOutput();
}

bool VideoJitterBuffer::ReleaseOne(int64_t now_ms, int64_t duration) {
    const int64_t audio_ms = ReadAudioOutputTime();
    VideoRtpFrame* oldest = mFrames.front().get();
    const bool incomplete = !oldest->DataComplete() || (mOutputCount > 0 && !oldest->SeqComplete());
    const bool ahead_of_audio =
        audio_ms != 0 && Dts(*oldest) >= audio_ms + kAudioLeadMs && mOutputCount > mStartupCount;
    const bool must_wait = incomplete || ahead_of_audio;
    bool release = true;
    int64_t due = INT64_MAX;  // when the clock alone would release it, if it has to wait
    int64_t audio_wait = INT64_MAX;
    if (must_wait) {
        bool waited = false;
        if (mAdaptive) {
            const int64_t max_wait = mEstimator ? mEstimator->GetMaximumBufferDelay() : VideoRtpFrame::kDefaultMaxBufferDelayMs;
            waited = now_ms - oldest->FirstArrivalMs() >= max_wait;
            due = oldest->FirstArrivalMs() + max_wait;
        } else {
            waited = mBufferTimeMs.load() < mFrames.back()->FirstArrivalMs() - oldest->FirstArrivalMs();
        }
        // A whole frame held only for the audio leaves once the audio has played up to it: the audio
        // buffer says when. Should it not (audio stalled, no render thread), the audio output time
        // would have got there by the clock within one audio frame more than the distance.
        if (!incomplete) {
            audio_wait = Dts(*oldest) - kAudioLeadMs + 1;
            due = std::min(due, now_ms + (audio_wait - audio_ms) + kAudioClockSlackMs);
        }
        if (waited && mForceIdr.load()) {
            for (size_t i = 0; i < mFrames.size(); ++i) {
                VideoRtpFrame& f = *mFrames[i];
                if (!f.IsKey() || !f.DataComplete() || !f.SeqComplete()) continue;
                const int64_t dts = Dts(f);
                if (dts > audio_ms) break;
                VLOGI("video jitter force IDR success, key frame dts:%ld curMediaTime:%ld dts-mediaTime:%ld frameList:%ld \n",
                      static_cast<long>(dts), static_cast<long>(mCurMediaTime.load()),
                      static_cast<long>(dts - mCurMediaTime.load()), static_cast<long>(mFrames.size()));
                for (size_t k = 0; k < i; ++k) RememberReleased(mFrames[k]->UnwrappedTs());
                mFrames.erase(mFrames.begin(), mFrames.begin() + static_cast<std::ptrdiff_t>(i));
                oldest = mFrames.front().get();
                break;
            }
        }
        release = waited;
    } else if (mOutputCount == mStartupCount) {
        VLOGI("VideoJitterBuffer fullspeed output done, frame_cnt=%d\n", static_cast<int>(mOutputCount));
    }
    const int64_t drop_gop = mDropGopCount.load();
    if (drop_gop > 0 && mGopCounter <= drop_gop) {
        const bool key = oldest->IsKey();
        if (key) ++mGopCounter;
        VLOGI("video jitter did drop gop, current outputCount:%ld targetDropGOP:%ld curGOP:%ld isKeyFrame:%d flush:%d  \n",
              static_cast<long>(mOutputCount), static_cast<long>(drop_gop), static_cast<long>(mGopCounter), key ? 1 : 0, 1);
        release = mGopCounter <= drop_gop;
        due = now_ms;  // held back once at a GOP boundary: the next call releases
    }
    if (!release) {
        mReleaseDueMs = due;
        mAudioWaitMs = audio_wait;
        return false;
    }
    const bool complete = oldest->DataComplete() && (mOutputCount == 0 || oldest->SeqComplete());
    if (mEstimator) {
        mEstimator->OnFramePopOut(oldest->CompleteTimeMs(), complete, oldest->UnwrappedTs(), oldest->TotalCapacity(), now_ms);
    }
    PopOneFrame(now_ms, duration);
    ++mOutputCount;
    if (mOutputCount == 1) zeqmcdn::StoreUserValue(mContext, kSessionTable, "start_up_first_vframe_compelet", std::to_string(now_ms));
    return true;
}

void VideoJitterBuffer::PopOneFrame(int64_t now_ms, int64_t duration) {
    std::unique_ptr<VideoRtpFrame> f = std::move(mFrames.front());
    mFrames.pop_front();
    RememberReleased(f->UnwrappedTs());
    const uint64_t uts = f->UnwrappedTs();
    int64_t pts = Pts(uts);
    const int64_t cts = f->Cts();
    if (mOutputCount == 0) VLOGI("VJB: output first h264 uts=%lld pts=%lld\n", static_cast<long long>(uts), static_cast<long long>(pts));
    if (cts != 0 && !mBPictureSeen) {
        mBPictureSeen = true;
        VLOGI("VJB: B picture detected\n");
    }
    if (mOutputCount > 0 && f->MaxDataSeq() <= mLastOutputSeq) {
        VLOGD("drop frame maxseq %lld mLastOutputFrameSeq %lld\n", static_cast<long long>(f->MaxDataSeq()),
              static_cast<long long>(mLastOutputSeq));
        return;
    }
    bool damaged = false;
    std::unique_ptr<StreamFrameVideo> out = f->ConvertFrame(&damaged);
    if (!out) {
        VLOGD("Failed to convert frame\n");
        // A picture lost to a malformed packet leaves the following ones without their reference.
        if (damaged) mNeedKeyFrame.store(true);
        return;
    }
    int64_t dts = pts - cts;
    if (mTranslate.load()) {
        const int64_t t = ReadAudioTranslation();
        if (t != kNoTranslation) mLastTranslation = t;
        const int64_t candidate = dts + mLastTranslation;
        if (candidate > mLastTranslatedDts) {
            pts += mLastTranslation;
            dts = candidate;
        } else {
            VLOGI("VPTS: bad translated pts, trans=%lld originpts=%lld translatedpts=%lld lasttranslated=%lld (often caused "
                  "by audio frame lost)\n",
                  static_cast<long long>(mLastTranslation), static_cast<long long>(pts),
                  static_cast<long long>(candidate), static_cast<long long>(mLastTranslatedDts));
            dts = mLastTranslatedDts + kTranslatedDtsStepMs;
            pts = cts + dts;
        }
        mLastTranslatedDts = dts;
        zeqmcdn::StoreUserValue(mContext, mUid, "video_jitter_last_translated_video_dts", std::to_string(dts));
    }
    out->mPts = pts;
    out->mDts = dts;
    out->mJitterBuffer = static_cast<int32_t>(duration);
    out->mHalfRtt = mRttMs / 2;
    out->mUnwrappedTs = static_cast<int64_t>(uts);
    const bool complete = f->DataComplete() && (mOutputCount == 0 || f->SeqComplete()) && !damaged;
    const bool key = (out->mFlags & StreamFrameVideo::kFlagKey) != 0;
    if (mOutputCount == 0 && !key) {
        VLOGW("First vframe is not key frame! mLastOutputFrameSeq %lld frm max seq %lld end seq %lld key %lld\n",
              static_cast<long long>(mLastOutputSeq), static_cast<long long>(f->MaxDataSeq()),
              static_cast<long long>(f->MaxSeq()), static_cast<long long>(key));
    }
    if (key) {
        ++mKeyFrameCount;
        if (mMinKeyUts == 0 || uts < mMinKeyUts) mMinKeyUts = uts;
        if (uts > mMaxKeyUts) mMaxKeyUts = uts;
        zeqmcdn::CountUserValue(mContext, mUid, "video_keyframe_count", 1);
        zeqmcdn::StoreUserValue(mContext, mUid, "gop",
                                std::to_string(static_cast<int64_t>(mMaxKeyUts - mMinKeyUts) / 90 / mKeyFrameCount));
        if (complete) {
            mNeedKeyFrame.store(false);
            if (!mFirstCompleteKey) {
                mFirstCompleteKey = true;
                const int64_t open = zeqmcdn::QueryUserInt(mContext, kSessionTable, "open_time", 0);
                const int64_t sub = zeqmcdn::QueryUserInt(mContext, mUid, "subscribe_time", 0);
                char text[96];
                snprintf(text, sizeof text, "id:%u,cost1:%lld,cost2:%lld", mUid, static_cast<long long>(open ? now_ms - open : 0),
                         static_cast<long long>(sub ? now_ms - sub : 0));
                if (mContext) zeqmcdn::EngineService::PostEngineMessage(mContext, kMsgFirstVideoFrame, kWhere, mUid, text);
                VLOGI("First video frame: %s\n", text);
            }
        }
    }
    mLastOutputSeq = f->MaxDataSeq();
    int32_t key_index = f->KeyIndex();
    if (!complete) {
        out->mFlags |= StreamFrameVideo::kFlagCorrupted;
        mNeedKeyFrame.store(true);
        VLOGI("PopOneFrame invalid frame pts %lld curMediaTime %lld dts %lld flush %d min %lld max %lld curMax %lld mLastseq "
              "%lld  rtpcount %d key %d Framesize %d \n",
              static_cast<long long>(pts), static_cast<long long>(mCurMediaTime.load()), static_cast<long long>(dts), 0,
              static_cast<long long>(f->MinSeq()), static_cast<long long>(f->MaxSeq()),
              static_cast<long long>(f->MaxDataSeq()), static_cast<long long>(mLastOutputSeq), f->PacketCount(), key ? 1 : 0,
              out->Size());
        key_index = -1;
    }
    mOutput.push_back(DecryptH264Frame{key_index, std::move(out)});
}

std::unique_ptr<StreamFrameVideo> VideoJitterBuffer::TakeOutput() {
    if (mOutput.empty()) return nullptr;
    DecryptH264Frame& e = mOutput.front();
    if (e.keyIndex >= 0) {
        const int len = mDecryptor->Decrypt(mMsid, e.keyIndex, e.frame->Data(), e.frame->Size());
        if (len < 0) {
            if (mOutput.size() > kMaxPendingDecrypt) {
                char text[32];
                snprintf(text, sizeof text, "st:1,ret:%d", len);
                if (mContext) zeqmcdn::EngineService::PostEngineMessage(mContext, kMsgDecryptFailed, kWhere, mUid, text);
                mOutput.clear();
            }
            return nullptr;
        }
        e.frame->Truncate(std::min(len, e.frame->Size()));
        e.keyIndex = -1;  // decrypted once
    }
    std::unique_ptr<StreamFrameVideo> frame = std::move(e.frame);
    mOutput.pop_front();
    return frame;
}

int64_t VideoJitterBuffer::ReadAudioOutputTime() {
    if (mContext == nullptr) return 0;
    return zeqmcdn::QueryUserInt(mContext, mUid, "video_jitter_output", 0);
}

int64_t VideoJitterBuffer::ReadAudioTranslation() {
    if (mContext == nullptr) return kNoTranslation;
    return zeqmcdn::QueryUserInt(mContext, mUid, "audio_jitter_translate", kNoTranslation);
}

void VideoJitterBuffer::DebugPrint() const {
    for (const auto& f : mFrames) {
        VLOGD("vjb frame uts %llu min %llu max %llu packets %d complete %d/%d\n",
              static_cast<unsigned long long>(f->UnwrappedTs()), static_cast<unsigned long long>(f->MinSeq()),
              static_cast<unsigned long long>(f->MaxDataSeq()), f->PacketCount(), f->DataComplete(), f->SeqComplete());
    }
}

}  // namespace NetBit
