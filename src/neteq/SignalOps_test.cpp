// The signal operations on real signals (a tone, a harmonic voice-like signal, noise, speech from
// espeak-ng), each against the criterion of its role.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "neteq/Accelerate.h"
#include "neteq/BackgroundNoise.h"
#include "neteq/ComfortNoise.h"
#include "neteq/DtmfToneGenerator.h"
#include "neteq/Expand.h"
#include "neteq/Merge.h"
#include "neteq/Normal.h"
#include "neteq/PostDecodeVad.h"
#include "neteq/PreemptiveExpand.h"
#include "neteq/StatisticsCalculator.h"
#include "neteq/SyncBuffer.h"
#include "neteq/test/SignalMetrics.h"
#include "neteq/test/Speech.h"

namespace webrtc_vrio {
namespace {

using neteq_test::MaxStep;
using neteq_test::MeanSquare;

// Every test runs at 48 kHz, so 10 ms is 480 samples and 1 ms is 48.
constexpr int kFs = 48000;
constexpr size_t k10ms = 480;

enum class Kind { kTone, kHarmonic, kNoise, kSpeech };
const char* Name(Kind k) {
    switch (k) {
        case Kind::kTone: return "tone";
        case Kind::kHarmonic: return "harmonic";
        case Kind::kNoise: return "noise";
        case Kind::kSpeech: return "speech";
    }
    return "";
}

// `n` samples of a signal; channel 1 of a stereo pair is a different signal of the same kind.
std::vector<int16_t> Signal(Kind kind, size_t n, int channel = 0, double amplitude = 8000) {
    std::vector<int16_t> x(n);
    // Seeded per channel, so every run gets the same noise and the two channels differ.
    std::mt19937 rng(11 + static_cast<unsigned>(channel));
    // A standard deviation of a third of the amplitude keeps nearly all samples within ±amplitude
    // before clamping.
    std::normal_distribution<double> gauss(0, amplitude / 3);
    const double f0 = channel == 0 ? 150.0 : 123.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kFs;
        double v = 0;
        switch (kind) {
            case Kind::kTone: v = amplitude * std::sin(2 * M_PI * (channel == 0 ? 440.0 : 300.0) * t); break;
            case Kind::kHarmonic:
                // Six harmonics of f0 with amplitudes falling as 1/(1.5h), each with its own
                // phase, so the waveform is not a plain sine.
                for (int h = 1; h <= 6; ++h) v += amplitude / (h * 1.5) * std::sin(2 * M_PI * f0 * h * t + 0.3 * h);
                break;
            case Kind::kNoise: v = gauss(rng); break;
            // Speech is filled in after the loop; until then these samples stay zero.
            case Kind::kSpeech: break;
        }
        // Clamps to the int16 range so the cast cannot wrap.
        x[i] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, v)));
    }
    if (kind == Kind::kSpeech) {
        // Synthesised once per process and shared by all calls. It is empty when synthesis is
        // unavailable, which leaves x all zero and lets tests detect that and skip.
        static const std::vector<int16_t> speech =
            neteq_test::EspeakSpeech("a long voiced vowel, aaaah, and then some more speech", kFs, 1);
        // Reads from 24000 samples in, with channel 1 further along. The index wraps modulo the
        // clip length, so any n fits.
        for (size_t i = 0; i < n && !speech.empty(); ++i) x[i] = speech[(i + 24000 + 7919 * static_cast<size_t>(channel)) % speech.size()];
    }
    return x;
}

