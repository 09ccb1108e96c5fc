// How the engine sounds under loss and jitter on speech from espeak-ng: concealment measured
// against the lossless decode and compared with libopus's own concealment of the same losses
// (the link emulator's loss models), in-band FEC, and steady playout under jitter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "neteq/test/AudioFixtures.h"
#include "neteq/test/NetEqHarness.h"
#include "neteq/test/SignalMetrics.h"
#include "neteq/test/Speech.h"
#include "netem/GilbertElliott.h"
#include "netem/NetemRandom.h"

namespace webrtc_vrio {
namespace {

using neteq_test::Harness;
using neteq_test::Played;

constexpr int kFs = 48000;
constexpr uint32_t kFrame = 960;  // 20 ms packets
constexpr uint32_t kTs0 = 90000;

const std::vector<int16_t>& Speech() {
    static const std::vector<int16_t> s = neteq_test::EspeakSpeech(
        "The playout engine keeps talking when packets go missing. It fills the gaps with sound that "
        "continues the voice, then joins the real audio again without a click. Seven, eight, nine.",
        kFs, 1);
    return s;
}

enum class LossModel { kRandom, kBurst, kGilbertElliott };
const char* Name(LossModel m) {
    switch (m) {
        case LossModel::kRandom: return "random";
        case LossModel::kBurst: return "burst";
        case LossModel::kGilbertElliott: return "gilbert-elliott";
    }
    return "";
}

// The link emulator's loss decision, one packet at a time, seeded.
std::vector<bool> LossPattern(LossModel model, size_t n, uint64_t seed) {
    zrtc::netem::NetemRandom random(seed, 1, 1);
    zrtc::netem::GilbertElliott ge;
    zrtc::netem::BurstProfile p;
    p.enabled = true;
    if (model == LossModel::kBurst) {  // bursts of 2 on average, 8 % in all
        p.pPpb = 43000000;
        p.rPpb = 500000000;
    } else if (model == LossModel::kGilbertElliott) {  // lossy bad state, nearly clean good state
        p.pPpb = 30000000;
        p.rPpb = 300000000;
        p.hPpb = 700000000;
        p.kPpb = 10000000;
    }
    ge.Configure(p);
    std::vector<bool> lost(n, false);
    for (size_t i = 0; i < n; ++i) {
        lost[i] = model == LossModel::kRandom ? random.Chance(80000000) : ge.NextLost(random);
        if (i < 10) lost[i] = false;  // start-up is not what is measured
    }
    return lost;
}

// The output placed on the reference's timeline by frame timestamps.
std::vector<int16_t> OnTimeline(const Played& out, size_t length) {
    std::vector<int16_t> line(length, 0);
    for (size_t k = 0; k < out.timestamps.size(); ++k) {
        const uint32_t off = out.timestamps[k] - kTs0;
        if (out.results[k] != 0 || off >= length) continue;
        for (size_t i = 0; i < out.samples_per_frame && off + i < length; ++i)
            line[off + i] = out.pcm[k * out.samples_per_frame + i];
    }
    return line;
}

struct Concealment {
    double seg_snr_db = 0;      // mean over concealed packets
    double energy_ratio_db = 0; // concealed energy over the lossless energy, whole spans
    double join = 0;            // 90th percentile of (largest step at a join / the signal's own nearby)
    int spans = 0;
};

// The signal's own largest step around timeline position `at` (20 ms either side).
int OwnStep(const std::vector<int16_t>& ref, size_t at) {
    const size_t from = at > kFrame ? at - kFrame : 0;
    const size_t to = std::min(ref.size(), at + kFrame);
    return std::max(1, neteq_test::MaxStep(ref.data() + from, to - from));
}

double Percentile90(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() * 9 / 10];
}

// Joins in libopus's output: the edges of every concealed packet.
double LibopusJoins(const std::vector<int16_t>& ref, const std::vector<int16_t>& plc, const std::vector<bool>& lost) {
    std::vector<double> r;
    for (size_t i = 0; i < lost.size(); ++i) {
        if (!lost[i] || (i + 1) * kFrame + 48 > plc.size()) continue;
        for (size_t edge : {i * kFrame, (i + 1) * kFrame})
            r.push_back(static_cast<double>(neteq_test::MaxStep(plc.data() + edge - 48, 96)) / OwnStep(ref, edge));
    }
    return Percentile90(r);
}

// Joins in the engine's played output: the frames where concealment begins and where decoded
// audio comes back.
double EngineJoins(const std::vector<int16_t>& ref, const Played& out) {
    std::vector<double> r;
    const size_t n = out.samples_per_frame;
    for (size_t k = 1; k < out.modes.size(); ++k) {
        const bool begins = out.modes[k] == kModeExpand && out.modes[k - 1] != kModeExpand;
        const bool ends = out.modes[k] != kModeExpand && out.modes[k - 1] == kModeExpand;
        if (!begins && !ends) continue;
        const size_t at = out.timestamps[k] - kTs0;
        if (at >= ref.size()) continue;
        r.push_back(static_cast<double>(neteq_test::MaxStep(out.pcm.data() + k * n - 48, n + 48)) / OwnStep(ref, at));
    }
    return Percentile90(r);
}

Concealment Measure(const std::vector<int16_t>& ref, const std::vector<int16_t>& test, const std::vector<bool>& lost) {
    Concealment c;
    double snr = 0, e_ref = 0, e_test = 0;
    for (size_t i = 0; i < lost.size(); ++i) {
        if (!lost[i]) continue;
        const size_t start = i * kFrame;
        if (start + kFrame + 96 > ref.size() || start < 96) continue;
        snr += neteq_test::SegmentalSnrDb(ref.data() + start, test.data() + start, kFrame, 240);
        e_ref += neteq_test::MeanSquare(ref.data() + start, kFrame);
        e_test += neteq_test::MeanSquare(test.data() + start, kFrame);
        ++c.spans;
    }
    if (c.spans) {
        c.seg_snr_db = snr / c.spans;
        c.energy_ratio_db = 10 * std::log10((e_test + 1) / (e_ref + 1));
    }
    return c;
}

// The engine and libopus on the same packets and losses, both measured against the lossless
// decode.
struct LossRun {
    Played out;
    Concealment engine;
    Concealment libopus;
};

LossRun RunWithLosses(const std::vector<std::vector<uint8_t>>& packets, const std::vector<bool>& lost, bool fec) {
    std::vector<int64_t> arrival(packets.size());
    for (size_t i = 0; i < packets.size(); ++i) arrival[i] = lost[i] ? -1 : static_cast<int64_t>(2 * i);
    Harness h(kFs, 1);
    LossRun run;
    run.out = h.Run(packets, arrival, 2 * packets.size() + 20, kTs0, kFrame);
    const std::vector<int16_t> ref =
        neteq_test::LibopusDecode(packets, std::vector<bool>(packets.size(), false), kFs, 1, kFrame, false);
    const std::vector<int16_t> theirs = neteq_test::LibopusDecode(packets, lost, kFs, 1, kFrame, fec);
    run.engine = Measure(ref, OnTimeline(run.out, ref.size()), lost);
    run.libopus = Measure(ref, theirs, lost);
    run.engine.join = EngineJoins(ref, run.out);
    run.libopus.join = LibopusJoins(ref, theirs, lost);
    return run;
}

class LossTest : public ::testing::TestWithParam<LossModel> {};

TEST_P(LossTest, ConcealmentNoWorseThanLibopusByMoreThan3Db) {
    if (Speech().empty()) GTEST_SKIP() << "espeak-ng or ffmpeg missing";
    neteq_test::OpusEncoding enc;
    const auto packets = neteq_test::OpusEncode(Speech(), enc);
    const std::vector<bool> lost = LossPattern(GetParam(), packets.size(), 7);
    const LossRun run = RunWithLosses(packets, lost, false);
    const Concealment& engine = run.engine;
    const Concealment& libopus = run.libopus;
    std::printf("%s loss: %d spans; engine segSNR %.2f dB energy %+.2f dB join %.2f; libopus segSNR %.2f dB "
                "energy %+.2f dB join %.2f\n",
                Name(GetParam()), engine.spans, engine.seg_snr_db, engine.energy_ratio_db, engine.join,
                libopus.seg_snr_db, libopus.energy_ratio_db, libopus.join);
    ASSERT_GT(engine.spans, 10);
    EXPECT_GE(engine.seg_snr_db, libopus.seg_snr_db - 3.0);
    EXPECT_LE(engine.energy_ratio_db, 1.0);
    EXPECT_LE(engine.join, 2.0);
    for (int r : run.out.results) EXPECT_EQ(r, 0);
}

INSTANTIATE_TEST_SUITE_P(Models, LossTest,
                         ::testing::Values(LossModel::kRandom, LossModel::kBurst, LossModel::kGilbertElliott),
                         [](const ::testing::TestParamInfo<LossModel>& p) {
                             std::string n = Name(p.param);
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

TEST(FecTest, InBandFecMakesSingleLossesNearlyLossless) {
    if (Speech().empty()) GTEST_SKIP() << "espeak-ng or ffmpeg missing";
    neteq_test::OpusEncoding enc;
    enc.fec = true;
    const auto packets = neteq_test::OpusEncode(Speech(), enc);
    std::vector<bool> lost(packets.size(), false);
    for (size_t i = 20; i + 2 < packets.size(); i += 9) lost[i] = true;  // single losses, 11 %
    const LossRun run = RunWithLosses(packets, lost, true);
    const Concealment& engine = run.engine;
    const Concealment& libopus = run.libopus;
    std::printf("FEC: engine segSNR %.2f dB, libopus FEC decode %.2f dB over %d spans\n", engine.seg_snr_db,
                libopus.seg_snr_db, engine.spans);
    EXPECT_GE(engine.seg_snr_db, libopus.seg_snr_db - 3.0);
    EXPECT_GT(engine.seg_snr_db, 8.0);
}

class JitterTest : public ::testing::TestWithParam<int> {};

TEST_P(JitterTest, PlaysWithoutUnderrunNearTheTarget) {
    const int jitter_ms = GetParam();
    const std::vector<int16_t> pcm = neteq_test::TwoTones(kFs, 1, 20000);
    neteq_test::OpusEncoding enc;
    const auto packets = neteq_test::OpusEncode(pcm, enc);
    zrtc::netem::NetemRandom random(static_cast<uint64_t>(jitter_ms), 2, 2);
    std::vector<int64_t> arrival(packets.size());
    for (size_t i = 0; i < packets.size(); ++i) {
        const double delay_ms = random.Uniform() * jitter_ms;  // sent every 20 ms, delayed by 0..J ms
        arrival[i] = static_cast<int64_t>(std::ceil((20.0 * static_cast<double>(i) + delay_ms) / 10.0));
    }
    Harness h(kFs, 1);
    Played out;
    // Played in two parts so that the target can be read after start-up.
    const size_t ticks = 2 * packets.size();
    out = h.Run(packets, arrival, ticks, kTs0, kFrame);
    const size_t startup = 300;  // 3 s
    size_t expanded = 0, failed = 0;
    double delay = 0;
    for (size_t k = startup; k < ticks; ++k) {
        expanded += out.operations[k] == kExpand;
        failed += out.results[k] != 0;
        delay += out.delays_ms[k];
    }
    delay /= static_cast<double>(ticks - startup);
    const double share = static_cast<double>(expanded) / static_cast<double>(ticks - startup);
    const int target = h.neteq()->TargetDelayMs();
    std::printf("jitter %d ms: expansion share %.2f %%, mean delay %.1f ms, target %d ms\n", jitter_ms, 100 * share,
                delay, target);
    EXPECT_EQ(failed, 0u);
    EXPECT_LE(share, 0.05);
    EXPECT_LE(delay, target + 0.5 * jitter_ms + 40);
    EXPECT_GE(delay, 0.5 * target);
}

INSTANTIATE_TEST_SUITE_P(Jitter, JitterTest, ::testing::Values(20, 50, 100));

}  // namespace
}  // namespace webrtc_vrio
