/*
 * Copies the edge's answers into the listener's result messages. Result codes and texts are taken
 * field by field. For Publish, Subscribe and SubscribeUpdate, the tracks of the answer's mini SDP
 * are taken in order until the message's fixed arrays are full, and each kept track is logged. The
 * file-local templates serve every message type with the same layout: TakeTrack copies the fields
 * every track has, ApplyCodecConfig reads the audio codec block, and FillReceiveTracks serves both
 * receive answers, which differ only in their log prefix. Only the receive path then lets an AAC
 * configuration override the codec block's rate and channels.
 */
#include "mcdn/AnswerConverter.h"

#include "aac/AacConfig.h"
#include "osal/LLog.h"

namespace zeqmcdn {
namespace {

// Goes through c_str, so the String holds the buffer's bytes only up to the first zero byte.
String Text(const dive::DiveBuffer& b) { return String(b.ToString().c_str()); }

// What the codec block of an audio track says; the description keeps its zeros without one.
template <typename Desc>
void ApplyCodecConfig(const dive::RtcpAppMediaParamAudio& a, Desc* d) {
    dive::RtcpAppAudioCodecConfig codec;
    if (codec.Decode(a.codecConfig)) {
        d->codec = codec.codecId;
        // The codec block's rate is narrowed to the description's signed 32-bit field.
        d->sampleRate = static_cast<int32_t>(codec.sampleRate);
        d->channels = codec.channels;
    }
}

// Used for audio and video, receive and publish descriptions alike; any type with these four
// members fits.
template <typename Desc, typename Track>
void TakeTrack(const Track& t, Desc* d) {
    d->enabled = t.enabled;
    d->msid = Text(t.msid);
    d->ssrc = t.ssrc;
    d->payloadType = t.payloadType;
}

// The tracks of a Subscribe or SubscribeUpdate answer.
template <typename Msg>
void FillReceiveTracks(const dive::RtcpAppMiniSDP& sdp, Msg* out, bool update) {
    for (const auto& a : sdp.audios) {
        // The count is checked before a slot is taken, so tracks beyond kMaxAudio are neither
        // converted nor logged; with three audio tracks and a limit of 2, the third is skipped.
        if (out->mAudioCount >= Msg::kMaxAudio) break;
        // Post-increment: the slot at the old count is filled, and the count already includes it.
        AudioDesc& d = out->mAudio[out->mAudioCount++];
        TakeTrack(a, &d);
        ApplyCodecConfig(a, &d);
        // The variant is rewritten before the AAC step below, so its configuration is also parsed;
        // a parse that succeeds replaces profile 4, while a missing or short configuration keeps
        // it (variant 6 with no configuration ends as codec 1, profile 4).
        if (d.codec == dive::kAudioCodecAacVariant) {
            d.codec = dive::kAudioCodecAac;
            d.aacProfile = 4;
        }
        // Runs after the codec block, so a parsed configuration wins: an LC track whose block says
        // 8000 Hz mono reports 48000 Hz stereo from its configuration.
        if (d.codec == dive::kAudioCodecAac) AnswerConverter::ApplyAacConfig(a.aacConfig, &d);
        // The flag only picks the log prefix; the conversion is the same for both answers.
        if (update) {
            VLOGI("SubUpdateAudio => Enable %s PT %d msid %s ssrc %u codec %d sample rate %d channels %d\n",
                  d.enabled ? "true" : "false", d.payloadType, d.msid.c_str(), d.ssrc, d.codec, d.sampleRate,
                  d.channels);
        } else {
            VLOGI("SubscribeAudio => Enable %s PT %d msid %s ssrc %u codec %d sample rate %d channels %d\n",
                  d.enabled ? "true" : "false", d.payloadType, d.msid.c_str(), d.ssrc, d.codec, d.sampleRate,
                  d.channels);
        }
    }
    for (const auto& v : sdp.videos) {
        if (out->mVideoCount >= Msg::kMaxVideo) break;
        VideoDesc& d = out->mVideo[out->mVideoCount++];
        TakeTrack(v, &d);
        // Video has no codec block; the codec id is taken straight from the track.
        d.codec = v.codecId;
        // An H.264 track carries no vps, so its description's vps stays empty.
        d.sps.Set(v.sps.Data(), v.sps.Length());
        d.pps.Set(v.pps.Data(), v.pps.Length());
        d.vps.Set(v.vps.Data(), v.vps.Length());
        if (update) {
            VLOGI("SubUpdateVideo => Enable %s PT %d msid %s ssrc %u\n", d.enabled ? "true" : "false",
                  d.payloadType, d.msid.c_str(), d.ssrc);
        } else {
            VLOGI("SubscribeVideo => Enable %s PT %d msid %s ssrc %u\n", d.enabled ? "true" : "false",
                  d.payloadType, d.msid.c_str(), d.ssrc);
        }
    }
}

}  // namespace

// A configuration shorter than 2 bytes returns without a log line; only a refused parse is logged,
// with the parser's refusal text and the byte count. Either way, rate and channels stay as the
// codec block set them, and the profile stays as it was.
void AnswerConverter::ApplyAacConfig(const dive::DiveBuffer& asc, AudioDesc* d) {
    if (asc.Length() < 2) return;
    AacConfig config;
    if (!config.Parse(asc.Data(), asc.Length())) {
        VLOGW("AAC config of msid %s refused (%s, %d bytes)\n", d->msid.c_str(), config.Refusal(),
              static_cast<int>(asc.Length()));
        return;
    }
    d->aacProfile = config.Profile();
    d->sampleRate = config.SampleRate();
    d->channels = config.Channels();
}

// Only the result fields are written; the invoke id the caller put in `out` is left alone.
void AnswerConverter::Convert(const dive::RtcpAppRspConnect& rsp, MsgConnResult* out) {
    out->mResult = rsp.resultCode;
    out->mReason = Text(rsp.reason);
    out->mTraceId = Text(rsp.traceId);
    out->mCookie = Text(rsp.sessionParams.cookie);
    out->mServerText4 = Text(rsp.sessionParams.serverText4);
    out->mServerValue5 = rsp.sessionParams.serverValue5;
    out->mServerText6 = Text(rsp.sessionParams.serverText6);
}

// Publish audio is not passed through ApplyAacConfig, so an AAC track keeps its codec block's rate
// and channels.
void AnswerConverter::Convert(const dive::RtcpAppRspPublish& rsp, MsgPubResult* out) {
    out->mResult = rsp.resultCode;
    out->mReason = Text(rsp.reason);
    out->mTraceId = Text(rsp.traceId);
    // The play configuration of a publish answer comes from serverText14.
    out->mPlayConfig = Text(rsp.serverText14);
    for (const auto& a : rsp.miniSdp.audios) {
        if (out->mAudioCount >= MsgPubResult::kMaxAudio) break;
        PubAudioDesc& d = out->mAudio[out->mAudioCount++];
        TakeTrack(a, &d);
        ApplyCodecConfig(a, &d);
        dive::RtcpAppRedConfig red;
        int redPt = 0;
        // redSupported is only written when the RED block decodes, and is true only for a nonzero
        // payload type; redPt exists just for the log line.
        if (red.Decode(a.redConfig)) {
            d.redSupported = red.payloadType != 0;
            redPt = red.payloadType;
        }
        VLOGI("PublishAudio => Enable %s PT %d msid %s ssrc %u codec %d sample rate %d channels %d redsupport %s "
              "redpt %d\n",
              d.enabled ? "true" : "false", d.payloadType, d.msid.c_str(), d.ssrc, d.codec, d.sampleRate, d.channels,
              d.redSupported ? "true" : "false", redPt);
    }
    for (const auto& v : rsp.miniSdp.videos) {
        if (out->mVideoCount >= MsgPubResult::kMaxVideo) break;
        PubVideoDesc& d = out->mVideo[out->mVideoCount++];
        TakeTrack(v, &d);
        d.codec = v.codecId;
        d.sps.Set(v.sps.Data(), v.sps.Length());
        d.pps.Set(v.pps.Data(), v.pps.Length());
        // Parameter sets are logged by size rather than content.
        VLOGI("PublishVideo => Enable %s PT %d msid %s ssrc %u codec %d sps size %d pps size %d\n",
              d.enabled ? "true" : "false", d.payloadType, d.msid.c_str(), d.ssrc, d.codec,
              static_cast<int>(d.sps.length), static_cast<int>(d.pps.length));
    }
}

void AnswerConverter::Convert(const dive::RtcpAppRspSubscribe& rsp, MsgSubResult* out) {
    out->mResult = rsp.resultCode;
    out->mReason = Text(rsp.reason);
    out->mTraceId = Text(rsp.traceId);
    out->mPlayConfig = Text(rsp.playConfig);
    // The node info comes from serverText51.
    out->mNodeInfo = Text(rsp.serverText51);
    FillReceiveTracks(rsp.miniSdp, out, false);
}

void AnswerConverter::Convert(const dive::RtcpAppRspUpdate& rsp, const std::string& url, MsgSubUpdateResult* out) {
    out->mResult = rsp.resultCode;
    out->mReason = Text(rsp.reason);
    out->mStreamUrl = url.c_str();
    // The msid part of each command: the command byte in front (0 for an add) would end the text
    // before it starts.
    for (const auto& m : rsp.msidCmds) {
        // The limit is checked first, and a command whose msid cannot be taken uses no slot, so
        // later commands move up to fill it.
        if (out->mMsidCount >= MsgSubUpdateResult::kMaxMsids) break;
        dive::DiveBuffer msid;
        if (m.GetCmdMsid(&msid)) out->mMsids[out->mMsidCount++] = Text(msid);
    }
    FillReceiveTracks(rsp.miniSdp, out, true);
}

void AnswerConverter::Convert(const dive::RtcpAppRspResult* rsp, MsgStopResult* out) {
    // A null answer gives result 0, overwriting any earlier value.
    out->mResult = rsp ? rsp->resultCode : 0;
}

void AnswerConverter::Convert(const dive::RtcpAppRspResult* rsp, MsgDisconnResult* out) {
    out->mResult = rsp ? rsp->resultCode : 0;
}

}  // namespace zeqmcdn