// The concealment of a loss after `history` samples of each channel's signal, played out
// 10 ms at a time.
struct ExpandRig {
    // The default mode is off, so concealment fades to silence unless a test asks for background
    // noise.
    ExpandRig(size_t channels, BackgroundNoise::Mode mode = BackgroundNoise::kBgnOff)
        : sync(channels, 8640 * 6),
          bgn(channels, kFs, mode),
          expand(&bgn, &sync, &random, &stats, kFs, channels) {}
    void Fill(const std::vector<std::vector<int16_t>>& signals, size_t history) {
        std::vector<const int16_t*> p;
        for (const auto& s : signals) p.push_back(s.data());
        sync.PushBack(p.data(), history);
        // Marks all but the last overlap_length samples as played; that point is what the tests
        // call played_until.
        sync.set_next_index(sync.Size() - expand.overlap_length());
    }
    // One 10 ms concealment, played; returns the played samples of each channel.
    std::vector<std::vector<int16_t>> PlayOne() {
        // Process appends the concealment to the sync buffer, and the read that follows plays 10
        // ms from next_index.
        expand.Process(k10ms);
        std::vector<int16_t> inter(k10ms * sync.Channels());
        sync.GetNextAudioInterleaved(k10ms, inter.data());
        std::vector<std::vector<int16_t>> out(sync.Channels(), std::vector<int16_t>(k10ms));
        for (size_t i = 0; i < k10ms; ++i)
            for (size_t c = 0; c < sync.Channels(); ++c) out[c][i] = inter[i * sync.Channels() + c];
        return out;
    }
    // Declaration order matters: sync, bgn, random and stats are built before expand, which
    // receives pointers to them.
    SyncBuffer sync;
    BackgroundNoise bgn;
    RandomVector random;
    StatisticsCalculator stats;
    Expand expand;
};

class ExpandTest : public ::testing::TestWithParam<Kind> {};

TEST_P(ExpandTest, ContinuesWithoutClickNoLouderAndFadesOut) {
    const Kind kind = GetParam();
    const size_t history = 9600;  // 200 ms before the loss
    std::vector<std::vector<int16_t>> signals = {Signal(kind, history + 48000, 0), Signal(kind, history + 48000, 1)};
    // An all-zero start means speech synthesis was unavailable.
    if (kind == Kind::kSpeech && MeanSquare(signals[0].data(), 1000) == 0) GTEST_SKIP() << "espeak-ng or ffmpeg missing";
    ExpandRig rig(2);
    rig.Fill(signals, history);
    const size_t played_until = history - rig.expand.overlap_length();  // the look-ahead is not played

    std::vector<std::vector<int16_t>> out(2);
    // Stops at the first muted block or after 40 blocks (400 ms), whichever comes first.
    for (int call = 0; call < 40 && !rig.expand.Muted(); ++call) {
        auto block = rig.PlayOne();
        for (size_t c = 0; c < 2; ++c) out[c].insert(out[c].end(), block[c].begin(), block[c].end());
    }
    ASSERT_TRUE(rig.expand.Muted()) << Name(kind) << ": still audible after 400 ms";
    EXPECT_LE(out[0].size(), 30 * k10ms) << "fading should reach silence within 300 ms";

    for (size_t c = 0; c < 2; ++c) {
        const std::vector<int16_t>& x = signals[c];
        // The largest step between neighbours in the 20 ms before the join is the yardstick for a
        // discontinuity.
        const int own_step = MaxStep(x.data() + played_until - 960, 960);
        // The join: the last played sample and the first 2 ms of concealment.
        std::vector<int16_t> joined(x.begin() + static_cast<std::ptrdiff_t>(played_until - 1),
                                    x.begin() + static_cast<std::ptrdiff_t>(played_until));
        joined.insert(joined.end(), out[c].begin(), out[c].begin() + 96);
        // The join may step at most twice the signal's own largest step, plus one.
        EXPECT_LE(MaxStep(joined.data(), joined.size()), 2 * own_step + 1) << Name(kind) << " ch" << c;

        // No louder than before the loss, and fading steadily after the first 10 ms.
        const double before = MeanSquare(x.data() + played_until - 960, 960);
        // Steadily: every block below the one 20 ms earlier (the fade outweighs the noise's own
        // ups and downs over that span).
        std::vector<double> blocks;
        for (size_t b = 0; b + k10ms <= out[c].size(); b += k10ms) {
            blocks.push_back(MeanSquare(out[c].data() + b, k10ms));
            // The factor 1.26 is 10^(1/10), which is 1 dB in power.
            EXPECT_LE(blocks.back(), before * 1.26) << Name(kind) << " ch" << c << " block " << b / k10ms;  // +1 dB
            // Starts at the fourth block and compares it with blocks[size-3], two blocks back.
            // All-zero blocks are exempt, since silence cannot fall further.
            if (blocks.size() > 3 && blocks.back() > 0) {
                EXPECT_LT(blocks.back(), blocks[blocks.size() - 3]) << Name(kind) << " ch" << c << " block " << b / k10ms;
            }
        }
        // In step with the pitch: the first 10 ms follow the true continuation.
        if (kind == Kind::kTone || kind == Kind::kHarmonic) {
            std::vector<float> a(k10ms), b(k10ms);
            for (size_t i = 0; i < k10ms; ++i) a[i] = out[c][i], b[i] = x[played_until + i];
            // The correlation exceeds 0.9 only if the concealment kept the phase of the true
            // continuation from played_until on.
            EXPECT_GT(dsp::NormalizedCorrelation(a.data(), b.data(), k10ms), 0.9) << Name(kind) << " ch" << c;
        }
        // Noise is concealed by noise, not by a repeated period.
        if (kind == Kind::kNoise) {
            // Takes the first 50 ms of concealment.
            std::vector<float> y(out[c].begin(), out[c].begin() + 2400);
            double worst = 0;
            // Lags of 120 to 900 samples (2.5 to 18.75 ms); strong self-similarity at any of them
            // would show a repeated period.
            for (size_t lag = 120; lag <= 900; ++lag)
                worst = std::max(worst, dsp::NormalizedCorrelation(y.data() + lag, y.data(), 2400 - lag));
            EXPECT_LT(worst, 0.5) << "buzzy repetition of a noise period";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, ExpandTest, ::testing::Values(Kind::kTone, Kind::kHarmonic, Kind::kNoise, Kind::kSpeech),
                         [](const ::testing::TestParamInfo<Kind>& p) { return std::string(Name(p.param)); });

TEST(ExpandTest, LoudSignalSaturatesInsteadOfWrapping) {
    EXPECT_EQ(dsp::Saturate(40000.f), 32767);
    EXPECT_EQ(dsp::Saturate(-40000.f), -32768);
    // A clipped 100 Hz signal with noise on top: its concealment adds noise at full scale.
    std::vector<int16_t> x(9600);
    std::mt19937 rng(3);
    std::normal_distribution<double> gauss(0, 4000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, 60000 * std::sin(2 * M_PI * 100 * i / kFs) + gauss(rng))));
    ExpandRig rig(1);
    rig.Fill({x}, x.size());
    for (int call = 0; call < 10; ++call) {
        auto block = rig.PlayOne();
        // A wrap jumps by ~65000 between neighbours.
        EXPECT_LT(MaxStep(block[0].data(), k10ms), 40000);
    }
}

