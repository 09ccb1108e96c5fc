// The estimate of the stationary noise under the signal, per channel: its power and spectral
// envelope (a short linear predictor), tracked as the quietest recent stretch. It tells time
// stretching whether a segment is active or passive, and, when the mode asks for it, gives the
// level that concealment fades to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "neteq/DspHelper.h"
#include "neteq/RandomVector.h"

namespace webrtc_vrio {

// Thread safety: none; owned by the engine and used under its mutex.
class BackgroundNoise {
public:
    enum Mode { kBgnOn = 0, kBgnFade = 1, kBgnOff = 2 };
    // Order of the noise's spectral envelope: enough for the coarse shape of background noise.
    static constexpr int kLpcOrder = 8;

    BackgroundNoise(size_t channels, int fs_hz, Mode mode);
    void Reset();
    // Learns from the newest 10 ms of `history` (per channel pointers, `length` samples each).
    void Update(const int16_t* const* history, size_t length);
    bool initialized() const { return mInitialized; }
    Mode mode() const { return mMode; }
    // Mean square per sample of the noise on a channel (0 before the first estimate).
    double Energy(size_t channel) const { return mChannels[channel].energy; }
    // Mean square over channels.
    double MeanEnergy() const;
    // Adds `n` samples of noise at the estimated level times `gain` to `out` (float, one channel).
    void Generate(size_t channel, size_t n, float gain, RandomVector* random, float* out);

private:
    struct Channel {
        double energy = 0;
        float a[dsp::kMaxLpcOrder + 1] = {1};
        double residual_fraction = 1;
        float state[kLpcOrder] = {};
    };

    size_t mWindow;  // 20 ms analysed per update
    Mode mMode;
    bool mInitialized = false;
    std::vector<Channel> mChannels;
    std::vector<float> mScratch;
    std::vector<float> mNoise;
};

}  // namespace webrtc_vrio
