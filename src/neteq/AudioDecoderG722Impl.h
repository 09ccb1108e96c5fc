// G.722 through the player's decoder functions: mono at 16000 Hz, each payload one frame of
// unknown duration.
#pragma once

#include "neteq/AudioDecoder.h"
#include "neteq/ExternalDecoderFuncs.h"

namespace webrtc_vrio {

// Thread safety: none; one engine's mutex guards it.
class AudioDecoderG722Impl : public AudioDecoder {
public:
    // 64 kbit/s G.722 gives two samples per payload byte; 5760 samples take payloads up to 2880
    // bytes (180 ms), far above what a datagram carries.
    static constexpr size_t kMaxSamples = 5760;

    AudioDecoderG722Impl();
    ~AudioDecoderG722Impl() override = default;

    void Reset() override {}
    int SampleRateHz() const override { return 16000; }
    size_t Channels() const override { return 1; }
    bool has_handle() const { return mHandle.has_handle(); }

protected:
    int DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz, int16_t* decoded,
                       size_t capacity, SpeechType* speech_type) override;

private:
    ExternalDecoderHandle mHandle;
};

}  // namespace webrtc_vrio