TEST(ExpandTest, BackgroundNoiseModeFadesToTheNoiseFloor) {
    std::vector<int16_t> x = Signal(Kind::kNoise, 48000, 0, 600);  // steady noise: -40 dBFS or so
    ExpandRig rig(1, BackgroundNoise::kBgnOn);
    // The estimate learns from the played history, 10 ms at a time.
    for (size_t off = 0; off + 960 <= x.size(); off += k10ms) {
        std::vector<const int16_t*> p = {x.data() + off};
        rig.bgn.Update(p.data(), 960);
    }
    ASSERT_TRUE(rig.bgn.initialized());
    rig.Fill({x}, x.size());
    std::vector<int16_t> last;
    // After 600 ms of concealment only the last block is measured.
    for (int call = 0; call < 60; ++call) last = rig.PlayOne()[0];
    const double floor_db = 10 * std::log10(MeanSquare(last.data(), k10ms));
    const double noise_db = 10 * std::log10(rig.bgn.Energy(0));
    // The last block must lie within 3 dB of the estimated noise energy of channel 0.
    EXPECT_NEAR(floor_db, noise_db, 3.0);
}

// Merge after 20 ms of concealment of a harmonic signal, with the decoded audio following the
// true timeline.
TEST(MergeTest, AlignsCrossFadesAndMatchesEnergy) {
    const size_t history = 9600;
    const std::vector<int16_t> x = Signal(Kind::kHarmonic, history + 48000);
    ExpandRig rig(1);
    rig.Fill({x}, history);
    std::vector<int16_t> played;
    // Six 10 ms concealment blocks are played before the decoded audio arrives.
    for (int call = 0; call < 6; ++call) {
        auto b = rig.PlayOne();
        played.insert(played.end(), b[0].begin(), b[0].end());
    }
    Merge merge(kFs, 1, &rig.expand, &rig.sync);
    const size_t decoded_len = 960;
    std::vector<int16_t> decoded(x.begin() + 20000, x.begin() + 20000 + static_cast<std::ptrdiff_t>(decoded_len));
    const int16_t* d = decoded.data();
    const size_t unplayed_before = rig.sync.FutureLength();
    // Merge may shift the decoded audio by up to one pitch period to align it, and appends that
    // many extra samples.
    const size_t appended = merge.Process(&d, decoded_len);
    EXPECT_LE(merge.last_shift(), rig.expand.pitch_period());
    EXPECT_EQ(appended, decoded_len + merge.last_shift());
    EXPECT_EQ(rig.sync.FutureLength(), unplayed_before + appended);

    std::vector<int16_t> rest(rig.sync.FutureLength());
    // Plays everything Merge left unplayed.
    rig.sync.GetNextAudioInterleaved(rest.size(), rest.data());
    std::vector<int16_t> all = played;
    all.insert(all.end(), rest.begin(), rest.end());
    const int own_step = MaxStep(x.data() + history - 960, 960);
    // Checks steps over the last 10 ms of concealment and all of the merged audio.
    EXPECT_LE(MaxStep(all.data() + played.size() - 480, 480 + rest.size()), 2 * own_step + 1);
    // The level at the join follows the concealment's, then reaches the decoded audio's own.
    const double conceal = MeanSquare(played.data() + played.size() - 480, 480);
    // Measures 1 ms starting 30 + last_shift samples into the merged audio, which may be at most
    // 1.6 times the level of the last 10 ms of concealment.
    const double join = MeanSquare(rest.data() + 30 + merge.last_shift(), 48);  // the first 1 ms
    EXPECT_LE(join, conceal * 1.6);
    const double tail_out = MeanSquare(rest.data() + rest.size() - 240, 240);
    const double tail_dec = MeanSquare(decoded.data() + decoded_len - 240, 240);
    // The last 5 ms must match the decoded input's level within 0.5 dB, meaning the merge gain has
    // reached 1.
    EXPECT_NEAR(10 * std::log10(tail_out / tail_dec), 0.0, 0.5);
}

