/*
 * Default behaviour shared by every decoder: a payload becomes one primary frame that calls back
 * into its decoder. The public Decode and DecodeRedundant turn a byte budget into a sample budget
 * before reaching the subclass's DecodeInternal. The optional abilities (concealment, duration,
 * FEC) report that they are absent.
 */
#include "neteq/AudioDecoder.h"

namespace webrtc_vrio {

std::vector<AudioDecoder::ParseResult> AudioDecoder::ParsePayload(std::vector<uint8_t>&& payload,
                                                                  uint32_t timestamp) {
    std::vector<ParseResult> results;
    // Priority 0 marks the frame as primary. The frame keeps this decoder as a plain pointer, so
    // the decoder has to outlive every frame it parsed.
    results.emplace_back(timestamp, 0, std::make_unique<LegacyEncodedAudioFrame>(this, std::move(payload)));
    return results;
}

int AudioDecoder::Decode(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                         size_t max_decoded_bytes, int16_t* decoded, SpeechType* speech_type) {
    // The capacity in samples is the byte budget divided by two, rounded down: 1001 bytes give 500
    // samples.
    return DecodeInternal(encoded, encoded_len, sample_rate_hz, decoded, max_decoded_bytes / sizeof(int16_t),
                          speech_type);
}

int AudioDecoder::DecodeRedundant(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                                  size_t max_decoded_bytes, int16_t* decoded, SpeechType* speech_type) {
    return DecodeRedundantInternal(encoded, encoded_len, sample_rate_hz, decoded,
                                   max_decoded_bytes / sizeof(int16_t), speech_type);
}

int AudioDecoder::DecodeRedundantInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                                          int16_t* decoded, size_t capacity, SpeechType* speech_type) {
    // Without codec redundancy, the redundant decode is the ordinary decode of the same bytes.
    return DecodeInternal(encoded, encoded_len, sample_rate_hz, decoded, capacity, speech_type);
}

size_t AudioDecoder::DecodePlc(size_t, int16_t*, size_t) { return 0; }

int AudioDecoder::IncomingPacket(const uint8_t*, size_t, uint16_t, uint32_t, uint32_t) { return 0; }

int AudioDecoder::PacketDuration(const uint8_t*, size_t) const { return -1; }

int AudioDecoder::PacketDurationRedundant(const uint8_t*, size_t) const { return -1; }

bool AudioDecoder::PacketHasFec(const uint8_t*, size_t) const { return false; }

size_t LegacyEncodedAudioFrame::Duration() const {
    const int ret = mDecoder->PacketDuration(mPayload.data(), mPayload.size());
    // An unknown duration (-1) becomes 0, the frame interface's value for unknown.
    return ret < 0 ? 0 : static_cast<size_t>(ret);
}

std::optional<AudioDecoder::DecodeResult> LegacyEncodedAudioFrame::Decode(int16_t* decoded,
                                                                          size_t capacity) const {
    AudioDecoder::SpeechType speech_type = AudioDecoder::kSpeech;
    // The decoder's own rate is passed, so a rate check in DecodeInternal passes. The sample
    // capacity is turned into bytes only for Decode to turn it back: capacity 960 goes in as 1920
    // bytes and arrives as 960.
    const int ret = mDecoder->Decode(mPayload.data(), mPayload.size(), mDecoder->SampleRateHz(),
                                     capacity * sizeof(int16_t), decoded, &speech_type);
    if (ret < 0) return std::nullopt;
    return AudioDecoder::DecodeResult{static_cast<size_t>(ret), speech_type};
}

}  // namespace webrtc_vrio
