#include "neteq/DtmfToneGenerator.h"

#include <cmath>

#include "neteq/DspHelper.h"

namespace webrtc_vrio {

namespace {
constexpr double kRowHz[4] = {697, 770, 852, 941};
constexpr double kColHz[4] = {1209, 1336, 1477, 1633};
// Event numbers to keypad positions (row, column): 0-9, *, #, A-D.
constexpr int kRow[16] = {3, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 0, 1, 2, 3};
constexpr int kCol[16] = {1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 2, 3, 3, 3, 3};
// Amplitude of a 0 dBm0 sine in 16-bit linear PCM (3.14 dBm0 is full scale).
const double kZeroDbm0Amplitude = 32767.0 * std::pow(10.0, -3.14 / 20.0);
}  // namespace

void DtmfToneGenerator::Frequencies(int event, double* low_hz, double* high_hz) {
    *low_hz = kRowHz[kRow[event & 15]];
    *high_hz = kColHz[kCol[event & 15]];
}

int DtmfToneGenerator::Init(int fs_hz, int event, int attenuation_db) {
    mInitialized = false;
    if (fs_hz <= 0 || event < 0 || event > 15 || attenuation_db < 0 || attenuation_db > 63) return kParameterError;
    double low = 0, high = 0;
    Frequencies(event, &low, &high);
    const double wl = 2 * M_PI * low / fs_hz;
    const double wh = 2 * M_PI * high / fs_hz;
    mCoefLow = 2 * std::cos(wl);
    mCoefHigh = 2 * std::cos(wh);
    // Start at phase 0: y[-1] = sin(-w), y[-2] = sin(-2w).
    mLow1 = std::sin(-wl);
    mLow2 = std::sin(-2 * wl);
    mHigh1 = std::sin(-wh);
    mHigh2 = std::sin(-2 * wh);
    mAmplitude = kZeroDbm0Amplitude * std::pow(10.0, -(attenuation_db + 3.0) / 20.0);
    mEvent = event;
    mInitialized = true;
    return kOK;
}

float DtmfToneGenerator::NextSample() {
    const double l = mCoefLow * mLow1 - mLow2;
    mLow2 = mLow1;
    mLow1 = l;
    const double h = mCoefHigh * mHigh1 - mHigh2;
    mHigh2 = mHigh1;
    mHigh1 = h;
    return static_cast<float>(mAmplitude * (l + h));
}

int DtmfToneGenerator::Generate(size_t n, size_t channels, int16_t* const* out, bool mix) {
    if (!mInitialized) return kNotInitialized;
    for (size_t i = 0; i < n; ++i) {
        const float v = NextSample();
        for (size_t c = 0; c < channels; ++c)
            out[c][i] = dsp::Saturate(mix ? v + static_cast<float>(out[c][i]) : v);
    }
    return static_cast<int>(n);
}

int DtmfToneGenerator::MixInterleaved(size_t n, size_t channels, int16_t* interleaved) {
    if (!mInitialized) return kNotInitialized;
    for (size_t i = 0; i < n; ++i) {
        const float v = NextSample();
        for (size_t c = 0; c < channels; ++c)
            interleaved[i * channels + c] = dsp::Saturate(v + static_cast<float>(interleaved[i * channels + c]));
    }
    return static_cast<int>(n);
}

}  // namespace webrtc_vrio