TEST(NormalTest, PassesAudioThroughAndFadesInOnlyUpwardsAfterConcealment) {
    const std::vector<int16_t> x = Signal(Kind::kHarmonic, 30000);
    // Untouched after normal audio.
    {
        SyncBuffer sync(1, 8640 * 6);
        // With no expand and no background noise, kModeNormal must leave the decoded audio
        // bit-exact.
        Normal normal(kFs, 1, nullptr, nullptr, &sync);
        std::vector<int16_t> d(x.begin(), x.begin() + 960);
        int16_t* p = d.data();
        normal.Process(&p, 960, kModeNormal);
        // The decoded block ends up as the last 960 samples of the buffer.
        EXPECT_TRUE(std::equal(d.begin(), d.end(), sync.Channel(0) + sync.Size() - 960));
    }
    // After 80 ms of concealment the gain climbs from the concealment's to 1, never above.
    ExpandRig rig(1);
    rig.Fill({x}, 9600);
    for (int call = 0; call < 8; ++call) rig.PlayOne();
    // After 80 ms the mute factor has fallen, but not to zero, so the climb back is measurable.
    const float mute = rig.expand.MuteFactor(0);
    ASSERT_LT(mute, 0.6f);
    ASSERT_GT(mute, 0.0f);
    Normal normal(kFs, 1, &rig.expand, nullptr, &rig.sync);
    std::vector<int16_t> dc(960, 10000);  // a constant shows the gain directly
    int16_t* p = dc.data();
    normal.Process(&p, 960, kModeExpand);
    const int16_t* out = rig.sync.Channel(0) + rig.sync.Size() - 960;
    const size_t overlap = rig.expand.overlap_length();
    // At the end of the overlap the gain still roughly equals the concealment's mute factor.
    EXPECT_NEAR(out[overlap] / 10000.0, mute, 0.07);
    // From there the gain only rises, never passes 10000, and reaches exactly 1 by the last
    // sample.
    for (size_t i = overlap + 1; i < 960; ++i) {
        ASSERT_GE(out[i], out[i - 1]) << i;
        ASSERT_LE(out[i], 10000) << i;
    }
    EXPECT_EQ(out[959], 10000);
}

struct StretchCase {
    Kind kind;
    bool fast;
};

// 30 ms of input, as the engine hands it over.
constexpr size_t k30ms = 1440;

