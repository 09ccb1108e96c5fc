// The resampling stage between a decoder and the engine: the rate the engine plays each decoder
// rate at, the signal that comes out (a tone stays that tone at the new rate), frames cut any way
// giving one continuous output, exact counts against the timeline, a rate change and a reset.
#include "neteq/DecoderOutputResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "neteq/PlayoutRate.h"

namespace webrtc_vrio {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> Tone(double hz, int rate, size_t samples, size_t channels, double amplitude = 12000) {
    std::vector<int16_t> x(samples * channels);
    for (size_t i = 0; i < samples; ++i)
        for (size_t c = 0; c < channels; ++c)
            x[i * channels + c] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * hz * i / rate + c)));
    return x;
}

// The timeline's samples for a frame of `n` input samples starting `from` input samples into the
// stream (what the timestamp scaler gives a packet): floor-mapped, so the frames add up exactly.
size_t Span(uint64_t from, size_t n, int in_hz, int out_hz) {
    const auto at = [&](uint64_t x) { return x * static_cast<uint64_t>(out_hz) / static_cast<uint64_t>(in_hz); };
    return static_cast<size_t>(at(from + n) - at(from));
}

// Runs `in` through a fresh stage in frames of the given sizes (cycled), as the engine does.
std::vector<int16_t> Resample(DecoderOutputResampler* r, const std::vector<int16_t>& in, size_t channels,
                         const std::vector<size_t>& frame_sizes, int in_hz, int out_hz, uint64_t start = 0) {
    std::vector<int16_t> out;
    std::vector<int16_t> buf(8192 * channels);
    size_t pos = 0;
    for (size_t k = 0; pos < in.size() / channels; ++k) {
        const size_t n = std::min(frame_sizes[k % frame_sizes.size()], in.size() / channels - pos);
        const size_t want = Span(start + pos, n, in_hz, out_hz);
        EXPECT_EQ(r->Process(in.data() + pos * channels, n, want, buf.data(), buf.size()), want);
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(want * channels));
        EXPECT_LE(r->carry_samples(), DecoderOutputResampler::kMaxCarrySamples);
        pos += n;
    }
    return out;
}

// Signal-to-error ratio of channel `c` of `y` against the ideal tone at the output rate, at the
// best delay (the resampler's filter delays by a fraction of a sample too), skipping the start.
double ToneSnrDb(const std::vector<int16_t>& y, size_t channels, size_t c, double hz, int rate, double amplitude) {
    const size_t n = y.size() / channels;
    const size_t skip = static_cast<size_t>(rate / 50);  // 20 ms: the filter's start from silence
    auto snr_over = [&](double delay, size_t end) {
        double es = 0, ee = 0;
        for (size_t i = skip; i < end; ++i) {
            const double r = amplitude * std::sin(2 * kPi * hz * (static_cast<double>(i) - delay) / rate + c);
            const double e = y[i * channels + c] - r;
            es += r * r;
            ee += e * e;
        }
        return 10 * std::log10(es / std::max(ee, 1e-9));
    };
    // The delay is found on 50 ms (coarse over whole samples, then a ternary search around the
    // best) and the ratio taken over everything.
    const size_t window = std::min(n, skip + static_cast<size_t>(rate / 20));
    auto snr = [&](double delay) { return snr_over(delay, window); };
    double best = 0;
    for (double d = 0; d < 160; d += 1)
        if (snr(d) > snr(best)) best = d;
    double lo = best - 1, hi = best + 1;
    for (int it = 0; it < 60; ++it) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (snr(m1) > snr(m2)) hi = m2;
        else lo = m1;
    }
    return snr_over((lo + hi) / 2, n);
}

TEST(PlayoutRateTest, EachDecoderRateHasTheLowestEngineRateThatHoldsIt) {
    const std::pair<int, int> table[] = {{8000, 8000},   {16000, 16000}, {32000, 32000}, {48000, 48000},
                                         {7350, 8000},   {11025, 16000}, {12000, 16000}, {22050, 32000},
                                         {24000, 32000}, {44100, 48000}, {64000, 48000}, {88200, 48000},
                                         {96000, 48000}};
    for (const auto& [decoder, engine] : table) {
        EXPECT_EQ(PlayoutRateHz(decoder), engine) << decoder;
        EXPECT_EQ(IsPlayoutRate(decoder), decoder == engine) << decoder;
    }
}

