// Test helper: measures of how alike two signals are and what a signal's pitch is.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace neteq_test {

inline double MeanSquare(const int16_t* x, size_t n, size_t stride = 1) {
    double e = 0;
    for (size_t i = 0; i < n; ++i) e += static_cast<double>(x[i * stride]) * x[i * stride];
    return n ? e / static_cast<double>(n) : 0;
}

// Mean over segments of `seg` samples of 10 log10(signal / error), each segment clamped to
// [-10, 35] dB as usual for segmental SNR; silent reference segments are skipped.
inline double SegmentalSnrDb(const int16_t* ref, const int16_t* test, size_t n, size_t seg) {
    double sum = 0;
    int count = 0;
    for (size_t s = 0; s + seg <= n; s += seg) {
        double es = 0, ee = 0;
        for (size_t i = s; i < s + seg; ++i) {
            const double r = ref[i], t = test[i];
            es += r * r;
            ee += (r - t) * (r - t);
        }
        if (es < static_cast<double>(seg) * 100.0) continue;  // below -50 dBFS: silence
        double snr = ee > 0 ? 10 * std::log10(es / ee) : 35.0;
        snr = std::max(-10.0, std::min(35.0, snr));
        sum += snr;
        ++count;
    }
    return count ? sum / count : 35.0;
}

// Root-mean-square difference of the log spectra (dB) of two frames, over `bins` DFT bins up to
// half the rate (direct DFT: small frames only).
inline double LogSpectralDistanceDb(const int16_t* a, const int16_t* b, size_t n, size_t bins = 64) {
    double acc = 0;
    for (size_t k = 1; k <= bins; ++k) {
        const double w = M_PI * static_cast<double>(k) / static_cast<double>(bins + 1);
        double ra = 0, ia = 0, rb = 0, ib = 0;
        for (size_t i = 0; i < n; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n));
            ra += hann * a[i] * std::cos(w * static_cast<double>(i));
            ia += hann * a[i] * std::sin(w * static_cast<double>(i));
            rb += hann * b[i] * std::cos(w * static_cast<double>(i));
            ib += hann * b[i] * std::sin(w * static_cast<double>(i));
        }
        const double pa = 10 * std::log10(ra * ra + ia * ia + 1.0);
        const double pb = 10 * std::log10(rb * rb + ib * ib + 1.0);
        acc += (pa - pb) * (pa - pb);
    }
    return std::sqrt(acc / static_cast<double>(bins));
}

// Fundamental frequency by the autocorrelation peak between fmin and fmax, refined by parabolic
// interpolation.
inline double AutocorrelationF0(const int16_t* x, size_t n, int fs, double fmin = 60, double fmax = 500) {
    const size_t lo = static_cast<size_t>(fs / fmax);
    const size_t hi = std::min(n / 2, static_cast<size_t>(fs / fmin));
    std::vector<double> r(hi + 2, 0.0);
    for (size_t lag = lo - 1; lag <= hi + 1 && lag < n; ++lag) {
        double s = 0, e0 = 0, e1 = 0;
        for (size_t i = lag; i < n; ++i) {
            s += static_cast<double>(x[i]) * x[i - lag];
            e0 += static_cast<double>(x[i]) * x[i];
            e1 += static_cast<double>(x[i - lag]) * x[i - lag];
        }
        r[lag] = (e0 > 0 && e1 > 0) ? s / std::sqrt(e0 * e1) : 0;
    }
    size_t best = lo;
    for (size_t lag = lo; lag <= hi; ++lag)
        if (r[lag] > r[best]) best = lag;
    // The shortest lag close to the best: a multiple of the period is not the period.
    for (size_t lag = lo; lag <= hi; ++lag) {
        if (r[lag] >= 0.95 * r[best] && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            best = lag;
            break;
        }
    }
    const double y0 = r[best - 1], y1 = r[best], y2 = r[best + 1];
    const double denom = y0 - 2 * y1 + y2;
    const double delta = denom != 0 ? 0.5 * (y0 - y2) / denom : 0;
    return fs / (static_cast<double>(best) + delta);
}

// Power at one frequency (Goertzel), normalised per sample.
inline double ToneEnergy(const int16_t* x, size_t n, int fs, double hz, size_t stride = 1) {
    const double w = 2 * M_PI * hz / fs;
    const double coef = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double s = x[i * stride] + coef * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return (s1 * s1 + s2 * s2 - coef * s1 * s2) / static_cast<double>(n * n);
}

// Largest sample-to-sample step.
inline int MaxStep(const int16_t* x, size_t n, size_t stride = 1) {
    int m = 0;
    for (size_t i = 1; i < n; ++i) m = std::max(m, std::abs(x[i * stride] - x[(i - 1) * stride]));
    return m;
}

}  // namespace neteq_test
