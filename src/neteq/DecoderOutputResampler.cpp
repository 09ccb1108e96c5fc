#include "neteq/DecoderOutputResampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstring>

#include "neteq/NetEqLog.h"

namespace webrtc_vrio {

DecoderOutputResampler::~DecoderOutputResampler() { Disable(); }

void DecoderOutputResampler::Disable() {
    if (mState) speex_resampler_destroy(mState);
    mState = nullptr;
    mInHz = mOutHz = 0;
    mChannels = 0;
    mCarry = 0;
}

bool DecoderOutputResampler::ConfiguredFor(int in_hz, int out_hz, size_t channels) const {
    return mState && mInHz == in_hz && mOutHz == out_hz && mChannels == channels;
}

bool DecoderOutputResampler::Configure(int in_hz, int out_hz, size_t channels) {
    Disable();
    if (in_hz <= 0 || out_hz <= 0 || channels == 0 || channels > 8) return false;
    int err = 0;
    mState = speex_resampler_init(static_cast<spx_uint32_t>(channels), static_cast<spx_uint32_t>(in_hz),
                                  static_cast<spx_uint32_t>(out_hz), kQuality, &err);
    if (!mState) {
        NETEQ_LOG(kError) << "Resampler from " << in_hz << " to " << out_hz << " Hz refused: "
                          << speex_resampler_strerror(err);
        return false;
    }
    mInHz = in_hz;
    mOutHz = out_hz;
    mChannels = channels;
    // The longest frame's output and the carry, rounded up generously.
    const size_t per_channel =
        kMaxInputPerChannel * static_cast<size_t>(out_hz) / static_cast<size_t>(in_hz) + kMaxCarrySamples + 16;
    mPending.assign(per_channel * channels, 0);
    StartCarry();
    return true;
}

void DecoderOutputResampler::Reset() {
    if (!mState) return;
    // A new state rather than speex_resampler_reset_mem, which keeps the filter's position: the
    // next stream would start without the filter's delay and not as a fresh one does. Resets come
    // with a new decoder or a decoder reset, never in the 10 ms loop.
    int err = 0;
    SpeexResamplerState* fresh =
        speex_resampler_init(static_cast<spx_uint32_t>(mChannels), static_cast<spx_uint32_t>(mInHz),
                             static_cast<spx_uint32_t>(mOutHz), kQuality, &err);
    if (fresh) {
        speex_resampler_destroy(mState);
        mState = fresh;
    } else {
        speex_resampler_reset_mem(mState);
    }
    StartCarry();
}

void DecoderOutputResampler::StartCarry() {
    mCarry = kLeadSamples;
    std::fill(mPending.begin(), mPending.begin() + static_cast<long>(mCarry * mChannels), int16_t{0});
}

size_t DecoderOutputResampler::Process(const int16_t* in, size_t in_per_channel, size_t out_per_channel,
                                       int16_t* out, size_t out_capacity) {
    if (!mState || in_per_channel > kMaxInputPerChannel || out_per_channel * mChannels > out_capacity) return 0;
    const size_t room = mPending.size() / mChannels - mCarry;
    spx_uint32_t in_len = static_cast<spx_uint32_t>(in_per_channel);
    spx_uint32_t out_len = static_cast<spx_uint32_t>(room);
    speex_resampler_process_interleaved_int(mState, in, &in_len, mPending.data() + mCarry * mChannels, &out_len);
    const size_t available = mCarry + out_len;
    const size_t handed = std::min(available, out_per_channel);
    std::memcpy(out, mPending.data(), handed * mChannels * sizeof(int16_t));
    if (handed < out_per_channel) {
        // Short of the timeline: the last sample of each channel stands in for the missing ones.
        for (size_t i = handed; i < out_per_channel; ++i) {
            for (size_t c = 0; c < mChannels; ++c)
                out[i * mChannels + c] = handed > 0 ? out[(handed - 1) * mChannels + c] : int16_t{0};
        }
        mAdjusted += out_per_channel - handed;
    }
    size_t rest = available - handed;
    if (rest > kMaxCarrySamples) {
        // Ahead of the timeline: the newest samples beyond the bound are left out.
        mAdjusted += rest - kMaxCarrySamples;
        rest = kMaxCarrySamples;
    }
    std::memmove(mPending.data(), mPending.data() + handed * mChannels, rest * mChannels * sizeof(int16_t));
    mCarry = rest;
    return out_per_channel;
}

}  // namespace webrtc_vrio
