// The decoder interface of the playout engine. A decoder parses a payload into frames (each with a
// timestamp and a priority) and decodes a frame into interleaved 16-bit PCM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace webrtc_vrio {

// Thread safety: a decoder is used by one engine under the engine's mutex; implementations that
// call outside code say so.
class AudioDecoder {
public:
    enum SpeechType { kSpeech = 1, kComfortNoise = 2 };

    struct DecodeResult {
        size_t num_decoded_samples;  // all channels
        SpeechType speech_type;
    };

    // One decodable unit of a payload.
    class EncodedAudioFrame {
    public:
        virtual ~EncodedAudioFrame() = default;
        // Samples per channel at the decoder's rate; 0 when unknown.
        virtual size_t Duration() const = 0;
        // A frame that only keeps the decoder's comfort noise going (discontinuous transmission).
        virtual bool IsDtxPacket() const { return false; }
        // Decodes into `decoded` (capacity `capacity` samples, all channels); empty on failure.
        virtual std::optional<DecodeResult> Decode(int16_t* decoded, size_t capacity) const = 0;
    };

    struct ParseResult {
        ParseResult(uint32_t timestamp_in, int priority_in, std::unique_ptr<EncodedAudioFrame> frame_in)
            : timestamp(timestamp_in), priority(priority_in), frame(std::move(frame_in)) {}
        uint32_t timestamp;
        int priority;  // 0 primary, higher for redundant copies
        std::unique_ptr<EncodedAudioFrame> frame;
    };

    AudioDecoder() = default;
    virtual ~AudioDecoder() = default;
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Default: the whole payload is one primary frame decoded by Decode().
    virtual std::vector<ParseResult> ParsePayload(std::vector<uint8_t>&& payload, uint32_t timestamp);

    // Decodes one payload into at most `max_decoded_bytes` bytes of `decoded`; returns the number
    // of samples (all channels) or -1.
    int Decode(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz, size_t max_decoded_bytes,
               int16_t* decoded, SpeechType* speech_type);
    // Decodes the in-band redundancy of a payload (where the codec has any).
    int DecodeRedundant(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                        size_t max_decoded_bytes, int16_t* decoded, SpeechType* speech_type);

    virtual bool HasDecodePlc() const { return false; }
    // Concealment of `num_frames` lost frames into `decoded`; returns samples produced (all channels).
    virtual size_t DecodePlc(size_t num_frames, int16_t* decoded, size_t capacity);
    virtual void Reset() = 0;
    virtual int IncomingPacket(const uint8_t* payload, size_t payload_len, uint16_t rtp_sequence_number,
                               uint32_t rtp_timestamp, uint32_t arrival_timestamp);
    virtual int ErrorCode() { return 0; }
    // Samples per channel in the payload, or -1 when unknown.
    virtual int PacketDuration(const uint8_t* encoded, size_t encoded_len) const;
    virtual int PacketDurationRedundant(const uint8_t* encoded, size_t encoded_len) const;
    virtual bool PacketHasFec(const uint8_t* encoded, size_t encoded_len) const;
    virtual int SampleRateHz() const = 0;
    virtual size_t Channels() const = 0;

protected:
    virtual int DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                               int16_t* decoded, size_t capacity, SpeechType* speech_type) = 0;
    virtual int DecodeRedundantInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                                        int16_t* decoded, size_t capacity, SpeechType* speech_type);
};

// A frame that is a whole payload decoded by its decoder's Decode().
class LegacyEncodedAudioFrame : public AudioDecoder::EncodedAudioFrame {
public:
    LegacyEncodedAudioFrame(AudioDecoder* decoder, std::vector<uint8_t>&& payload)
        : mDecoder(decoder), mPayload(std::move(payload)) {}
    size_t Duration() const override;
    std::optional<AudioDecoder::DecodeResult> Decode(int16_t* decoded, size_t capacity) const override;
    const std::vector<uint8_t>& payload() const { return mPayload; }

private:
    AudioDecoder* mDecoder;
    std::vector<uint8_t> mPayload;
};

}  // namespace webrtc_vrio