TEST(AccelerateTest, RemovesReportedPeriodsKeepingPitchAndSmoothness) {
    BackgroundNoise bgn(1, kFs, BackgroundNoise::kBgnOff);
    Accelerate acc(kFs, 1, bgn);
    // Covers both the normal and the fast mode, each on a harmonic signal and on speech.
    for (bool fast : {false, true}) {
        for (Kind kind : {Kind::kHarmonic, Kind::kSpeech}) {
            const std::vector<int16_t> x = Signal(kind, 4800);
            if (MeanSquare(x.data(), 1000) == 0) continue;
            const int16_t* in = x.data();
            std::vector<int16_t> y(k30ms);
            int16_t* out = y.data();
            size_t out_len = 0, removed = 0;
            const auto rc = acc.Process(&in, k30ms, fast, &out, &out_len, &removed);
            ASSERT_EQ(rc, TimeStretch::kSuccess) << Name(kind) << " fast=" << fast;
            // Every sample is accounted for, either kept or removed.
            EXPECT_EQ(out_len + removed, k30ms);
            // At least 120 samples (2.5 ms) must go.
            EXPECT_GE(removed, 120u);
            // What stays is untouched outside the cross-fade.
            const size_t middle = 720;
            // Samples from 15 ms plus the removed stretch on reappear unchanged, moved left by
            // `removed`.
            EXPECT_TRUE(std::equal(x.begin() + static_cast<std::ptrdiff_t>(middle + removed),
                                   x.begin() + static_cast<std::ptrdiff_t>(k30ms), y.begin() + static_cast<std::ptrdiff_t>(middle)));
            // The cross-fade may step at most twice the input's largest step.
            EXPECT_LE(MaxStep(y.data(), out_len), 2 * MaxStep(x.data(), k30ms) + 1);
            if (kind == Kind::kHarmonic) {
                const double f_in = neteq_test::AutocorrelationF0(x.data(), k30ms, kFs);
                const double f_out = neteq_test::AutocorrelationF0(y.data(), out_len, kFs);
                // The autocorrelation pitch must stay within 1%.
                EXPECT_NEAR(f_out / f_in, 1.0, 0.01) << "fast=" << fast;
                if (fast) {
                    // Fast mode removes whole periods: a multiple of the pitch and more than one
                    // of them.
                    EXPECT_EQ(removed % acc.Analyse(&in, k30ms).pitch, 0u);
                    EXPECT_GT(removed, acc.Analyse(&in, k30ms).pitch);
                }
            }
        }
    }
}

TEST(AccelerateTest, RefusesActiveNoiseButShortensPassiveNoise) {
    BackgroundNoise bgn(1, kFs, BackgroundNoise::kBgnOff);
    Accelerate acc(kFs, 1, bgn);
    const std::vector<int16_t> loud = Signal(Kind::kNoise, k30ms, 0, 8000);
    const int16_t* in = loud.data();
    std::vector<int16_t> y(k30ms);
    int16_t* out = y.data();
    size_t out_len = 0, removed = 0;
    // Loud noise is refused, and the output equals the input.
    EXPECT_EQ(acc.Process(&in, k30ms, false, &out, &out_len, &removed), TimeStretch::kNoStretch);
    EXPECT_EQ(removed, 0u);
    EXPECT_EQ(y, loud);
    // Skipping the check stretches whatever the correlation.
    acc.set_skip_check(true);
    EXPECT_EQ(acc.Process(&in, k30ms, false, &out, &out_len, &removed), TimeStretch::kSuccess);
    acc.set_skip_check(false);
    const std::vector<int16_t> quiet = Signal(Kind::kNoise, k30ms, 0, 20);
    in = quiet.data();
    // Noise of amplitude 20 is shortened anyway and reported as a low-energy success.
    EXPECT_EQ(acc.Process(&in, k30ms, false, &out, &out_len, &removed), TimeStretch::kSuccessLowEnergy);
    EXPECT_EQ(out_len + removed, k30ms);
    // Too short: copied through.
    EXPECT_EQ(acc.Process(&in, 239 * 6 - 1, false, &out, &out_len, &removed), TimeStretch::kError);
}

