/*
 * Float and double helpers for the playout engine, working only on buffers the caller supplies.
 * Pitch search builds on normalised correlation, which treats near-silent segments as
 * uncorrelated. Linear prediction runs Levinson recursion over a windowed autocorrelation.
 * ReflectionToLpc and PowerGain turn coefficients into a predictor and its gain, and Saturate
 * brings float results back to 16-bit samples.
 */
#include "neteq/DspHelper.h"

#include <algorithm>
#include <cmath>

namespace webrtc_vrio {
namespace dsp {

int16_t Saturate(float v) {
    // NaN is the only value unequal to itself; clamping happens before the cast because converting
    // an out-of-range float to int is undefined.
    if (!(v == v)) return 0;  // NaN
    const float r = std::nearbyint(v);
    if (r > 32767.f) return 32767;
    if (r < -32768.f) return -32768;
    return static_cast<int16_t>(r);
}

double Energy(const int16_t* x, size_t n) {
    double e = 0;
    for (size_t i = 0; i < n; ++i) e += static_cast<double>(x[i]) * x[i];
    return e;
}

double Energy(const float* x, size_t n) {
    double e = 0;
    for (size_t i = 0; i < n; ++i) e += static_cast<double>(x[i]) * x[i];
    return e;
}

double NormalizedCorrelation(const float* a, const float* b, size_t n) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    // Below one LSB per sample on average the segment is silence: no correlation to speak of.
    if (aa < static_cast<double>(n) || bb < static_cast<double>(n)) return 0;
    return ab / std::sqrt(aa * bb);
}

size_t Decimate(const float* x, size_t n, size_t factor, float* out) {
    if (factor <= 1) {
        std::copy(x, x + n, out);
        return n;
    }
    // Samples that do not fill a whole group are dropped: n = 10 with factor 3 gives 3 outputs and
    // leaves x[9] unused.
    const size_t m = n / factor;
    const float scale = 1.0f / static_cast<float>(factor);
    for (size_t i = 0; i < m; ++i) {
        float s = 0;
        for (size_t j = 0; j < factor; ++j) s += x[i * factor + j];
        out[i] = s * scale;
    }
    return m;
}

size_t BestLag(const float* x, size_t end, size_t window, size_t min_lag, size_t max_lag, double* corr) {
    // First pass: every lag's correlation; second: the shortest lag close to the best.
    double best = -2;
    for (size_t lag = min_lag; lag <= max_lag; ++lag) {
        const double c = NormalizedCorrelation(x + end - window, x + end - window - lag, window);
        best = std::max(best, c);
    }
    // When the best correlation is zero or negative, only lags equal to it qualify. If min_lag
    // exceeds max_lag, neither loop runs and min_lag is returned with correlation -2.
    const double good_enough = best > 0 ? 0.9 * best : best;
    size_t chosen = min_lag;
    double chosen_corr = best;
    for (size_t lag = min_lag; lag <= max_lag; ++lag) {
        const double c = NormalizedCorrelation(x + end - window, x + end - window - lag, window);
        if (c >= good_enough) {
            // Take the local peak around this first good lag.
            chosen = lag;
            chosen_corr = c;
            // With a best of 0.8 at lag 80, anything from 0.72 qualifies, so a lag of 40 at 0.75
            // starts the climb, and the result is the local peak near 40.
            while (chosen + 1 <= max_lag) {
                const double next =
                    NormalizedCorrelation(x + end - window, x + end - window - (chosen + 1), window);
                if (next <= chosen_corr) break;
                ++chosen;
                chosen_corr = next;
            }
            break;
        }
    }
    if (corr) *corr = chosen_corr;
    return chosen;
}

double Lpc(const float* x, size_t n, int order, float* a) {
    order = std::min(order, kMaxLpcOrder);
    double r[kMaxLpcOrder + 1] = {};
    for (int k = 0; k <= order; ++k) {
        double s = 0;
        for (size_t i = static_cast<size_t>(k); i < n; ++i) s += static_cast<double>(x[i]) * x[i - static_cast<size_t>(k)];
        r[k] = s;
    }
    for (int k = 0; k <= order; ++k) a[k] = 0;
    a[0] = 1;
    // A mean square of at most one per sample leaves a[] as 1, 0, 0, ...
    if (r[0] <= static_cast<double>(n)) return 1;  // silence
    // A white-noise floor of -40 dB and a slight lag window keep the predictor well conditioned.
    r[0] *= 1.0001;
    for (int k = 1; k <= order; ++k) r[k] *= std::exp(-0.5 * std::pow(0.01 * k, 2.0));
    double ad[kMaxLpcOrder + 1] = {1};
    double tmp[kMaxLpcOrder + 1];
    double err = r[0];
    for (int i = 1; i <= order; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j) acc += ad[j] * r[i - j];
        const double k = -acc / err;
        // A reflection of magnitude one or more would make the filter unstable, so the recursion
        // stops and keeps the lower-order predictor.
        if (std::fabs(k) >= 1) break;
        // The copy is needed because the update reads tmp[i - j], which an in-place update would
        // already have overwritten.
        for (int j = 0; j <= i; ++j) tmp[j] = ad[j];
        for (int j = 1; j < i; ++j) ad[j] = tmp[j] + k * tmp[i - j];
        ad[i] = k;
        err *= (1 - k * k);
    }
    for (int k = 0; k <= order; ++k) a[k] = static_cast<float>(ad[k]);
    return err / r[0];
}

