// Resamples a decoder's output to the rate the engine plays it at (PlayoutRateHz), one decoded
// frame at a time, with the speex DSP resampler (libspeexdsp).
//
// The engine's timeline decides how long each frame is at the output rate: a frame whose RTP
// timestamps span n samples at the decoder's rate takes exactly the samples that the timestamp
// scaler puts between its first timestamp and the next frame's, so the synchronisation buffer's
// end lands on the next packet's timestamp and no packet looks early or late by a sample. The
// resampler's own output runs continuously through a small carry: it starts two samples ahead,
// and over a continuous stream the two counts differ by less than two samples, so the carry never
// runs dry. Across lost frames the two counts can drift apart by a sample per gap; the carry then
// repeats or leaves out single samples at its bounds (counted in adjusted_samples()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SpeexResamplerState_;

namespace webrtc_vrio {

// Thread safety: none; owned by the engine and used under its mutex.
class DecoderOutputResampler {
public:
    // Speex quality 5 of 10 ("desktop"): from 44.1 to 48 kHz a tone comes out within 94 dB of the
    // ideal up to 18 kHz (AAC-LC encoders commonly cut off at 14 to 17 kHz), with 0.9 ms of delay,
    // for 0.25 % of a core per channel. Quality 8 widens the band to 20 kHz for twice the work and
    // twice the delay. (bench/README.md has the figures and why not soxr.)
    static constexpr int kQuality = 5;
    // Samples per channel the output starts ahead of the timeline (see above): 42 us at 48 kHz.
    static constexpr size_t kLeadSamples = 2;
    // The carry's upper bound: the lead plus the two-sample difference of a continuous stream.
    static constexpr size_t kMaxCarrySamples = kLeadSamples + 2;
    // The longest decoded frame per channel this stage takes (120 ms at 48 kHz).
    static constexpr size_t kMaxInputPerChannel = 5760;

    DecoderOutputResampler() = default;
    ~DecoderOutputResampler();
    DecoderOutputResampler(const DecoderOutputResampler&) = delete;
    DecoderOutputResampler& operator=(const DecoderOutputResampler&) = delete;

    // Resamples `in_hz` to `out_hz` over `channels` interleaved channels from now on and starts
    // afresh (Reset). Allocates. False, and inactive, when the rates or channels are refused.
    bool Configure(int in_hz, int out_hz, size_t channels);
    bool ConfiguredFor(int in_hz, int out_hz, size_t channels) const;
    bool Active() const { return mState != nullptr; }
    void Disable();

    // Forgets the signal's history, as at the start of an unrelated stream.
    void Reset();

    // Resamples one decoded frame of `in_per_channel` samples per channel into exactly
    // `out_per_channel` samples per channel of interleaved output (`out` holds `out_capacity`
    // samples in all). Returns `out_per_channel`, or 0 when inactive, the frame is too long or the
    // output does not fit.
    size_t Process(const int16_t* in, size_t in_per_channel, size_t out_per_channel, int16_t* out,
                   size_t out_capacity);

    // Samples per channel repeated or left out so far to keep to the timeline.
    uint64_t adjusted_samples() const { return mAdjusted; }
    // Samples per channel resampled but not yet handed out.
    size_t carry_samples() const { return mCarry; }

private:
    void StartCarry();

    SpeexResamplerState_* mState = nullptr;
    int mInHz = 0;
    int mOutHz = 0;
    size_t mChannels = 0;
    std::vector<int16_t> mPending;  // interleaved: the carry, then the newest output
    size_t mCarry = 0;              // per channel
    uint64_t mAdjusted = 0;
};

}  // namespace webrtc_vrio
