/*
 * Turns SID payloads into an all-pole noise model and passes white noise from the shared random
 * vector through it, 10 ms at a time. The same int16 samples are written to every channel. The
 * filter state carries across Generate calls and new parameters, and only Reset clears it.
 */
#include "neteq/ComfortNoise.h"

#include <algorithm>
#include <cmath>

namespace webrtc_vrio {

ComfortNoise::ComfortNoise(int fs_hz, size_t channels, RandomVector* random_vector)
    : mRandomVector(random_vector), mChannels(channels), mNoise(static_cast<size_t>(fs_hz / 100)) {}

void ComfortNoise::Reset() {
    mFirstCall = true;
    std::fill(std::begin(mState), std::end(mState), 0.0f);
}

int ComfortNoise::UpdateParameters(const uint8_t* sid, size_t length) {
    if (!sid || length == 0 || sid[0] > kMaxLevelDbov) return -1;
    // Level 20 gives 32767 * 0.1, about 3277.
    mRms = 32767.0f * std::pow(10.0f, -static_cast<float>(sid[0]) / 20.0f);
    // Every byte after the level is a coefficient, so a 9-byte SID gives order 8. A 1-byte SID
    // gives order 0, plain scaled white noise.
    mOrder = static_cast<int>(std::min<size_t>(length - 1, kMaxOrder));
    float k[kMaxOrder] = {};
    for (int i = 0; i < mOrder; ++i) k[i] = (static_cast<float>(sid[1 + i]) - 127.0f) / 128.0f;
    const double gain = dsp::ReflectionToLpc(k, mOrder, mA);
    // White excitation of variance rms^2 * prod(1 - k^2) through the all-pole model has variance
    // rms^2.
    mExcitation = mRms * static_cast<float>(std::sqrt(gain));
    mHasParameters = true;
    return 0;
}

void ComfortNoise::Generate(size_t n, int16_t* const* out) {
    size_t done = 0;
    while (done < n) {
        const size_t chunk = std::min(n - done, mNoise.size());
        mRandomVector->Generate(chunk, mNoise.data());
        for (size_t i = 0; i < chunk; ++i) {
            // Before any SID the excitation is zero and the order is 0, so the output is silence.
            float y = mHasParameters ? mExcitation * mNoise[i] : 0.0f;
            for (int k = 1; k <= mOrder; ++k) y -= mA[k] * mState[k - 1];
            for (int k = mOrder - 1; k > 0; --k) mState[k] = mState[k - 1];
            if (mOrder > 0) mState[0] = y;
            const int16_t s = dsp::Saturate(y);
            for (size_t c = 0; c < mChannels; ++c) out[c][done + i] = s;
        }
        done += chunk;
    }
    // Cleared after every call, so first_call stays true only until the first generation after
    // Reset or set_first_call(true).
    mFirstCall = false;
}

}  // namespace webrtc_vrio
