/*
 * Input shorter than 239 x fs_mult is copied through with kError, and a segment the analysis
 * rejects, or one with pitch 0, is copied through with kNoStretch. Otherwise each channel keeps
 * the samples before middle minus pitch, cross-fades the period ending at middle with the one cut
 * samples later, and appends the rest. For example, with fs_mult 1, pitch 40 and normal mode, 240
 * samples become 200.
 */
#include "neteq/Accelerate.h"

#include <algorithm>

#include "neteq/DspHelper.h"

namespace webrtc_vrio {

TimeStretch::ReturnCodes Accelerate::Process(const int16_t* const* input, size_t length, bool fast_mode,
                                             int16_t* const* output, size_t* output_length, size_t* removed) {
    *removed = 0;
    *output_length = length;
    const auto copy_through = [&] {
        for (size_t c = 0; c < mChannels; ++c) std::copy(input[c], input[c] + length, output[c]);
    };
    if (length < static_cast<size_t>(239 * mFsMult)) {
        copy_through();
        return kError;
    }
    const Analysis a = Analyse(input, length);
    const int threshold = fast_mode ? mCustomThreshold : kCorrelationThreshold;
    if (!(mSkipCheck || !a.active || a.correlation_q14 > threshold) || a.pitch == 0) {
        copy_through();
        return kNoStretch;
    }
    const size_t middle = static_cast<size_t>(120 * mFsMult);
    const size_t p = a.pitch;
    const size_t periods = fast_mode ? std::max<size_t>(1, middle / p) : 1;
    const size_t cut = periods * p;
    for (size_t c = 0; c < mChannels; ++c) {
        const int16_t* x = input[c];
        int16_t* y = output[c];
        std::copy(x, x + middle - p, y);
        dsp::CrossFade(x + middle - p, x + middle - p + cut, p, y + middle - p);
        std::copy(x + middle + cut, x + length, y + middle);
    }
    *removed = cut;
    *output_length = length - cut;
    return a.active ? kSuccess : kSuccessLowEnergy;
}

}  // namespace webrtc_vrio
