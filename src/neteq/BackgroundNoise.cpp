#include "neteq/BackgroundNoise.h"

#include <algorithm>
#include <cmath>

namespace webrtc_vrio {

namespace {
// The estimate creeps up by this factor per update (10 ms) when the signal stays louder: +4 dB a
// second, so a noise floor that rises is followed within seconds while speech pauses pull it down.
constexpr double kRisePerUpdate = 1.0046;
// Signals within this factor of the estimate (3 dB) also refine its spectral shape.
constexpr double kShapeUpdateFactor = 2.0;
// Below this mean square (-80 dBFS) the history is digital silence, not noise.
constexpr double kSilenceEnergy = 0.1;
}  // namespace

BackgroundNoise::BackgroundNoise(size_t channels, int fs_hz, Mode mode)
    : mWindow(static_cast<size_t>(fs_hz / 50)),
      mMode(mode),
      mChannels(channels),
      mScratch(static_cast<size_t>(fs_hz / 50)),
      mNoise(static_cast<size_t>(fs_hz / 100)) {}

void BackgroundNoise::Reset() {
    mInitialized = false;
    for (Channel& c : mChannels) c = Channel();
}

double BackgroundNoise::MeanEnergy() const {
    double e = 0;
    for (const Channel& c : mChannels) e += c.energy;
    return mChannels.empty() ? 0 : e / static_cast<double>(mChannels.size());
}

void BackgroundNoise::Update(const int16_t* const* history, size_t length) {
    if (length < mWindow) return;
    bool any = false;
    for (size_t ch = 0; ch < mChannels.size(); ++ch) {
        const int16_t* x = history[ch] + length - mWindow;
        for (size_t i = 0; i < mWindow; ++i) mScratch[i] = x[i];
        const double energy = dsp::Energy(mScratch.data(), mWindow) / static_cast<double>(mWindow);
        if (energy < kSilenceEnergy) continue;
        Channel& c = mChannels[ch];
        const bool first = !mInitialized;
        if (first || energy < c.energy) {
            c.energy = energy;
            c.residual_fraction = dsp::Lpc(mScratch.data(), mWindow, kLpcOrder, c.a);
        } else {
            if (energy < c.energy * kShapeUpdateFactor) c.residual_fraction = dsp::Lpc(mScratch.data(), mWindow, kLpcOrder, c.a);
            c.energy *= kRisePerUpdate;
        }
        any = true;
    }
    if (any) mInitialized = true;
}

void BackgroundNoise::Generate(size_t channel, size_t n, float gain, RandomVector* random, float* out) {
    Channel& c = mChannels[channel];
    if (!mInitialized || c.energy <= 0 || gain <= 0) return;
    const float excitation = gain * static_cast<float>(std::sqrt(c.energy * c.residual_fraction));
    size_t done = 0;
    while (done < n) {
        const size_t chunk = std::min(n - done, mNoise.size());
        random->Generate(chunk, mNoise.data());
        for (size_t i = 0; i < chunk; ++i) {
            float y = excitation * mNoise[i];
            for (int k = 1; k <= kLpcOrder; ++k) y -= c.a[k] * c.state[k - 1];
            for (int k = kLpcOrder - 1; k > 0; --k) c.state[k] = c.state[k - 1];
            c.state[0] = y;
            out[done + i] += y;
        }
        done += chunk;
    }
}

}  // namespace webrtc_vrio