struct RateCase {
    int in_hz;
    size_t channels;
    size_t frame;  // samples per channel per decoded frame
};

class ResamplerRates : public ::testing::TestWithParam<RateCase> {};

// A second of a 1 kHz tone in frames of the codec's size: every frame gets exactly the
// timeline's count, nothing is repeated or left out, and the tone comes out at the engine's rate
// within 80 dB (quality 5 keeps more than 90 dB in the band; 16-bit rounding of the output alone
// allows about 95 dB at this level).
TEST_P(ResamplerRates, AToneStaysThatToneAtTheEngineRate) {
    const RateCase rc = GetParam();
    const int out_hz = PlayoutRateHz(rc.in_hz);
    ASSERT_NE(out_hz, rc.in_hz);
    DecoderOutputResampler r;
    ASSERT_TRUE(r.Configure(rc.in_hz, out_hz, rc.channels));
    EXPECT_TRUE(r.ConfiguredFor(rc.in_hz, out_hz, rc.channels));
    const auto in = Tone(1000, rc.in_hz, static_cast<size_t>(rc.in_hz), rc.channels);
    const auto out = Resample(&r, in, rc.channels, {rc.frame}, rc.in_hz, out_hz);
    EXPECT_EQ(out.size() / rc.channels, Span(0, in.size() / rc.channels, rc.in_hz, out_hz));
    EXPECT_EQ(r.adjusted_samples(), 0u);
    for (size_t c = 0; c < rc.channels; ++c) EXPECT_GT(ToneSnrDb(out, rc.channels, c, 1000, out_hz, 12000), 80.0) << c;
}

INSTANTIATE_TEST_SUITE_P(DecoderRates, ResamplerRates,
                         ::testing::Values(RateCase{44100, 1, 1024}, RateCase{44100, 2, 1024}, RateCase{22050, 1, 1024},
                                           RateCase{24000, 2, 1024}, RateCase{11025, 1, 1024}, RateCase{12000, 1, 2048},
                                           RateCase{96000, 2, 1024}, RateCase{88200, 1, 1024}, RateCase{64000, 1, 960}),
                         [](const ::testing::TestParamInfo<RateCase>& p) {
                             return std::to_string(p.param.in_hz) + "Hz" + std::to_string(p.param.channels) + "ch";
                         });

// How a stream is cut into frames changes nothing: the output is one continuous signal, the same
// sample for sample whether the decoder hands over 1024, 480 or uneven frames.
TEST(DecoderOutputResamplerTest, FramesCutAnyWayGiveOneContinuousOutput) {
    const auto in = Tone(440, 44100, 44100 * 3 / 2, 2);
    DecoderOutputResampler a, b, c;
    ASSERT_TRUE(a.Configure(44100, 48000, 2));
    ASSERT_TRUE(b.Configure(44100, 48000, 2));
    ASSERT_TRUE(c.Configure(44100, 48000, 2));
    const auto whole = Resample(&a, in, 2, {1024}, 44100, 48000);
    EXPECT_EQ(Resample(&b, in, 2, {480}, 44100, 48000), whole);
    EXPECT_EQ(Resample(&c, in, 2, {1, 2047, 300, 73, 1024}, 44100, 48000), whole);
    EXPECT_EQ(a.adjusted_samples() + b.adjusted_samples() + c.adjusted_samples(), 0u);
}

// Whatever phase of the timeline a stream starts at (a packet's timestamp need not be a multiple
// of anything), the carry never runs dry or over.
TEST(DecoderOutputResamplerTest, AnyStartingPhaseKeepsToTheTimeline) {
    const auto in = Tone(440, 22050, 22050, 1);
    for (uint64_t start : {0u, 1u, 100u, 146u, 147u, 1023u}) {
        DecoderOutputResampler r;
        ASSERT_TRUE(r.Configure(22050, 32000, 1));
        Resample(&r, in, 1, {1024}, 22050, 32000, start);
        EXPECT_EQ(r.adjusted_samples(), 0u) << start;
    }
}