TEST(PreemptiveExpandTest, InsertsOnePeriodAfterThePlayedPart) {
    BackgroundNoise bgn(1, kFs, BackgroundNoise::kBgnOff);
    PreemptiveExpand pe(kFs, 1, bgn, 30);
    const std::vector<int16_t> x = Signal(Kind::kHarmonic, k30ms);
    const int16_t* in = x.data();
    // Gives room for the input plus 15 ms (720 samples), as Process requires.
    std::vector<int16_t> y(k30ms + 720);
    int16_t* out = y.data();
    size_t out_len = 0, added = 0;
    // 480 samples (10 ms) are already played, still before the 15 ms insertion point.
    ASSERT_EQ(pe.Process(&in, k30ms, 480, &out, &out_len, &added), TimeStretch::kSuccess);
    EXPECT_EQ(out_len, k30ms + added);
    // Exactly one pitch period is inserted.
    EXPECT_EQ(added, pe.Analyse(&in, k30ms).pitch);
    EXPECT_TRUE(std::equal(x.begin(), x.begin() + 720, y.begin()));  // the first 15 ms stay
    // Everything from 15 ms on reappears, moved right by the inserted period.
    EXPECT_TRUE(std::equal(x.begin() + 720, x.end(), y.begin() + 720 + static_cast<std::ptrdiff_t>(added)));
    EXPECT_LE(MaxStep(y.data(), out_len), 2 * MaxStep(x.data(), k30ms) + 1);
    const double f_in = neteq_test::AutocorrelationF0(x.data(), k30ms, kFs);
    const double f_out = neteq_test::AutocorrelationF0(y.data(), out_len, kFs);
    EXPECT_NEAR(f_out / f_in, 1.0, 0.01);
    // More than 15 ms already played: no stretch; nearly everything played: refused.
    EXPECT_EQ(pe.Process(&in, k30ms, 721, &out, &out_len, &added), TimeStretch::kNoStretch);
    EXPECT_EQ(pe.Process(&in, k30ms, k30ms - 30, &out, &out_len, &added), TimeStretch::kError);
    const std::vector<int16_t> loud = Signal(Kind::kNoise, k30ms, 0, 8000);
    in = loud.data();
    // Loud noise is neither alike across periods nor passive.
    EXPECT_EQ(pe.Process(&in, k30ms, 0, &out, &out_len, &added), TimeStretch::kNoStretch);
}

TEST(SyncBufferTest, PopBackShrinksTheUnplayedPartAndZerosOnlyTheOldestHistory) {
    // A ramp of 1..1000 makes each sample's origin readable from its value.
    SyncBuffer sync(1, 1000);
    std::vector<int16_t> ramp(1000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i + 1);
    const int16_t* p = ramp.data();
    sync.PushBack(&p, 1000);
    sync.set_next_index(900);  // 100 unplayed: 901..1000
    // Drops 40 of the 100 unplayed samples. The rest move 40 places towards the end, so position
    // 40 holds 1 and the freed front is zero.
    sync.PopBack(40);
    EXPECT_EQ(sync.FutureLength(), 60u);
    EXPECT_EQ(sync.Channel(0)[sync.next_index()], 901);  // the unplayed part keeps its samples
    for (size_t i = 0; i < 40; ++i) EXPECT_EQ(sync.Channel(0)[i], 0);
    EXPECT_EQ(sync.Channel(0)[40], 1);
    std::vector<int16_t> out(60);
    // A request for 100 returns only the 60 that remain, 901 through 960.
    EXPECT_EQ(sync.GetNextAudioInterleaved(100, out.data()), 60u);
    EXPECT_EQ(out[59], 960);
}

TEST(ComfortNoiseTest, PlaysAtTheSidLevel) {
    // One generator is shared by every instance below.
    RandomVector random;
    // Three SID frames whose first bytes set the level; the noise must sit that many dB below full
    // scale, within 1.5 dB.
    for (const std::vector<uint8_t>& sid : {std::vector<uint8_t>{40}, std::vector<uint8_t>{60, 200, 90, 160, 127},
                                            std::vector<uint8_t>{25, 30, 220}}) {
        ComfortNoise cn(kFs, 2, &random);
        ASSERT_EQ(cn.UpdateParameters(sid.data(), sid.size()), 0);
        std::vector<int16_t> l(48000), r(48000);
        int16_t* out[2] = {l.data(), r.data()};
        cn.Generate(48000, out);
        const double level_db = 10 * std::log10(MeanSquare(l.data(), l.size()) / (32767.0 * 32767.0));
        EXPECT_NEAR(level_db, -static_cast<double>(sid[0]), 1.5) << "SID level " << int(sid[0]);
        // Both channels carry the same noise.
        EXPECT_EQ(l, r);
    }
    ComfortNoise cn(kFs, 1, &random);
    const uint8_t bad = 128;
    // A level byte of 128 and a null, empty frame are both refused with -1.
    EXPECT_EQ(cn.UpdateParameters(&bad, 1), -1);
    EXPECT_EQ(cn.UpdateParameters(nullptr, 0), -1);
}

