// Comfort noise from RFC 3389 SID frames: the first byte is the noise level in -dBov (0 dBov is a
// full-scale square wave, so level L gives an RMS of 32767 * 10^(-L/20)), each further byte a
// quantised reflection coefficient k = (q - 127) / 128 of an all-pole model of the noise. White
// noise through that model, scaled to the level, is played for the whole stretch between SIDs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "neteq/DspHelper.h"
#include "neteq/RandomVector.h"

namespace webrtc_vrio {

// Thread safety: none; owned by the engine and used under its mutex.
class ComfortNoise {
public:
    // A SID may carry up to 12 coefficients here; further ones are dropped (RFC 3389 lets the
    // receiver lower the model order).
    static constexpr int kMaxOrder = dsp::kMaxLpcOrder;
    static constexpr int kMaxLevelDbov = 127;

    ComfortNoise(int fs_hz, size_t channels, RandomVector* random_vector);
    void Reset();
    // 0, or -1 for an empty payload or a level above 127.
    int UpdateParameters(const uint8_t* sid, size_t length);
    bool has_parameters() const { return mHasParameters; }
    // The RMS the noise is generated at.
    float target_rms() const { return mRms; }
    // `n` samples per channel of noise (the same noise on every channel) into out[c].
    void Generate(size_t n, int16_t* const* out);
    // First generation after new parameters: whether the caller should join it to the audio before.
    bool first_call() const { return mFirstCall; }
    void set_first_call(bool value) { mFirstCall = value; }

private:
    RandomVector* mRandomVector;
    const size_t mChannels;
    bool mHasParameters = false;
    bool mFirstCall = true;
    int mOrder = 0;
    float mA[kMaxOrder + 1] = {1};
    float mExcitation = 0;
    float mRms = 0;
    float mState[kMaxOrder] = {};
    std::vector<float> mNoise;
};

}  // namespace webrtc_vrio