// A timeline that asks for more or less than the frame resamples to (the stream lost frames in
// between) still gets exactly its count; single samples are repeated or left out, and counted.
TEST(DecoderOutputResamplerTest, AJumpInTheTimelineIsMetWithSingleSamples) {
    const auto in = Tone(440, 44100, 1024, 1);
    DecoderOutputResampler r;
    ASSERT_TRUE(r.Configure(44100, 48000, 1));
    std::vector<int16_t> out(2048);
    EXPECT_EQ(r.Process(in.data(), 1024, 1114, out.data(), out.size()), 1114u);
    EXPECT_EQ(r.adjusted_samples(), 0u);
    EXPECT_EQ(r.Process(in.data(), 1024, 1120, out.data(), out.size()), 1120u);  // asks for more
    EXPECT_GT(r.adjusted_samples(), 0u);
    EXPECT_EQ(out[1119], out[1118]) << "the last sample stands in";
    const uint64_t before = r.adjusted_samples();
    EXPECT_EQ(r.Process(in.data(), 1024, 1100, out.data(), out.size()), 1100u);  // asks for less
    EXPECT_GT(r.adjusted_samples(), before);
    EXPECT_LE(r.carry_samples(), DecoderOutputResampler::kMaxCarrySamples);
    // Refusals: an output that does not fit, a frame above the longest, an idle stage.
    EXPECT_EQ(r.Process(in.data(), 1024, 1114, out.data(), 1000), 0u);
    std::vector<int16_t> longest(DecoderOutputResampler::kMaxInputPerChannel + 1);
    std::vector<int16_t> big(8000);
    EXPECT_EQ(r.Process(longest.data(), longest.size(), 6300, big.data(), big.size()), 0u);
    DecoderOutputResampler idle;
    EXPECT_FALSE(idle.Active());
    EXPECT_EQ(idle.Process(in.data(), 1024, 1114, out.data(), out.size()), 0u);
    EXPECT_FALSE(idle.Configure(0, 48000, 1));
    EXPECT_FALSE(idle.Configure(44100, 48000, 0));
}

// A decoder of another rate mid-stream: the stage is set up again and its output is that rate's.
TEST(DecoderOutputResamplerTest, RateChangeMidStream) {
    DecoderOutputResampler r;
    ASSERT_TRUE(r.Configure(44100, 48000, 1));
    Resample(&r, Tone(1000, 44100, 44100 / 2, 1), 1, {1024}, 44100, 48000);
    ASSERT_TRUE(r.Configure(22050, 32000, 1));
    EXPECT_TRUE(r.ConfiguredFor(22050, 32000, 1));
    EXPECT_FALSE(r.ConfiguredFor(44100, 48000, 1));
    const auto out = Resample(&r, Tone(1000, 22050, 22050, 1), 1, {1024}, 22050, 32000);
    EXPECT_EQ(out.size(), 32000u);
    EXPECT_EQ(r.adjusted_samples(), 0u);
    EXPECT_GT(ToneSnrDb(out, 1, 0, 1000, 32000, 12000), 80.0);
    r.Disable();
    EXPECT_FALSE(r.Active());
}

// After a reset the stage has forgotten what it played: the next stream comes out as from a
// fresh one, sample for sample.
TEST(DecoderOutputResamplerTest, ResetForgetsTheHistory) {
    const auto first = Tone(3000, 44100, 5000, 2);
    const auto second = Tone(700, 44100, 9000, 2, 8000);
    DecoderOutputResampler used, fresh;
    ASSERT_TRUE(used.Configure(44100, 48000, 2));
    ASSERT_TRUE(fresh.Configure(44100, 48000, 2));
    Resample(&used, first, 2, {1024}, 44100, 48000, 77);
    used.Reset();
    EXPECT_EQ(used.carry_samples(), DecoderOutputResampler::kLeadSamples);
    EXPECT_EQ(Resample(&used, second, 2, {1024}, 44100, 48000), Resample(&fresh, second, 2, {1024}, 44100, 48000));
}

}  // namespace
}  // namespace webrtc_vrio
