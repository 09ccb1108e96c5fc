#include "api/StreamInfo.h"

#include <cstring>

#include "api/UserMediaData.h"
#include "engine/EngineService.h"
#include "neteq/PlayoutRate.h"
#include "osal/LLog.h"

namespace zeqnet {

namespace {

// Frames a silent track's partner must have delivered before the stream is described without it.
constexpr int64_t kSingleTrackMinFrames = 2;

void Post(void* context, unsigned code, uint32_t uid, const char* text) {
    if (context) zeqmcdn::EngineService::PostEngineMessage(context, code, nullptr, uid, text);
}

}  // namespace

int FillStreamInfo(zeqmcdn::UserMediaData* user, void* context, int64_t now, vrio_worker_demux_info* info) {
    std::memset(info, 0, offsetof(vrio_worker_demux_info, sequence_header));
    info->sequence_header_len = 0;
    const zeqmcdn::AudioSubResult audio = user->AudioResult();
    const zeqmcdn::VideoSubResult& video = user->VideoResult();
    user->ArmStartUpReports();
    if (audio.subscribed) {
        info->audio_present = 1;
        info->audio_channels = audio.channels;
        // The rate of the PCM the player reads: the playout engine's for the track's decoder rate.
        info->audio_sample_rate = webrtc_vrio::PlayoutRateHz(audio.sampleRate);
    }
    if (video.subscribed) {
        info->video_present = 1;
        info->video_codec = video.codec;
        VideoShape shape{video.width, video.height, video.profile, video.level};
        if (!DescribeSequenceHeader(video.seqHeader, video.seqHeaderLen, video.codec, &shape) && video.seqHeaderLen) {
            VLOGW("stream info: the sequence header of user %u does not decode; announced values kept\n", user->Uid());
        }
        info->width = shape.width;
        info->height = shape.height;
        info->profile = shape.profile;
        info->level = shape.level;
        if (video.seqHeader && video.seqHeaderLen <= sizeof(info->sequence_header)) {
            std::memcpy(info->sequence_header, video.seqHeader, video.seqHeaderLen);
            info->sequence_header_len = static_cast<int32_t>(video.seqHeaderLen);
        } else if (video.seqHeaderLen > sizeof(info->sequence_header)) {
            VLOGW("stream info: sequence header of %zu bytes does not fit the record; length 0\n", video.seqHeaderLen);
        }
    }
    if (!info->audio_present && !info->video_present) return -11;

    const int64_t firstAudio = user->FirstAudioPacketMs();
    const int64_t firstVideo = user->FirstVideoPacketMs();
    if (user->Config().streamInfoReturnNow) {
        Post(context, 128, user->Uid(), "");
        return 0;
    }
    if (firstAudio && firstVideo) {
        VLOGI("have audio and video\n");
        return 0;
    }
    if (firstAudio && !info->video_present) {
        VLOGI("audio only\n");
        return 0;
    }
    if (firstVideo && !info->audio_present) {
        VLOGI("video only\n");
        return 0;
    }
    if (firstAudio && now - firstAudio > kSingleTrackWaitMs && user->AudioFramesPushed() >= kSingleTrackMinFrames) {
        VLOGI("video not come. treat as audio only @%lld\n", static_cast<long long>(now));
        Post(context, 20015, user->Uid(), "");
        info->video_present = 0;
        user->SetTrackAbsent(false);
        return 0;
    }
    if (firstVideo && now - firstVideo > kSingleTrackWaitMs && user->VideoFramesKept() >= kSingleTrackMinFrames) {
        VLOGI("audio not come. treat as video only @%lld\n", static_cast<long long>(now));
        Post(context, 20014, user->Uid(), "");
        info->audio_present = 0;
        user->SetTrackAbsent(true);
        return 0;
    }
    return -11;
}

}  // namespace zeqnet
