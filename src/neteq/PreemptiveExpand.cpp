#include "neteq/PreemptiveExpand.h"

#include <algorithm>

#include "neteq/DspHelper.h"

namespace webrtc_vrio {

TimeStretch::ReturnCodes PreemptiveExpand::Process(const int16_t* const* input, size_t length, size_t old_data_length,
                                                   int16_t* const* output, size_t* output_length, size_t* added) {
    *added = 0;
    *output_length = length;
    const auto copy_through = [&] {
        for (size_t c = 0; c < mChannels; ++c) std::copy(input[c], input[c] + length, output[c]);
    };
    if (length < static_cast<size_t>(239 * mFsMult) || old_data_length + mOverlapLength >= length) {
        copy_through();
        return kError;
    }
    const Analysis a = Analyse(input, length);
    const size_t middle = static_cast<size_t>(120 * mFsMult);
    const bool stretch = !a.active || (a.correlation_q14 > kCorrelationThreshold && old_data_length <= middle);
    if (!stretch || a.pitch == 0 || old_data_length > middle) {
        copy_through();
        return kNoStretch;
    }
    const size_t p = a.pitch;
    for (size_t c = 0; c < mChannels; ++c) {
        const int16_t* x = input[c];
        int16_t* y = output[c];
        std::copy(x, x + middle, y);
        dsp::CrossFade(x + middle, x + middle - p, p, y + middle);
        std::copy(x + middle, x + length, y + middle + p);
    }
    *added = p;
    *output_length = length + p;
    return a.active ? kSuccess : kSuccessLowEnergy;
}

}  // namespace webrtc_vrio
