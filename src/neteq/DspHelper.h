// Small signal-processing pieces shared by the playout engine's operations: saturation, energy,
// correlation, pitch search, linear prediction and cross-fades. Float arithmetic throughout; the
// callers own every buffer (nothing here allocates).
#pragma once

#include <cstddef>
#include <cstdint>

namespace webrtc_vrio {
namespace dsp {

// Rounds and clamps to 16 bits: loud concealment saturates instead of wrapping.
int16_t Saturate(float v);

// Sum of squares.
double Energy(const int16_t* x, size_t n);
double Energy(const float* x, size_t n);

// Correlation of a and b over n samples divided by the geometric mean of their energies; 0 when
// either is silent.
double NormalizedCorrelation(const float* a, const float* b, size_t n);

// Averages groups of `factor` samples (a crude low-pass and decimation); writes n / factor samples.
size_t Decimate(const float* x, size_t n, size_t factor, float* out);

// The lag in [min_lag, max_lag] at which x[end - window, end) correlates best (normalised) with
// the segment `lag` earlier. Among lags within 10 % of the best correlation the shortest wins, so
// that a multiple of the period is not taken for it. x holds at least window + max_lag samples
// before `end`. Writes the correlation at the chosen lag to *corr.
size_t BestLag(const float* x, size_t end, size_t window, size_t min_lag, size_t max_lag, double* corr);

// Linear prediction of `order` (at most kMaxLpcOrder) by the autocorrelation method over n
// samples. a[0] = 1; prediction x[i] ~ -sum a[k] x[i-k]. Returns the residual energy as a fraction
// of the signal energy (1 when the signal is silent or unpredictable).
constexpr int kMaxLpcOrder = 12;
double Lpc(const float* x, size_t n, int order, float* a);

// Reflection coefficients to direct-form predictor (a[0] = 1); returns the product of (1 - k^2).
double ReflectionToLpc(const float* k, int order, float* a);

// Power gain of the all-pole filter 1/A(z): the energy of its impulse response over `n` samples
// (`scratch` holds n floats).
double PowerGain(const float* a, int order, float* scratch, size_t n);

// out[i] = a[i] * (1 - w) + b[i] * w with w rising from 1/(n+1) to n/(n+1).
void CrossFade(const int16_t* fade_out, const int16_t* fade_in, size_t n, int16_t* out);

}  // namespace dsp
}  // namespace webrtc_vrio
