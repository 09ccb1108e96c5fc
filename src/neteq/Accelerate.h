// Shortens 30 ms of audio by one pitch period (fast mode: the most whole periods that fit in
// 15 ms): the first 15 ms are kept, the period after them is cross-faded onto their last period,
// and the rest follows. Only where the periods are alike (or the segment is passive, or the check
// is skipped).
#pragma once

#include <cstddef>
#include <cstdint>

#include "neteq/TimeStretch.h"

namespace webrtc_vrio {

// Thread safety: none; owned by the engine and used under its mutex.
class Accelerate : public TimeStretch {
public:
    // The custom threshold until one is set: 0.5 in Q14.
    static constexpr int kDefaultCustomThreshold = 8192;

    Accelerate(int fs_hz, size_t channels, const BackgroundNoise& background_noise)
        : TimeStretch(fs_hz, channels, background_noise) {}

    // `input[c]` has `length` samples; `output[c]` room for `length`. Writes *output_length and
    // *removed (samples per channel). Inputs shorter than 239 x fs_mult are copied through.
    ReturnCodes Process(const int16_t* const* input, size_t length, bool fast_mode, int16_t* const* output,
                        size_t* output_length, size_t* removed);

    void set_skip_check(bool skip) { mSkipCheck = skip; }
    // 0 selects the default.
    void SetCustomThreshold(int threshold_q14) {
        mCustomThreshold = threshold_q14 == 0 ? kDefaultCustomThreshold : threshold_q14;
    }
    int custom_threshold() const { return mCustomThreshold; }

private:
    bool mSkipCheck = false;
    int mCustomThreshold = kDefaultCustomThreshold;
};

}  // namespace webrtc_vrio
