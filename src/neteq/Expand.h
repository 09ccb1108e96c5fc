// Concealment of missing audio. On the first expansion after real audio it analyses the newest
// history: the pitch period (4 kHz search, refined at the full rate), how periodic the signal is,
// and per channel the last period, the energy and the spectral envelope. It then continues the
// waveform period by period in step with the history, mixes in shaped noise in proportion to how
// unperiodic the signal is and more so the longer the loss lasts (a repeated period soon sounds
// buzzy), and fades the whole out steadily after the first 10 ms, to silence (or to the background
// noise when that mode is on) within about a quarter second. The join is a cross-fade over the
// look-ahead that the synchronisation buffer keeps unplayed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "neteq/BackgroundNoise.h"
#include "neteq/DspHelper.h"
#include "neteq/RandomVector.h"
#include "neteq/SyncBuffer.h"

namespace webrtc_vrio {

class StatisticsCalculator;

// Thread safety: none; owned by the engine and used under its mutex.
class Expand {
public:
    Expand(BackgroundNoise* background_noise, SyncBuffer* sync_buffer, RandomVector* random_vector,
           StatisticsCalculator* statistics, int fs_hz, size_t channels);

    // The next expansion starts a new loss: it analyses the history afresh.
    void Reset();
    // Appends concealment to the synchronisation buffer until at least `output_size_samples`
    // beyond the overlap are unplayed. Returns the samples appended per channel.
    size_t Process(size_t output_size_samples);
    // Continues the concealment by `n` samples per channel into out[c] without touching the
    // synchronisation buffer (merge and the fade-in after a loss join onto this).
    void Generate(size_t n, int16_t* const* out);

    bool active() const { return mAnalysed; }
    // The present gain of the concealment on a channel, 0..1.
    float MuteFactor(size_t channel) const;
    // Faded out completely on every channel.
    bool Muted() const;
    size_t overlap_length() const { return mOverlapLength; }
    // The longest pitch period over the channels.
    size_t pitch_period() const { return mPitch; }
    // Largest number of samples one Generate() may ask for per call.
    size_t max_generate() const { return mScratch.size(); }

    // Tuning, in ms: full level kept at first (the continuation of a well-predicted period is good
    // for a while), then a steady fade of 3 dB per 10 ms, cut to zero at -60 dB; noise replaces
    // the periodic part linearly over 200 ms.
    static constexpr int kHoldMs = 10;
    static constexpr float kFadeDbPer10Ms = 3.0f;
    static constexpr float kSilenceGain = 0.001f;
    static constexpr int kVoicingDecayMs = 200;

private:
    void Analyse();
    float GainAt(size_t t) const;
    float VoicingAt(float voicing, size_t t) const;
    // n samples of every channel into mOut[c] (int16), advancing the state.
    void Synthesize(size_t n);

    struct Channel {
        std::vector<float> period;  // the last pitch period of the history
        float a[dsp::kMaxLpcOrder + 1] = {1};
        float excitation = 0;       // noise excitation level
        float state[BackgroundNoise::kLpcOrder] = {};
        float gain = 1;
        size_t pitch = 1;
        size_t phase = 0;
        float voicing = 0;
    };

    BackgroundNoise* mBackgroundNoise;
    SyncBuffer* mSyncBuffer;
    RandomVector* mRandomVector;
    StatisticsCalculator* mStatistics;
    const int mFsHz;
    const size_t mOverlapLength;
    const size_t mHistoryLength;  // 40 ms
    const size_t mHoldSamples;
    const float mFadePerSample;
    bool mAnalysed = false;
    size_t mPitch = 0;
    float mVoicing = 0;
    size_t mElapsed = 0;  // samples since the loss began
    std::vector<Channel> mChannels;
    std::vector<float> mMono;
    std::vector<float> mDecimated;
    std::vector<float> mScratch;     // float work, one channel
    std::vector<float> mNoise;
    std::vector<float> mBgn;
    std::vector<std::vector<int16_t>> mOut;
    std::vector<int16_t*> mOutPtr;
    std::vector<std::vector<int16_t>> mFade;
    std::vector<const int16_t*> mFadePtr;
};

}  // namespace webrtc_vrio
