// AAC through the player's decoder functions: each payload is one frame of unknown duration.
#pragma once

#include <memory>

#include "neteq/AudioDecoder.h"
#include "neteq/ExternalDecoderFuncs.h"
#include "osal/Mutex.h"

namespace webrtc_vrio {

// Thread safety: a mutex of the decoder serialises create, decode, reset and destroy of the
// host handle.
class AudioDecoderAacImpl : public AudioDecoder {
public:
    // Profile 4 (HE-AAC) makes the host decoder run at half the rate: its core is half-rate and the
    // spectral band replication doubles it.
    static constexpr int kHeAacProfile = 4;
    // 120 ms at 48 kHz per channel: above the longest AAC frame (2048 samples with SBR).
    static constexpr size_t kMaxSamplesPerChannel = 5760;
    // Zero bytes behind every payload for the host's bit reader.
    static constexpr size_t kPayloadPadding = 10;

    AudioDecoderAacImpl(size_t channels, int sample_rate_hz, int profile);
    ~AudioDecoderAacImpl() override;

    void Reset() override;
    int SampleRateHz() const override { return mSampleRateHz; }
    size_t Channels() const override { return mChannels; }
    int profile() const { return mProfile; }
    bool has_handle() const;

    // The AAC sampling rates (ISO/IEC 14496-3 sampling frequency table).
    static bool IsSupportedRate(int sample_rate_hz);

protected:
    int DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz, int16_t* decoded,
                       size_t capacity, SpeechType* speech_type) override;

private:
    int CreateRate() const { return mProfile == kHeAacProfile ? mSampleRateHz / 2 : mSampleRateHz; }

    const size_t mChannels;
    int mSampleRateHz;
    const int mProfile;
    mutable osal::mutex mLock;
    ExternalDecoderHandle mHandle;
};

}  // namespace webrtc_vrio
