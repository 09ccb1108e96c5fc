#include "receive/NetEQWrapper.h"

#include <cstring>

#include "neteq/AudioDecoderFactory.h"
#include "neteq/NetEqDecoder.h"
#include "neteq/PlayoutRate.h"
#include "neteq/SdpAudioFormat.h"
#include "osal/LLog.h"
#include "receive/AudioTimestampMapper.h"
#include "rtp/RTPHeader.h"

namespace NetBit {

namespace {
// Background noise off: a live stream's concealment should fade to silence, not hiss.
constexpr int32_t kBackgroundNoiseOff = 2;
}  // namespace

NetEQWrapper::NetEQWrapper(const Config& config) : mOut(std::make_unique<webrtc::AudioFrame>()) {
    webrtc_vrio::NetEq::Config c;
    // The rate the engine will play the track's decoder at (44.1 kHz AAC at 48 kHz).
    c.sample_rate_hz = webrtc_vrio::PlayoutRateHz(config.sampleRate);
    c.enable_post_decode_vad = false;
    c.max_packets_in_buffer = kMaxPacketsInBuffer;
    c.max_delay_ms = config.maxDelayMs;
    c.background_noise_mode = kBackgroundNoiseOff;
    c.playout_mode = webrtc_vrio::kPlayoutOn;
    c.enable_accelerate = config.enableAccelerate;
    c.enable_custom_accelerate = config.enableCustomAccelerate;
    c.skip_accelerate_check = config.skipAccelerateCheck;
    c.enable_muted_state = false;
    mEngine = webrtc_vrio::NetEq::Create(c, webrtc_vrio::CreateBuiltinAudioDecoderFactory());
    if (!mEngine) VLOGE("NetEQWrapper: the playout engine could not be created (%s)\n", c.ToString().c_str());
}

NetEQWrapper::~NetEQWrapper() = default;

bool NetEQWrapper::RegisterType(uint8_t pt, int codec, int profile, int sample_rate, int channels) {
    if (mRegistered.count(pt)) return true;
    bool ok = false;
    switch (codec) {
        case kAudioCodecG722:
            if (sample_rate != 16000) {
                VLOGW("NetEQWrapper: G.722 at %d Hz refused\n", sample_rate);
                return false;
            }
            ok = mEngine->RegisterPayloadType(channels == 2 ? webrtc_vrio::NetEqDecoder::kDecoderG722_2ch
                                                            : webrtc_vrio::NetEqDecoder::kDecoderG722,
                                              "G722", pt) == 0;
            break;
        case kAudioCodecOpus: {
            const auto id = sample_rate == 16000 ? webrtc_vrio::NetEqDecoder::kDecoderOpus16k
                            : channels == 2      ? webrtc_vrio::NetEqDecoder::kDecoderOpus_2ch
                                                 : webrtc_vrio::NetEqDecoder::kDecoderOpus;
            ok = mEngine->RegisterPayloadType(id, "Opus", pt) == 0;
            break;
        }
        case kAudioCodecAac:
            ok = mEngine->RegisterPayloadType(
                pt, webrtc_vrio::SdpAudioFormat("aac", sample_rate, static_cast<size_t>(channels),
                                                {{"profile", std::to_string(profile)}}));
            break;
        default:
            VLOGW("NetEQWrapper: codec %d refused\n", codec);
            return false;
    }
    // A refused registration of a type the engine already holds keeps the first one in force.
    if (ok || mEngine->GetDecoder(pt)) mRegistered.insert(pt);
    return mRegistered.count(pt) != 0;
}

int NetEQWrapper::InsertPacket(const uint8_t* rtp, int len, int sample_rate, int channels, int64_t arrival_ms,
                               int codec_and_profile) {
    if (!mEngine || !rtp) return -1;
    if (channels < 1 || channels > kMaxChannels || sample_rate <= 0) {
        VLOGW("NetEQWrapper: %d channels at %d Hz refused\n", channels, sample_rate);
        return -1;
    }
    RTPHeader parsed;
    if (parsed.ParseHeader(rtp, len) != 0) return -1;
    const int codec = codec_and_profile & 0xFFFF;
    const int profile = (codec_and_profile >> 16) & 0xFFFF;
    if (!RegisterType(parsed.mPayloadType, codec, profile, sample_rate, channels)) return -1;
    webrtc::RTPHeader header;
    header.markerBit = parsed.mMarkerBit != 0;
    header.payloadType = parsed.mPayloadType;
    header.sequenceNumber = parsed.mSequenceNumber;
    header.timestamp = parsed.mOriginTs;
    header.ssrc = parsed.mSsrc;
    const int payload_len = len - parsed.HeaderLength();
    rtc::ArrayView<const uint8_t> payload(rtp + parsed.HeaderLength(), static_cast<size_t>(payload_len));
    if (payload_len == 0 && parsed.mPaddingBitSeen && parsed.mPaddingLength > 0) {
        // A padding-only packet stands for that many bytes of silence the decoder should see.
        mZeros.assign(parsed.mPaddingLength, 0);
        payload = rtc::ArrayView<const uint8_t>(mZeros.data(), mZeros.size());
    }
    const uint32_t receive_ts = AudioTimestampMapper::ReceiveTimestamp(arrival_ms, sample_rate);
    return mEngine->InsertPacket(header, payload, receive_ts) == 0 ? 0 : -1;
}

bool NetEQWrapper::GetAudio(AudoFrame* frame, bool* muted) {
    if (!mEngine || !frame) return false;
    bool m = false;
    if (mEngine->GetAudio(mOut.get(), &m) != 0) return false;
    const size_t total = mOut->samples_per_channel_ * mOut->num_channels_;
    if (mOut->num_channels_ < 1 || mOut->num_channels_ > kMaxChannels || total > AudoFrame::kMaxSamples) {
        VLOGE("NetEQWrapper: output of %zu x %zu samples refused\n", mOut->samples_per_channel_, mOut->num_channels_);
        return false;
    }
    if (m || mOut->muted_) {
        std::memset(frame->samples, 0, total * sizeof(int16_t));
    } else {
        std::memcpy(frame->samples, mOut->data(), total * sizeof(int16_t));
    }
    frame->samplesPerChannel = static_cast<int>(mOut->samples_per_channel_);
    frame->channels = static_cast<int>(mOut->num_channels_);
    frame->sampleRate = mOut->sample_rate_hz_;
    frame->bytes = static_cast<int>(total * sizeof(int16_t));
    frame->timestamp = mOut->timestamp_;
    if (muted) *muted = m;
    return true;
}

void NetEQWrapper::EnableNack(int max_list) {
    if (mEngine && max_list >= 1 && max_list <= 500) mEngine->EnableNack(static_cast<size_t>(max_list));
}
void NetEQWrapper::DisableNack() {
    if (mEngine) mEngine->DisableNack();
}
std::vector<uint16_t> NetEQWrapper::GetNackList(int64_t rtt_ms) {
    return mEngine ? mEngine->GetNackList(rtt_ms) : std::vector<uint16_t>();
}
bool NetEQWrapper::SetMinimumDelay(int ms) { return mEngine && mEngine->SetMinimumDelay(ms); }
bool NetEQWrapper::SetMaximumDelay(int ms) { return mEngine && mEngine->SetMaximumDelay(ms); }
void NetEQWrapper::SetCustomModeCorrelationAndThreshold(int q14) {
    if (mEngine) mEngine->SetCustomModeCorrelationAndThreshold(q14);
}
void NetEQWrapper::FlushBuffers() {
    if (mEngine) mEngine->FlushBuffers();
}
int NetEQWrapper::CurrentDelayMs() const { return mEngine ? mEngine->CurrentDelayMs() : 0; }
void NetEQWrapper::PacketBufferStatistics(int* packets, int* max_packets) const {
    int p = 0, m = 0;
    if (mEngine) mEngine->PacketBufferStatistics(&p, &m);
    if (packets) *packets = p;
    if (max_packets) *max_packets = m;
}

void NetEQWrapper::RegisterAacDecoder(webrtc_vrio::ExternalDecoderCreateFunc create,
                                      webrtc_vrio::ExternalDecoderDecodeFunc decode,
                                      webrtc_vrio::ExternalDecoderDestroyFunc destroy) {
    webrtc_vrio::SetAacDecoderFuncs(create, decode, destroy);
}

void NetEQWrapper::RegisterG722Decoder(webrtc_vrio::ExternalDecoderCreateFunc create,
                                       webrtc_vrio::ExternalDecoderDecodeFunc decode,
                                       webrtc_vrio::ExternalDecoderDestroyFunc destroy) {
    webrtc_vrio::SetG722DecoderFuncs(create, decode, destroy);
}

}  // namespace NetBit
