#include "neteq/Expand.h"

#include <algorithm>
#include <cmath>

#include "neteq/StatisticsCalculator.h"

namespace webrtc_vrio {

namespace {
// Pitch lags searched: 2.5 ms (400 Hz) to 18.75 ms (53 Hz), over a 15 ms window at 4 kHz.
constexpr size_t kMinLag4k = 10;
constexpr size_t kMaxLag4k = 75;
constexpr size_t kWindow4k = 60;
// Normalised correlation below which the history counts as unperiodic, and the span above it
// over which the periodic share of the concealment rises to all of it.
constexpr float kUnvoicedCorr = 0.3f;
constexpr float kVoicedSpan = 0.6f;
// The most one Generate() or Process() call produces: 60 ms.
constexpr int kMaxChunkMs = 60;
// Bandwidth expansion of the noise's envelope, per order: keeps the model's impulse response
// short (under ~5 ms), so the noise reaches its level at once.
constexpr float kBandwidthExpansion = 0.9f;
// A channel's spectral envelope for the noise part.
constexpr int kLpcOrder = BackgroundNoise::kLpcOrder;
}  // namespace

Expand::Expand(BackgroundNoise* background_noise, SyncBuffer* sync_buffer, RandomVector* random_vector,
               StatisticsCalculator* statistics, int fs_hz, size_t channels)
    : mBackgroundNoise(background_noise),
      mSyncBuffer(sync_buffer),
      mRandomVector(random_vector),
      mStatistics(statistics),
      mFsHz(fs_hz),
      mOverlapLength(static_cast<size_t>(fs_hz / 1600)),
      mHistoryLength(static_cast<size_t>(fs_hz / 25)),
      mHoldSamples(static_cast<size_t>(fs_hz / 1000 * kHoldMs)),
      mFadePerSample(std::pow(10.0f, -kFadeDbPer10Ms / 20.0f / static_cast<float>(fs_hz / 100))),
      mChannels(channels),
      mMono(static_cast<size_t>(fs_hz / 25)),
      mDecimated(static_cast<size_t>(fs_hz / 25)),
      mScratch(static_cast<size_t>(fs_hz / 1000 * kMaxChunkMs)),
      mNoise(static_cast<size_t>(fs_hz / 1000 * kMaxChunkMs)),
      mBgn(static_cast<size_t>(fs_hz / 1000 * kMaxChunkMs)),
      mOut(channels, std::vector<int16_t>(static_cast<size_t>(fs_hz / 1000 * kMaxChunkMs))),
      mOutPtr(channels),
      mFade(channels, std::vector<int16_t>(static_cast<size_t>(fs_hz / 1600) + 1)),
      mFadePtr(channels) {
    for (Channel& c : mChannels) c.period.assign(static_cast<size_t>(kMaxLag4k * static_cast<size_t>(fs_hz / 4000) + fs_hz / 4000 + 1), 0.f);
    for (size_t c = 0; c < channels; ++c) {
        mOutPtr[c] = mOut[c].data();
        mFadePtr[c] = mFade[c].data();
    }
}

void Expand::Reset() {
    mAnalysed = false;
    mElapsed = 0;
    for (Channel& c : mChannels) c.gain = 1;
}

float Expand::MuteFactor(size_t channel) const { return mAnalysed ? mChannels[channel].gain : 1.0f; }

bool Expand::Muted() const {
    if (!mAnalysed) return false;
    for (const Channel& c : mChannels)
        if (c.gain > 0) return false;
    return true;
}

void Expand::Analyse() {
    const size_t size = mSyncBuffer->Size();
    const size_t start = size - mOverlapLength - mHistoryLength;  // history ends where the look-ahead starts
    const size_t channels = mChannels.size();
    const size_t factor = static_cast<size_t>(mFsHz / 4000);
    const size_t window = static_cast<size_t>(mFsHz / 100);
    const size_t env = static_cast<size_t>(mFsHz / 50);  // 20 ms for energy and envelope
    float voicing = 0;
    mPitch = 0;
    for (size_t c = 0; c < channels; ++c) {
        // Each channel follows its own pitch: the two sides of a stereo pair need not share one.
        Channel& ch = mChannels[c];
        const int16_t* x = mSyncBuffer->Channel(c) + start;
        for (size_t i = 0; i < mHistoryLength; ++i) mMono[i] = x[i];
        const size_t n4k = dsp::Decimate(mMono.data(), mHistoryLength, factor, mDecimated.data());
        double corr = 0;
        const size_t lag4k = dsp::BestLag(mDecimated.data(), n4k, kWindow4k, kMinLag4k, kMaxLag4k, &corr);
        // Refine at the full rate around the coarse lag, over the newest 10 ms.
        const size_t lo = std::max<size_t>(lag4k * factor - factor, kMinLag4k * factor);
        const size_t hi = std::min<size_t>(lag4k * factor + factor, mHistoryLength - window);
        ch.pitch = dsp::BestLag(mMono.data(), mHistoryLength, window, lo, std::max(lo, hi), &corr);
        ch.voicing = std::min(1.0f, std::max(0.0f, (static_cast<float>(corr) - kUnvoicedCorr) / kVoicedSpan));
        voicing = std::max(voicing, ch.voicing);
        mPitch = std::max(mPitch, ch.pitch);
        for (size_t i = 0; i < ch.pitch; ++i) ch.period[i] = x[mHistoryLength - ch.pitch + i];
        for (size_t i = 0; i < env; ++i) mScratch[i] = x[mHistoryLength - env + i];
        const double energy = dsp::Energy(mScratch.data(), env) / static_cast<double>(env);
        dsp::Lpc(mScratch.data(), env, kLpcOrder, ch.a);
        // Widened formants: a sharply resonant model (a tone) would take long to reach its level
        // and ring. The excitation is set from the widened model's own power gain.
        float widen = 1.0f;
        for (int k = 1; k <= kLpcOrder; ++k) {
            widen *= kBandwidthExpansion;
            ch.a[k] *= widen;
        }
        ch.excitation = static_cast<float>(std::sqrt(energy / dsp::PowerGain(ch.a, kLpcOrder, mScratch.data(), env)));
        // The noise part starts from rest: started from the history it would ring on with the
        // periodic part and add to it coherently.
        std::fill(std::begin(ch.state), std::end(ch.state), 0.0f);
        ch.phase = 0;
        ch.gain = 1;
    }
    mVoicing = voicing;
    mElapsed = 0;
    mAnalysed = true;
}

float Expand::GainAt(size_t t) const {
    if (t < mHoldSamples) return 1.0f;
    const float g = std::pow(mFadePerSample, static_cast<float>(t - mHoldSamples));
    return g < kSilenceGain ? 0.0f : g;
}

float Expand::VoicingAt(float voicing, size_t t) const {
    const float span = static_cast<float>(mFsHz / 1000 * kVoicingDecayMs);
    return voicing * std::max(0.0f, 1.0f - static_cast<float>(t) / span);
}

void Expand::Synthesize(size_t n) {
    n = std::min(n, mScratch.size());
    const bool bgn = mBackgroundNoise && mBackgroundNoise->mode() != BackgroundNoise::kBgnOff &&
                     mBackgroundNoise->initialized();
    // One gain and voicing per call at its middle would step audibly; per sample they are cheap
    // enough through a running product.
    const float gain = GainAt(mElapsed);
    // Background noise: faded in as the concealment fades out; in fade mode it leaves after 1 s.
    float bgn_gain = 0;
    if (bgn) {
        const float g_mid = GainAt(mElapsed + n / 2);
        bgn_gain = 1.0f - g_mid;
        if (mBackgroundNoise->mode() == BackgroundNoise::kBgnFade) {
            const float t = static_cast<float>(mElapsed) / static_cast<float>(mFsHz);
            if (t > 1.0f) bgn_gain *= std::max(0.0f, 2.0f - t);
        }
    }
    for (size_t c = 0; c < mChannels.size(); ++c) {
        Channel& ch = mChannels[c];
        const float v_start = VoicingAt(ch.voicing, mElapsed);
        const float v_end = VoicingAt(ch.voicing, mElapsed + n);
        mRandomVector->Generate(n, mNoise.data());
        float g = gain;
        size_t t = mElapsed;
        size_t phase = ch.phase;
        for (size_t i = 0; i < n; ++i, ++t) {
            const float v = v_start + (v_end - v_start) * static_cast<float>(i) / static_cast<float>(n);
            const float periodic = ch.period[phase];
            if (++phase == ch.pitch) phase = 0;
            float q = ch.excitation * mNoise[i];
            for (int k = 1; k <= kLpcOrder; ++k) q -= ch.a[k] * ch.state[k - 1];
            for (int k = kLpcOrder - 1; k > 0; --k) ch.state[k] = ch.state[k - 1];
            ch.state[0] = q;
            if (t >= mHoldSamples) g = g * mFadePerSample;
            if (g < kSilenceGain) g = 0;
            mScratch[i] = g * (std::sqrt(v) * periodic + std::sqrt(1.0f - v) * q);
        }
        ch.gain = g;
        ch.phase = phase;
        if (bgn_gain > 0) {
            std::fill(mBgn.begin(), mBgn.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
            mBackgroundNoise->Generate(c, n, bgn_gain, mRandomVector, mBgn.data());
            for (size_t i = 0; i < n; ++i) mScratch[i] += mBgn[i];
        }
        for (size_t i = 0; i < n; ++i) mOut[c][i] = dsp::Saturate(mScratch[i]);
    }
    mElapsed += n;
}

size_t Expand::Process(size_t output_size_samples) {
    if (!mAnalysed) {
        Analyse();
        // Cross-fade the unplayed look-ahead into the concealment.
        Synthesize(mOverlapLength);
        const size_t size = mSyncBuffer->Size();
        for (size_t c = 0; c < mChannels.size(); ++c)
            dsp::CrossFade(mSyncBuffer->Channel(c) + size - mOverlapLength, mOut[c].data(), mOverlapLength,
                           mFade[c].data());
        mSyncBuffer->ReplaceTail(mFadePtr.data(), mOverlapLength);
    }
    const size_t want = output_size_samples + mOverlapLength;
    const size_t future = mSyncBuffer->FutureLength();
    if (future >= want) return 0;
    const size_t n = std::min(want - future, mScratch.size());
    const float voiced_share = VoicingAt(mVoicing, mElapsed + n / 2);
    Synthesize(n);
    mSyncBuffer->PushBack(mOutPtr.data(), n);
    if (mStatistics) {
        const size_t voice = static_cast<size_t>(voiced_share * static_cast<float>(n) + 0.5f);
        mStatistics->ExpandedVoiceSamples(voice);
        mStatistics->ExpandedNoiseSamples(n - voice);
    }
    return n;
}

void Expand::Generate(size_t n, int16_t* const* out) {
    if (!mAnalysed) Analyse();
    size_t done = 0;
    while (done < n) {
        const size_t chunk = std::min(n - done, mScratch.size());
        Synthesize(chunk);
        for (size_t c = 0; c < mChannels.size(); ++c)
            std::copy(mOut[c].begin(), mOut[c].begin() + static_cast<std::ptrdiff_t>(chunk), out[c] + done);
        done += chunk;
    }
}

}  // namespace webrtc_vrio
