// Video jitter estimation against an independent model of its equations (model/jitter_model.py):
// the Kalman trajectory, the network term table, the once-a-second target and its bounds, the
// immediate increase, freezes, and configuration restarts done by the worker.
#include "receive/VideoJitterEstimator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "osal/LLog.h"
#include "receive/AVPacketsStatistcs.h"
#include "receive/JitterBufferPorts.h"
#include "receive/RemoteDelayStatistics.h"
#include "receive/model/JitterModelTable.h"

namespace NetBit {
namespace {

class AudioDelayProbe : public zeqmcdn::AudioJitterBufferPort {
public:
    void InsertPacket(std::unique_ptr<StreamFrameOpusRtpPacket>, int, int, int64_t, int) override {}
    bool NackDisabled() override { return false; }
    float NackRate() override { return 1; }
    void RecordLatencyMarker(uint32_t) override {}
    void Stop() override {}
    void SetMinimumPlayoutDelay(int ms) override {
        last = ms;
        ++calls;
    }
    int last = -1;
    int calls = 0;
};

void ExpectClose(double want, double got, const char* what, size_t step) {
    EXPECT_LE(std::fabs(want - got), 1e-9 * std::max(1.0, std::fabs(want))) << what << " at step " << step;
}

TEST(VCMJitterEstimator, FollowsTheIndependentModelFrameByFrame) {
    zerade::VCMJitterEstimator k;
    size_t i = 0;
    for (const auto& s : jitter_model::kKalmanSteps) {
        k.UpdateEstimate(s.delay, s.size);
        ExpectClose(s.slope, k.Slope(), "slope", i);
        ExpectClose(s.offset, k.Offset(), "offset", i);
        ExpectClose(s.noiseVar, k.NoiseVar(), "noise variance", i);
        EXPECT_EQ(s.jitter, k.GetJitterEstimate(0)) << i;
        ++i;
    }
    // The slope found is the link's: 64 bytes a millisecond.
    EXPECT_NEAR(1.0 / 64, k.Slope(), 0.001);
}

TEST(VideoJitterEstimator, NetworkTermFollowsTheModel) {
    for (const auto& c : jitter_model::kNetCases) {
        EXPECT_EQ(c.ms, VideoJitterEstimator::NetworkTermMs(c.loss, c.rtt, NetworkTermParams{}, c.correction))
            << c.loss << " " << c.rtt << " " << c.correction;
    }
    // 10 % loss at 100 ms: five more rounds bring the residual loss below 10^-6.
    EXPECT_EQ(500, VideoJitterEstimator::NetworkTermMs(0.1, 100, NetworkTermParams{}, false));
}

// Statistics that show `loss` on transport-wide numbers and a steady RTT.
struct Link {
    zeqmcdn::AVPacketsStatistcs stats{nullptr};
    uint16_t next = 1;
    explicit Link(int64_t rtt) {
        for (int i = 0; i < 20; ++i) stats.OnRttSample(rtt);
    }
    // The losses come after the second's first number, so each second counts exactly.
    void Second(int lost_per_100) {
        for (int i = 0; i < 100; ++i, ++next)
            if (i == 0 || i > lost_per_100) stats.OnTwccSN(next);
    }
};

TEST(VideoJitterEstimator, OnceASecondTargetFromTheNetwork) {
    gLLogLevelVal = LLOG_OFF;
    VideoJitterEstimator e(nullptr, 10, -1);  // -1: no buffer time given
    EXPECT_EQ(3000, e.UpperBoundMs());
    e.Parse("vesednb", "0");
    Link link(100);
    e.SetAvStat(&link.stats);
    AudioDelayProbe audio;
    e.SetAudioJitterBuffer(&audio, 0);  // the pending restart: the target starts at vjb_init
    EXPECT_EQ(1000, audio.last);
    link.Second(10);
    e.CheckUpdateTargetDelay(0);
    EXPECT_EQ(1000, e.TargetDelayMs());
    e.CheckUpdateTargetDelay(1000);  // not more than the interval yet
    EXPECT_EQ(1000, e.TargetDelayMs());
    // N = 500 for 10 % at 100 ms; the target falls toward it by 10 % a second.
    int want = 1000;
    int64_t now = 0;
    for (int s = 1; s <= 30; ++s) {
        link.Second(10);
        now += 1001;
        e.CheckUpdateTargetDelay(now);
        want = static_cast<int>(want * 0.9 + 500 * 0.1);
        ASSERT_EQ(want, e.TargetDelayMs()) << s;
        EXPECT_EQ(want, audio.last);
    }
    // The loss goes away: once the smoothed loss is under 2 % both terms are 0 and the target holds.
    while (e.SmoothedLoss() >= 0.02) {
        link.Second(0);
        now += 1001;
        e.CheckUpdateTargetDelay(now);
    }
    const int held = e.TargetDelayMs();
    for (int s = 0; s < 3; ++s) {
        link.Second(0);
        now += 1001;
        e.CheckUpdateTargetDelay(now);
    }
    EXPECT_EQ(held, e.TargetDelayMs());
    // Heavy loss: a rising target is taken at once, up to the upper bound.
    link.Second(50);
    now += 1001;
    e.CheckUpdateTargetDelay(now);
    EXPECT_GT(e.TargetDelayMs(), held);
    for (int s = 0; s < 5; ++s) {
        link.Second(90);
        now += 1001;
        e.CheckUpdateTargetDelay(now);
    }
    EXPECT_EQ(3000, e.TargetDelayMs());
}

TEST(VideoJitterEstimator, WithoutStatisticsTheNetworkCountsHalfASecond) {
    VideoJitterEstimator e(nullptr, 10, 800);
    EXPECT_EQ(800, e.UpperBoundMs());
    e.CheckUpdateTargetDelay(0);
    e.CheckUpdateTargetDelay(1001);
    EXPECT_EQ(1000, e.TargetDelayMs());  // vjb_init, above the bound until the next update
    e.CheckUpdateTargetDelay(2002);
    EXPECT_EQ(static_cast<int>(1000 * 0.9 + 500 * 0.1), e.TargetDelayMs());
}

TEST(VideoJitterEstimator, AJumpInCompletionRaisesTheTargetAtOnce) {
    gLLogLevelVal = LLOG_OFF;
    VideoJitterEstimator e(nullptr, 10, -1);
    e.Parse("ves_kalman", "0");
    e.Parse("vjb_init", "200");
    AudioDelayProbe audio;
    e.SetAudioJitterBuffer(&audio, 0);
    EXPECT_EQ(200, e.TargetDelayMs());
    const uint64_t uts0 = 1ull << 32;
    for (int i = 0; i < 10; ++i) e.OnFramePopOut(1000 + 40 * i, true, uts0 + 3600 * i, 3000, 1000 + 40 * i);
    EXPECT_EQ(200, e.TargetDelayMs());
    e.OnFramePopOut(1000 + 400 + 500, true, uts0 + 3600 * 10, 3000, 1900);  // 500 ms late
    EXPECT_EQ(550, e.TargetDelayMs());
    EXPECT_EQ(550, audio.last);
    // A frame 500 ms later in RTP time is a dropped GOP, not jitter.
    VideoJitterEstimator g(nullptr, 10, -1);
    g.Parse("ves_kalman", "0");
    g.Parse("vjb_init", "200");
    g.SetAudioJitterBuffer(&audio, 0);
    g.OnFramePopOut(1000, true, uts0, 3000, 1000);
    g.OnFramePopOut(3000, true, uts0 + 45000, 3000, 3000);
    EXPECT_EQ(200, g.TargetDelayMs());
}

TEST(VideoJitterEstimator, AFreezeWeighsTheTargetMostAtOnceAndFadesOverTenSeconds) {
    VideoJitterEstimator e(nullptr, 10, -1);
    EXPECT_EQ(100, e.FreezeFactorPct(5000));
    e.OnFramePopOut(0, false, 1ull << 32, 100, 5000);  // an incomplete frame is a freeze
    EXPECT_EQ(200, e.FreezeFactorPct(5000));
    EXPECT_EQ(150, e.FreezeFactorPct(10000));
    EXPECT_EQ(100, e.FreezeFactorPct(14999));
    EXPECT_EQ(100, e.FreezeFactorPct(15000));
    int previous = e.FreezeFactorPct(5000);
    for (int64_t t = 5000; t <= 16000; t += 250) {  // never grows while the freeze ages
        EXPECT_LE(e.FreezeFactorPct(t), previous) << t;
        previous = e.FreezeFactorPct(t);
    }
    e.SetDelayUpPercentWhenFreeze(400);
    EXPECT_EQ(250, e.FreezeFactorPct(10000));
    EXPECT_EQ(400, e.FreezeFactorPct(5000));
}

TEST(VideoJitterEstimator, ConfigurationRestartsOnTheWorkerAndBoundsHold) {
    gLLogLevelVal = LLOG_OFF;
    VideoJitterEstimator e(nullptr, 10, -1);
    e.CheckUpdateTargetDelay(0);
    e.CheckUpdateTargetDelay(1001);
    e.CheckUpdateTargetDelay(2002);
    EXPECT_EQ(950, e.TargetDelayMs());
    EXPECT_EQ(0, e.Parse("vjb_init", "700"));
    EXPECT_EQ(-1, e.Parse("vjb_min", "20000"));  // out of range: refused, still a restart
    EXPECT_EQ(950, e.TargetDelayMs());          // the delivering thread changed nothing
    e.CheckUpdateTargetDelay(2100);
    EXPECT_EQ(700, e.TargetDelayMs());
    // A minimum above the maximum is refused, not clamped inverted.
    EXPECT_FALSE(e.SetMinBufferTime(5000));
    EXPECT_TRUE(e.SetMinBufferTime(1200));
    e.CheckUpdateTargetDelay(2200);
    EXPECT_EQ(1200, e.TargetDelayMs());
    EXPECT_EQ(1200, e.LowerBoundMs());
    e.SetBufferTime(1000);  // a maximum below the minimum pulls the minimum down with it
    e.CheckUpdateTargetDelay(2300);
    EXPECT_EQ(1000, e.TargetDelayMs());
    EXPECT_EQ(1000, e.UpperBoundMs());
    EXPECT_LE(e.LowerBoundMs(), e.UpperBoundMs());
    // Waiting for a broken frame: 6 s, or the target plus 200 ms with audio attached when larger.
    EXPECT_EQ(6000, e.GetMaximumBufferDelay());
    e.Parse("vjb_max_wait", "500");
    EXPECT_EQ(500, e.GetMaximumBufferDelay());
}

TEST(RemoteDelayStatistics, SumsTheComponentsOfDisplayedFrames) {
    zeqmcdn::RemoteDelayStatistics s(nullptr, 10);
    s.AddNetDelayInfo(1000, 30, 20, 200, 10, 5000);
    s.AddNetDelayInfo(1040, 0, 20, 180, 10, 5040);
    s.AddPlayerDelayInfo(1040, 5100, 5110, 5080, 5120);  // drops the older record
    EXPECT_EQ(1u, s.RecordCount());
    // nd + jd + ud + dd (60) + rd (10); no sender part.
    EXPECT_EQ(20 + 180 + 10 + 60 + 10, s.GetCurrentDelay());
    for (int i = 0; i < 200; ++i) s.AddNetDelayInfo(2000 + i, 0, 0, 0, 0, 6000);
    EXPECT_EQ(zeqmcdn::RemoteDelayStatistics::kMaxRecords, s.RecordCount());
}

}  // namespace
}  // namespace NetBit
