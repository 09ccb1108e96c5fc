#include "neteq/TimeStretch.h"

#include <algorithm>
#include <cmath>

#include "neteq/DspHelper.h"

namespace webrtc_vrio {

namespace {
// Lags at 4 kHz: 50 of them from 2.5 ms (10 samples).
constexpr size_t kMinLag4k = 10;
constexpr size_t kNumLags = 50;
}  // namespace

TimeStretch::TimeStretch(int fs_hz, size_t channels, const BackgroundNoise& background_noise)
    : mFsHz(fs_hz),
      mFsMult(fs_hz / 8000),
      mChannels(channels),
      mBackgroundNoise(background_noise),
      mMono(static_cast<size_t>(240 * (fs_hz / 8000))),
      mDecimated(static_cast<size_t>(240 * (fs_hz / 8000))) {}

TimeStretch::Analysis TimeStretch::Analyse(const int16_t* const* input, size_t length) {
    Analysis a;
    const size_t n = std::min(length, mMono.size());
    double energy = 0;
    for (size_t i = 0; i < n; ++i) {
        float s = 0;
        for (size_t c = 0; c < mChannels; ++c) {
            s += input[c][i];
            energy += static_cast<double>(input[c][i]) * input[c][i];
        }
        mMono[i] = s / static_cast<float>(mChannels);
    }
    energy /= static_cast<double>(n * mChannels);

    const size_t factor = static_cast<size_t>(mFsHz / 4000);
    const size_t n4k = dsp::Decimate(mMono.data(), n, factor, mDecimated.data());
    // Coarse: the second half at 4 kHz against its lagged copies.
    const size_t half4k = n4k / 2;
    double corr = 0;
    const size_t lag4k = dsp::BestLag(mDecimated.data(), n4k, half4k, kMinLag4k, kMinLag4k + kNumLags - 1, &corr);
    // Fine: the period before the middle against the one after it.
    const size_t middle = static_cast<size_t>(120 * mFsMult);
    const size_t min_p = static_cast<size_t>(20 * mFsMult);
    const size_t lo = std::max(min_p, lag4k * factor > factor ? lag4k * factor - factor : min_p);
    const size_t hi = std::min(middle, lag4k * factor + factor);
    double best = -2;
    size_t best_p = lo;
    for (size_t p = lo; p <= hi && middle + p <= n; ++p) {
        const double c = dsp::NormalizedCorrelation(mMono.data() + middle - p, mMono.data() + middle, p);
        if (c > best) best = c, best_p = p;
    }
    a.pitch = best_p;
    a.correlation_q14 = static_cast<int>(std::lround(std::max(0.0, std::min(1.0, best)) * 16384));

    const bool passive = energy < kSilentEnergy ||
                         (mBackgroundNoise.initialized() && energy <= kPassiveFactor * mBackgroundNoise.MeanEnergy());
    a.active = !passive;
    return a;
}

}  // namespace webrtc_vrio