double ReflectionToLpc(const float* k, int order, float* a) {
    order = std::min(order, kMaxLpcOrder);
    double ad[kMaxLpcOrder + 1] = {1};
    double tmp[kMaxLpcOrder + 1];
    double gain = 1;
    for (int i = 1; i <= order; ++i) {
        // Clamping to ±0.999 keeps every stage stable and its gain positive; k = 0.5 gives 0.75.
        const double ki = std::max(-0.999, std::min(0.999, static_cast<double>(k[i - 1])));
        for (int j = 0; j <= i; ++j) tmp[j] = ad[j];
        for (int j = 1; j < i; ++j) ad[j] = tmp[j] + ki * tmp[i - j];
        ad[i] = ki;
        gain *= 1 - ki * ki;
    }
    for (int i = 0; i <= order; ++i) a[i] = static_cast<float>(ad[i]);
    // a must hold kMaxLpcOrder + 1 floats, because the entries above order are zeroed.
    for (int i = order + 1; i <= kMaxLpcOrder; ++i) a[i] = 0;
    return gain;
}

double PowerGain(const float* a, int order, float* scratch, size_t n) {
    double e = 0;
    for (size_t i = 0; i < n; ++i) {
        // A unit impulse runs through y[i] = x[i] - sum a[k] y[i-k], and scratch keeps the
        // response for the later taps.
        float y = i == 0 ? 1.0f : 0.0f;
        for (int k = 1; k <= order && static_cast<size_t>(k) <= i; ++k) y -= a[k] * scratch[i - static_cast<size_t>(k)];
        scratch[i] = y;
        e += static_cast<double>(y) * y;
    }
    // y[0] is 1, so the energy is 0 only when n is 0.
    return e > 0 ? e : 1;
}

void CrossFade(const int16_t* fade_out, const int16_t* fade_in, size_t n, int16_t* out) {
    // With n = 3, fade_in gets weights 0.25, 0.5 and 0.75, so neither end copies an input
    // unchanged.
    const float step = 1.0f / static_cast<float>(n + 1);
    for (size_t i = 0; i < n; ++i) {
        const float w = step * static_cast<float>(i + 1);
        out[i] = Saturate(static_cast<float>(fade_out[i]) * (1 - w) + static_cast<float>(fade_in[i]) * w);
    }
}

}  // namespace dsp
}  // namespace webrtc_vrio
