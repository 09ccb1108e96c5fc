// Lengthens 30 ms of audio by one pitch period inserted after the first 15 ms: the period before
// the insertion point is repeated, cross-faded in over the period that follows, so that the
// original continues after it. Only where the periods are alike or the segment is passive, and
// never into audio already played (`old_data_length` samples at the start were played).
#pragma once

#include <cstddef>
#include <cstdint>

#include "neteq/TimeStretch.h"

namespace webrtc_vrio {

// Thread safety: none; owned by the engine and used under its mutex.
class PreemptiveExpand : public TimeStretch {
public:
    PreemptiveExpand(int fs_hz, size_t channels, const BackgroundNoise& background_noise, size_t overlap_length)
        : TimeStretch(fs_hz, channels, background_noise), mOverlapLength(overlap_length) {}

    // `output[c]` has room for `length` + 15 ms. Writes *output_length and *added.
    ReturnCodes Process(const int16_t* const* input, size_t length, size_t old_data_length, int16_t* const* output,
                        size_t* output_length, size_t* added);

private:
    const size_t mOverlapLength;
};

}  // namespace webrtc_vrio