TEST(DtmfToneGeneratorTest, EveryEventAtItsRfc4733Frequencies) {
    // The eight DTMF frequencies; each event uses one low and one high.
    const double all[8] = {697, 770, 852, 941, 1209, 1336, 1477, 1633};
    for (int fs : {8000, 16000, 48000}) {
        for (int event = 0; event < 16; ++event) {
            DtmfToneGenerator gen;
            ASSERT_EQ(gen.Init(fs, event, 10), 0);
            // Generates 100 ms of tone at each rate.
            std::vector<int16_t> tone(static_cast<size_t>(fs / 10));
            int16_t* out = tone.data();
            gen.Generate(tone.size(), 1, &out, false);
            double low = 0, high = 0;
            DtmfToneGenerator::Frequencies(event, &low, &high);
            const double e_low = neteq_test::ToneEnergy(tone.data(), tone.size(), fs, low);
            const double e_high = neteq_test::ToneEnergy(tone.data(), tone.size(), fs, high);
            for (double f : all) {
                if (f == low || f == high) continue;
                const double e = neteq_test::ToneEnergy(tone.data(), tone.size(), fs, f);
                // Every other DTMF frequency must be more than 20 dB below the weaker of the
                // event's two tones.
                EXPECT_LT(e * 100, std::min(e_low, e_high)) << "event " << event << " at " << f << " Hz, fs " << fs;
            }
            // -10 dBm0 in all.
            const double level = 10 * std::log10(MeanSquare(tone.data(), tone.size()) /
                                                 std::pow(32767.0 * std::pow(10.0, -3.14 / 20) / std::sqrt(2.0), 2));
            EXPECT_NEAR(level, -10.0, 0.5);
        }
    }
    DtmfToneGenerator gen;
    // Event 16 and level 64 are both refused as parameter errors.
    EXPECT_EQ(gen.Init(8000, 16, 0), DtmfToneGenerator::kParameterError);
    EXPECT_EQ(gen.Init(8000, 1, 64), DtmfToneGenerator::kParameterError);
}

TEST(PostDecodeVadTest, SpeechIsActiveAndPausesArePassive) {
    const std::vector<int16_t> speech = neteq_test::EspeakSpeech("one two three", kFs, 1);
    if (speech.empty()) GTEST_SKIP() << "espeak-ng or ffmpeg missing";
    PostDecodeVad vad;
    vad.Enable();
    // One second of faint hiss (standard deviation 10) comes before the speech.
    std::vector<int16_t> signal(48000, 0);  // a second of near silence first
    std::mt19937 rng(5);
    std::normal_distribution<double> hiss(0, 10);
    for (auto& s : signal) s = static_cast<int16_t>(hiss(rng));
    const size_t speech_start = signal.size();
    signal.insert(signal.end(), speech.begin(), speech.end());
    int active_in_silence = 0, active_in_loud_speech = 0, loud_frames = 0;
    for (size_t off = 0; off + k10ms <= signal.size(); off += k10ms) {
        vad.Update(signal.data() + off, k10ms, 1, AudioDecoder::kSpeech, kFs);
        // Parses as (active && off > 4800) ? 1 : 0, so activity in the first 100 ms of hiss is not
        // counted.
        if (off < speech_start) active_in_silence += vad.active_speech() && off > 4800 ? 1 : 0;
        else if (MeanSquare(signal.data() + off, k10ms) > 1e5) {
            ++loud_frames;
            active_in_loud_speech += vad.active_speech();
        }
    }
    EXPECT_EQ(active_in_silence, 0);
    // More than 20 loud frames are required, so the all-active check that follows means something.
    ASSERT_GT(loud_frames, 20);
    EXPECT_EQ(active_in_loud_speech, loud_frames);
    // A frame typed as comfort noise turns activity off regardless of its content.
    vad.Update(signal.data(), k10ms, 1, AudioDecoder::kComfortNoise, kFs);
    EXPECT_FALSE(vad.active_speech());
}

}  // namespace
}  // namespace webrtc_vrio
