/*
 * Joins newly decoded audio onto the concealment from Expand and appends the result to the sync
 * buffer. The constructor sizes every scratch buffer once from the sample rate, and Process reuses
 * them. It asks Expand for a short continuation, finds the offset where the summed-mono decoded
 * audio correlates best with it, and then writes, per channel, the continuation up to that offset
 * followed by the level-ramped, cross-faded decoded audio.
 */
#include "neteq/Merge.h"

#include <algorithm>
#include <cmath>

#include "neteq/DspHelper.h"

namespace webrtc_vrio {

namespace {
// Longest pitch period the concealment uses (18.75 ms) plus a margin: bounds the continuation.
constexpr int kMaxShiftMs = 20;
// Decoded audio per call: at most 120 ms (the decoded-samples buffer).
constexpr int kMaxDecodedMs = 120;
}  // namespace

// At 48 kHz the window is 240 samples and the fade 120; each channel gets a 1440-sample
// continuation and a 6720-sample output, which holds a 20 ms shift plus 120 ms of decoded audio.
Merge::Merge(int fs_hz, size_t channels, Expand* expand, SyncBuffer* sync_buffer)
    : mFsHz(fs_hz),
      mChannels(channels),
      mExpand(expand),
      mSyncBuffer(sync_buffer),
      mWindow(static_cast<size_t>(fs_hz / 10000.0 * kWindowMs10)),
      mFade(static_cast<size_t>(fs_hz / 10000.0 * kFadeMs10)),
      mContinuation(channels, std::vector<int16_t>(static_cast<size_t>(fs_hz / 1000 * kMaxShiftMs) +
                                                    static_cast<size_t>(fs_hz / 100))),
      mContinuationPtr(channels),
      mOut(channels, std::vector<int16_t>(static_cast<size_t>(fs_hz / 1000 * (kMaxDecodedMs + kMaxShiftMs)))),
      mOutPtr(channels),
      mMonoC(static_cast<size_t>(fs_hz / 1000 * kMaxShiftMs) + static_cast<size_t>(fs_hz / 100)),
      mMonoD(static_cast<size_t>(fs_hz / 100)) {
    // Pointer tables for Generate and PushBack; they stay valid because no vector here is resized
    // after construction.
    for (size_t c = 0; c < channels; ++c) {
        mContinuationPtr[c] = mContinuation[c].data();
        mOutPtr[c] = mOut[c].data();
    }
}

size_t Merge::Process(const int16_t* const* decoded, size_t length) {
    const size_t max_shift = std::min(mExpand->active() ? mExpand->pitch_period() : 0,
                                      static_cast<size_t>(mFsHz / 1000 * kMaxShiftMs));
    // Keeps shift plus length within the output buffer.
    length = std::min(length, mOut[0].size() - max_shift);
    const size_t window = std::min(mWindow, length);
    const size_t fade = std::min(mFade, length);
    const size_t cont_len = max_shift + std::max(window, fade);
    mExpand->Generate(cont_len, mContinuationPtr.data());

    // Where the decoded audio fits the continuation best: a coarse search by 1/8 ms, refined.
    size_t shift = 0;
    if (window > 0 && max_shift > 0) {
        for (size_t i = 0; i < cont_len; ++i) {
            float s = 0;
            for (size_t c = 0; c < mChannels; ++c) s += mContinuation[c][i];
            mMonoC[i] = s;
        }
        for (size_t i = 0; i < window; ++i) {
            float s = 0;
            for (size_t c = 0; c < mChannels; ++c) s += decoded[c][i];
            mMonoD[i] = s;
        }
        // Coarse step of 1/8 ms (6 samples at 48 kHz, at least 1). The best score starts at -2, so
        // the first correlation always wins.
        const size_t step = std::max<size_t>(1, static_cast<size_t>(mFsHz / 8000));
        double best = -2;
        size_t best_shift = 0;
        for (size_t s = 0; s <= max_shift; s += step) {
            const double c = dsp::NormalizedCorrelation(mMonoC.data() + s, mMonoD.data(), window);
            if (c > best) best = c, best_shift = s;
        }
        // Refines sample by sample within one step either side of the coarse best; at 48 kHz a
        // best of 42 searches 36..48, clamped to max_shift.
        const size_t lo = best_shift > step ? best_shift - step : 0;
        const size_t hi = std::min(max_shift, best_shift + step);
        for (size_t s = lo; s <= hi; ++s) {
            const double c = dsp::NormalizedCorrelation(mMonoC.data() + s, mMonoD.data(), window);
            if (c > best) best = c, best_shift = s;
        }
        if (best >= kMinCorrelation) shift = best_shift;
    }
    mLastShift = shift;

    for (size_t c = 0; c < mChannels; ++c) {
        const int16_t* cont = mContinuation[c].data();
        const int16_t* d = decoded[c];
        int16_t* out = mOut[c].data();
        // Level of the decoded audio brought to the concealment's, then ramped to its own.
        const double e_cont = dsp::Energy(cont + shift, window);
        const double e_dec = dsp::Energy(d, window);
        float g0 = 1.0f;
        // Only attenuates: g0 is at most 1, so decoded audio quieter than the continuation keeps
        // its own level.
        if (e_dec > e_cont && e_dec > 0) g0 = static_cast<float>(std::sqrt(e_cont / e_dec));
        // Back to the decoded audio's own level over half of it, at most 10 ms.
        const size_t ramp_len = std::max<size_t>(1, std::min(length / 2, static_cast<size_t>(mFsHz / 100)));
        // For example, g0 = 0.5 with 960 samples at 48 kHz gives ramp_len 480, so the gain reaches
        // 1 at sample 480 and the min holds it there.
        const float ramp = (1.0f - g0) / static_cast<float>(ramp_len);
        std::copy(cont, cont + shift, out);
        for (size_t i = 0; i < length; ++i) {
            const float g = std::min(1.0f, g0 + ramp * static_cast<float>(i));
            float v = g * static_cast<float>(d[i]);
            if (i < fade) {
                // The weight rises from 1/121 to 120/121 over a 120-sample fade.
                const float w = static_cast<float>(i + 1) / static_cast<float>(fade + 1);
                v = (1 - w) * static_cast<float>(cont[shift + i]) + w * v;
            }
            out[shift + i] = dsp::Saturate(v);
        }
    }
    mSyncBuffer->PushBack(mOutPtr.data(), shift + length);
    return shift + length;
}

}  // namespace webrtc_vrio
