#include "neteq/PlayoutRate.h"

namespace webrtc_vrio {

namespace {
constexpr int kPlayoutRates[] = {8000, 16000, 32000, 48000};
}  // namespace

bool IsPlayoutRate(int rate_hz) {
    for (int r : kPlayoutRates)
        if (r == rate_hz) return true;
    return false;
}

int PlayoutRateHz(int decoder_rate_hz) {
    for (int r : kPlayoutRates)
        if (decoder_rate_hz <= r) return r;
    return kPlayoutRates[sizeof(kPlayoutRates) / sizeof(kPlayoutRates[0]) - 1];
}

}  // namespace webrtc_vrio
