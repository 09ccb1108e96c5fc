/*
 * Decodes Opus with libopus. ParsePayload turns each packet into OpusFrame objects: a primary one
 * and, when the packet carries SILK in-band FEC, a redundant one placed one FEC frame earlier.
 * Frames decode through the base Decode or DecodeRedundant, which reach DecodeInternal or
 * DecodeRedundantInternal here. Each successful decode records its per-channel length in
 * mLastFrameSamples for DecodePlc, and each libopus failure is kept in mLastError for ErrorCode.
 */
#include "neteq/AudioDecoderOpusImpl.h"

#include <opus/opus.h>

#include <algorithm>

namespace webrtc_vrio {
namespace {

class OpusFrame : public AudioDecoder::EncodedAudioFrame {
public:
    OpusFrame(AudioDecoderOpusImpl* decoder, std::vector<uint8_t> payload, bool is_primary)
        : mDecoder(decoder), mPayload(std::move(payload)), mIsPrimary(is_primary) {}

    size_t Duration() const override {
        // A redundant frame reports the FEC duration and a primary one the whole packet's
        // duration; both give 0 when unknown.
        const int ret = mIsPrimary ? mDecoder->PacketDuration(mPayload.data(), mPayload.size())
                                   : mDecoder->PacketDurationRedundant(mPayload.data(), mPayload.size());
        return ret < 0 ? 0 : static_cast<size_t>(ret);
    }

    bool IsDtxPacket() const override { return AudioDecoderOpusImpl::IsDtxPayload(mPayload.size()); }

    std::optional<AudioDecoder::DecodeResult> Decode(int16_t* decoded, size_t capacity) const override {
        AudioDecoder::SpeechType speech_type = AudioDecoder::kSpeech;
        const size_t max_bytes = capacity * sizeof(int16_t);
        // The primary frame runs the normal decode and the redundant one the FEC decode, over the
        // same packet bytes, each frame holding its own copy.
        const int ret = mIsPrimary ? mDecoder->Decode(mPayload.data(), mPayload.size(), mDecoder->SampleRateHz(),
                                                      max_bytes, decoded, &speech_type)
                                   : mDecoder->DecodeRedundant(mPayload.data(), mPayload.size(),
                                                               mDecoder->SampleRateHz(), max_bytes, decoded,
                                                               &speech_type);
        if (ret < 0) return std::nullopt;
        return AudioDecoder::DecodeResult{static_cast<size_t>(ret), speech_type};
    }

private:
    AudioDecoderOpusImpl* mDecoder;
    std::vector<uint8_t> mPayload;
    bool mIsPrimary;
};

}  // namespace

std::unique_ptr<AudioDecoderOpusImpl> AudioDecoderOpusImpl::Create(size_t num_channels, int sample_rate_hz) {
    if ((sample_rate_hz != 48000 && sample_rate_hz != 16000) || (num_channels != 1 && num_channels != 2))
        return nullptr;
    int error = OPUS_OK;
    OpusDecoder* dec = opus_decoder_create(sample_rate_hz, static_cast<int>(num_channels), &error);
    // Either a null decoder or an error code counts as failure; a decoder returned along with an
    // error is still released.
    if (!dec || error != OPUS_OK) {
        if (dec) opus_decoder_destroy(dec);
        return nullptr;
    }
    return std::unique_ptr<AudioDecoderOpusImpl>(new AudioDecoderOpusImpl(dec, num_channels, sample_rate_hz));
}

AudioDecoderOpusImpl::AudioDecoderOpusImpl(OpusDecoder* decoder, size_t num_channels, int sample_rate_hz)
    : mDecoder(decoder),
      mChannels(num_channels),
      mSampleRateHz(sample_rate_hz),
      mLastFrameSamples(sample_rate_hz / 50) {}  // 20 ms until a frame was decoded

AudioDecoderOpusImpl::~AudioDecoderOpusImpl() { opus_decoder_destroy(mDecoder); }

std::vector<AudioDecoder::ParseResult> AudioDecoderOpusImpl::ParsePayload(std::vector<uint8_t>&& payload,
                                                                          uint32_t timestamp) {
    std::vector<ParseResult> results;
    if (PacketHasFec(payload.data(), payload.size())) {
        // The redundancy repeats the previous frame: it plays one FEC frame before this packet.
        const int duration = PacketDurationRedundant(payload.data(), payload.size());
        if (duration > 0) {
            // Priority 1 marks the redundancy. A 20 ms FEC frame at 48000 Hz in a packet stamped
            // 50000 gives 49040, and the subtraction wraps like RTP timestamps. The payload is
            // copied here, before the primary frame below moves it away.
            results.emplace_back(timestamp - static_cast<uint32_t>(duration), 1,
                                 std::make_unique<OpusFrame>(this, payload, false));
        }
    }
    results.emplace_back(timestamp, 0, std::make_unique<OpusFrame>(this, std::move(payload), true));
    return results;
}

int AudioDecoderOpusImpl::DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                                         int16_t* decoded, size_t capacity, SpeechType* speech_type) {
    if (sample_rate_hz != mSampleRateHz || !decoded) return -1;
    // libopus counts capacity per channel: 5760 samples of stereo capacity allow 2880 per channel,
    // and the cap keeps the request at 120 ms.
    const int frame_capacity = static_cast<int>(std::min<size_t>(capacity / mChannels, kMaxFrameSamples));
    const int ret = opus_decode(mDecoder, encoded, static_cast<opus_int32>(encoded_len), decoded, frame_capacity, 0);
    if (ret < 0) {
        mLastError = ret;
        return -1;
    }
    mLastFrameSamples = ret;
    *speech_type = IsDtxPayload(encoded_len) ? kComfortNoise : kSpeech;
    // opus_decode returns samples per channel, so the total is scaled by the channel count: 960
    // stereo samples report 1920.
    return ret * static_cast<int>(mChannels);
}

