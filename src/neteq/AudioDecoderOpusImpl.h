// Opus over libopus: 48000 or 16000 Hz, one or two channels; parses in-band FEC into a redundant
// frame one FEC frame ahead of the primary one.
#pragma once

#include <memory>

#include "neteq/AudioDecoder.h"

struct OpusDecoder;

namespace webrtc_vrio {

// Thread safety: none; one engine's mutex guards it.
class AudioDecoderOpusImpl : public AudioDecoder {
public:
    // Null for a rate other than 48000/16000 or a channel count other than 1/2.
    static std::unique_ptr<AudioDecoderOpusImpl> Create(size_t num_channels, int sample_rate_hz);
    ~AudioDecoderOpusImpl() override;

    std::vector<ParseResult> ParsePayload(std::vector<uint8_t>&& payload, uint32_t timestamp) override;
    void Reset() override;
    int ErrorCode() override { return mLastError; }
    int PacketDuration(const uint8_t* encoded, size_t encoded_len) const override;
    int PacketDurationRedundant(const uint8_t* encoded, size_t encoded_len) const override;
    bool PacketHasFec(const uint8_t* encoded, size_t encoded_len) const override;
    bool HasDecodePlc() const override { return true; }
    size_t DecodePlc(size_t num_frames, int16_t* decoded, size_t capacity) override;
    int SampleRateHz() const override { return mSampleRateHz; }
    size_t Channels() const override { return mChannels; }

    // A payload of at most 2 bytes (TOC only, or TOC and a frame-count byte) carries no audio: the
    // encoder's discontinuous transmission. Its decode is the decoder's comfort noise.
    static bool IsDtxPayload(size_t encoded_len) { return encoded_len <= 2; }

    // Limits of a frame's duration: 2.5 ms and 120 ms at 48 kHz.
    static constexpr int kMinFrameSamples = 120;
    static constexpr int kMaxFrameSamples = 5760;

protected:
    int DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz, int16_t* decoded,
                       size_t capacity, SpeechType* speech_type) override;
    int DecodeRedundantInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                                int16_t* decoded, size_t capacity, SpeechType* speech_type) override;

private:
    AudioDecoderOpusImpl(OpusDecoder* decoder, size_t num_channels, int sample_rate_hz);

    OpusDecoder* mDecoder;
    const size_t mChannels;
    const int mSampleRateHz;
    int mLastFrameSamples;  // per channel, for concealment
    int mLastError = 0;
};

}  // namespace webrtc_vrio
