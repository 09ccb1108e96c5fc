// The common analysis of accelerate and pre-emptive expansion over a 30 ms input: the pitch
// period (searched at 4 kHz over 50 lags from 2.5 ms, refined at the full rate), the normalised
// correlation in Q14 between the period before the middle (15 ms) and the period after it, and
// whether the segment is active speech or passive (within 6 dB of the background noise, or below
// -70 dBFS).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "neteq/BackgroundNoise.h"

namespace webrtc_vrio {

// Thread safety: none; owned by the engine and used under its mutex.
class TimeStretch {
public:
    enum ReturnCodes { kSuccess = 0, kSuccessLowEnergy = 1, kNoStretch = 2, kError = -1 };

    // 0.9 in Q14: the periods must be this alike for a stretch not to be heard.
    static constexpr int kCorrelationThreshold = 14746;
    // Passive: energy within this factor (6 dB) of the background noise, or below kSilentEnergy
    // (mean square of -70 dBFS).
    static constexpr double kPassiveFactor = 4.0;
    static constexpr double kSilentEnergy = 107.0;

    TimeStretch(int fs_hz, size_t channels, const BackgroundNoise& background_noise);
    virtual ~TimeStretch() = default;

    struct Analysis {
        size_t pitch = 0;      // samples at the full rate
        int correlation_q14 = 0;
        bool active = true;
    };
    // `input[c]` holds `length` (>= 240 x fs_mult) samples of channel c.
    Analysis Analyse(const int16_t* const* input, size_t length);

    int fs_mult() const { return mFsMult; }
    size_t channels() const { return mChannels; }

protected:
    const int mFsHz;
    const int mFsMult;
    const size_t mChannels;
    const BackgroundNoise& mBackgroundNoise;
    std::vector<float> mMono;
    std::vector<float> mDecimated;
};

}  // namespace webrtc_vrio