int AudioDecoderOpusImpl::DecodeRedundantInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                                                  int16_t* decoded, size_t capacity, SpeechType* speech_type) {
    // A packet without FEC decodes normally, so asking for redundancy from such a packet still
    // yields audio.
    if (!PacketHasFec(encoded, encoded_len))
        return DecodeInternal(encoded, encoded_len, sample_rate_hz, decoded, capacity, speech_type);
    if (sample_rate_hz != mSampleRateHz || !decoded) return -1;
    const int fec_samples = PacketDurationRedundant(encoded, encoded_len);
    const int frame_capacity = static_cast<int>(capacity / mChannels);
    // The frame size handed to libopus is exactly the redundancy's duration, because with the FEC
    // flag set libopus produces that many samples; a buffer too small for it fails here instead.
    if (fec_samples <= 0 || fec_samples > frame_capacity) return -1;
    const int ret = opus_decode(mDecoder, encoded, static_cast<opus_int32>(encoded_len), decoded, fec_samples, 1);
    if (ret < 0) {
        mLastError = ret;
        return -1;
    }
    mLastFrameSamples = ret;
    *speech_type = kSpeech;
    return ret * static_cast<int>(mChannels);
}

size_t AudioDecoderOpusImpl::DecodePlc(size_t num_frames, int16_t* decoded, size_t capacity) {
    if (num_frames == 0 || !decoded) return 0;
    // One whole frame of the last length, or nothing: libopus conceals only whole frames.
    const int samples = std::min(mLastFrameSamples, kMaxFrameSamples);
    // Concealment needs room for the whole last frame per channel: stereo frames of 1920 samples
    // need a capacity of 3840.
    if (samples <= 0 || static_cast<size_t>(samples) > capacity / mChannels) return 0;
    // A null payload asks libopus to conceal. Any nonzero num_frames produces a single frame per
    // call.
    const int ret = opus_decode(mDecoder, nullptr, 0, decoded, samples, 0);
    if (ret < 0) {
        mLastError = ret;
        return 0;
    }
    return static_cast<size_t>(ret) * mChannels;
}

// mLastFrameSamples survives the reset, so concealment after a reset keeps the last frame length.
void AudioDecoderOpusImpl::Reset() { opus_decoder_ctl(mDecoder, OPUS_RESET_STATE); }

int AudioDecoderOpusImpl::PacketDuration(const uint8_t* encoded, size_t encoded_len) const {
    if (!encoded || encoded_len == 0) return -1;
    const int frames = opus_packet_get_nb_frames(encoded, static_cast<opus_int32>(encoded_len));
    if (frames < 0) return -1;
    // The duration is the frame count times the samples per frame at the decoder's rate. The
    // limits are the same at 16000 Hz, so a single 2.5 ms frame there (40 samples) counts as
    // unknown.
    const int samples = frames * opus_packet_get_samples_per_frame(encoded, mSampleRateHz);
    if (samples < kMinFrameSamples || samples > kMaxFrameSamples) return -1;
    return samples;
}

int AudioDecoderOpusImpl::PacketDurationRedundant(const uint8_t* encoded, size_t encoded_len) const {
    if (!PacketHasFec(encoded, encoded_len)) return PacketDuration(encoded, encoded_len);
    // The redundancy covers one frame of the packet's frame size, at the decoder's own rate: the
    // stream clock equals the decoder rate for every Opus format this engine takes.
    return opus_packet_get_samples_per_frame(encoded, mSampleRateHz);
}

bool AudioDecoderOpusImpl::PacketHasFec(const uint8_t* encoded, size_t encoded_len) const {
    if (!encoded || encoded_len < 2) return false;
    // The top five bits of the TOC byte select the configuration. Values below 12 are SILK-only,
    // and 12 to 15 are hybrid, whose SILK part counts as one frame here.
    const int config = encoded[0] >> 3;
    if (config >= 16) return false;  // CELT-only modes carry no SILK redundancy
    // SILK frames per Opus frame: 10 and 20 ms frames hold one, 40 ms two, 60 ms three.
    int silk_frames = 1;
    if (config < 12) {
        const int ms_index = config & 3;  // 10, 20, 40, 60 ms
        silk_frames = ms_index == 2 ? 2 : ms_index == 3 ? 3 : 1;
    }
    const unsigned char* frames[48];
    opus_int16 sizes[48];
    const int n = opus_packet_parse(encoded, static_cast<opus_int32>(encoded_len), nullptr, frames, sizes, nullptr);
    // Zero frames or an empty first frame leave no flags to read. With one SILK frame the
    // redundancy flag is bit 6 of the first byte, behind one voice-activity bit; with three (60
    // ms) it is bit 4.
    if (n <= 0 || sizes[0] <= 0) return false;
    // The SILK layer opens with equiprobable flags: one voice-activity flag per SILK frame, then
    // the redundancy flag. Equiprobable range-coded bits are the leading bits of the first byte.
    return ((frames[0][0] >> (7 - silk_frames)) & 1) != 0;
}

}  // namespace webrtc_vrio
