#include "api/FrameExchange.h"

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "api/AnnexBNormalizer.h"
#include "engine/CdnSettings.h"
#include "media/StreamFrameAudioGeneric.h"
#include "media/StreamFramePcm.h"
#include "media/StreamFrameVideo.h"
#include "osal/LLog.h"
#include "store/DatabaseManager.h"
#include "store/db_helpers.h"
#include "vrio/osal.h"

namespace zeqnet {

namespace {

void StoreTimes(NetBit::DatabaseManager* db, uint32_t uid, const char* ptsKey, const char* extKey,
                const NetBit::StreamFrameBase& frame) {
    NetBit::DbTableLock table(db, uid, true);
    if (!table) return;
    db_update(db, table.get(), ptsKey, std::to_string(frame.mPts));
    db_update(db, table.get(), extKey, std::to_string(frame.mExtendedPts));
}

}  // namespace

vrio_frame* ToPlayerFrame(const NetBit::StreamFrameBase& frame, NetBit::DatabaseManager* db) {
    const auto uid = static_cast<uint32_t>(frame.mUid);
    const int format = frame.GetFormat();
    if (format == NetBit::kStreamFormatPcm) {
        const auto& pcm = static_cast<const NetBit::StreamFramePcm&>(frame);
        vrio_frame* out = alloc_frame(pcm.Data(), pcm.DataBytes(), 1, static_cast<int>(uid));
        if (!out) return nullptr;
        out->pts = out->dts = pcm.mPts;
        out->duration = pcm.mDurationDen != 0 ? static_cast<uint32_t>(pcm.mDurationNum / pcm.mDurationDen) : 0;
        out->ext_pts = pcm.mExtendedPts;
        VLOGD("[zeq_net_api] StreamAudioFrame extPTS: %lld, PTS: %lld | vrio_frame extPTS: %lu, PTS: %lu\n",
              static_cast<long long>(pcm.mExtendedPts), static_cast<long long>(pcm.mPts),
              static_cast<unsigned long>(out->ext_pts), static_cast<unsigned long>(out->pts));
        StoreTimes(db, uid, "audio_pts", "audio_ext_pts", frame);
        return out;
    }
    if (format == NetBit::kStreamFormatH264 || format == NetBit::kStreamFormatHEVC) {
        const auto& video = static_cast<const NetBit::StreamFrameVideo&>(frame);
        vrio_frame* out = alloc_frame(video.Data(), video.Size(), 0, static_cast<int>(uid));
        if (!out) return nullptr;
        out->pts = video.mPts;
        out->dts = video.mDts;
        out->ext_pts = video.mExtendedPts;
        out->flags = static_cast<uint32_t>(video.mFlags);
        VLOGD("[zeq_net_api] StreamVideoFrame extPTS: %lld, PTS: %lld | vrio_frame extPTS: %llu, PTS: %llu\n",
              static_cast<long long>(video.mExtendedPts), static_cast<long long>(video.mPts),
              static_cast<unsigned long long>(out->ext_pts), static_cast<unsigned long long>(out->pts));
        StoreTimes(db, uid, "video_pts", "video_ext_pts", frame);
        return out;
    }
    VLOGE("Unknown frame type %d\n", format);
    return nullptr;
}

int FromPlayerFrame(const vrio_frame& in, const zeqmcdn::LocalParticipantConfig& publish, AnnexBNormalizer* normalizer,
                    NetBit::StreamFrameBase** out) {
    if (!in.release || (!in.data && in.size > 0) || in.size > static_cast<uint32_t>(INT_MAX)) {
        VLOGE("write: frame record refused (release %s, data %s, size %u)\n", in.release ? "set" : "NULL",
              in.data ? "set" : "NULL", in.size);
        return -22;
    }
    const int size = static_cast<int>(in.size);
    if (in.type != 0) {
        std::unique_ptr<NetBit::StreamFrameAudioGeneric> audio;
        if (publish.audioCodec == 2) audio = std::make_unique<NetBit::StreamFrameOpus>();
        else if (publish.audioCodec == 1) audio = std::make_unique<NetBit::StreamFrameAac>();
        else audio = std::make_unique<NetBit::StreamFrameG722>();
        if (size > 0 && !audio->CopyFrame(in.data, size)) return -1;
        audio->mPts = in.pts;
        audio->mDts = in.dts;
        audio->mUid = in.uid;
        audio->mDurationNum = static_cast<int32_t>(in.duration);
        audio->mDurationDen = 1;
        *out = audio.release();
        return 0;
    }
    std::unique_ptr<NetBit::StreamFrameVideo> video;
    if (publish.videoCodec == 2) video = std::make_unique<NetBit::StreamFrameHEVC>();
    else if (publish.videoCodec == 1) video = std::make_unique<NetBit::StreamFrameH264>();
    else {
        VLOGE("Unknown videocodec type %d\n", publish.videoCodec);
        return -1;
    }
    if (size <= static_cast<int>(AnnexBNormalizer::kMinFrameBytes)) {
        VLOGE("write: video frame of %d bytes refused\n", size);
        return -1;
    }
    // Converted on the library's own copy: the player's buffer is never written.
    if (!video->SetBits(in.data, size, false)) return -1;
    const AnnexBNormalizer::Result r = normalizer->Normalize(video->Data(), static_cast<size_t>(video->Size()),
                                                             publish.videoCodec == 2);
    if (r != AnnexBNormalizer::kOk) return r;
    video->mFlags = static_cast<int32_t>(in.flags);
    video->mPts = in.pts;
    video->mDts = in.dts;
    video->mUid = in.uid;
    video->mDurationNum = static_cast<int32_t>(in.duration);
    video->mDurationDen = 1;
    std::memcpy(video->mExtra, in.extra, sizeof(video->mExtra));
    video->mQueueTime = osal_get_time_ms();
    *out = video.release();
    return 0;
}

}  // namespace zeqnet
