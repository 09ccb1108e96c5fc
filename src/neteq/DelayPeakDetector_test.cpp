#include "neteq/DelayPeakDetector.h"

#include <gtest/gtest.h>

namespace webrtc_vrio {
namespace {

TEST(DelayPeakDetectorTest, ThresholdIs78MsInPackets) {
    TickTimer timer;
    DelayPeakDetector d(&timer);
    EXPECT_EQ(d.peak_detection_threshold(), 0);
    const struct { int len_ms; int threshold; } cases[] = {{20, 3}, {10, 7}, {30, 2}, {60, 1}, {100, 0}, {0, 0}};
    for (const auto& c : cases) {
        DelayPeakDetector e(&timer);
        e.SetPacketAudioLength(c.len_ms);
        EXPECT_EQ(e.peak_detection_threshold(), c.threshold) << c.len_ms;
    }
}

// Which (iat, target) pairs are peaks, with a threshold of 3 (20 ms packets): above target + 3,
// or above twice the target.
TEST(DelayPeakDetectorTest, PeakConditionTable) {
    const struct { int iat; int target; bool peak; } cases[] = {
        {4, 2, false}, {5, 2, true}, {6, 2, true}, {4, 1, true}, {2, 1, false}, {3, 1, true}, {1, 0, true}, {0, 0, false},
        {10, 7, false}, {11, 7, true}};
    for (const auto& c : cases) {
        TickTimer timer;
        DelayPeakDetector d(&timer);
        d.SetPacketAudioLength(20);
        d.Update(c.iat, c.target);  // a peak here starts the period stopwatch
        timer.Increment(10);
        d.Update(c.iat, c.target);  // a second one 100 ms later is recorded
        EXPECT_EQ(d.num_peaks(), c.peak ? 1u : 0u) << c.iat << "/" << c.target;
    }
}

TEST(DelayPeakDetectorTest, TwoPeaksWithinTenSecondsAreFoundAndHeldForTwicePeriod) {
    TickTimer timer;
    DelayPeakDetector d(&timer);
    d.SetPacketAudioLength(20);
    EXPECT_FALSE(d.Update(10, 1));  // starts the stopwatch
    timer.Increment(100);           // 1 s
    EXPECT_FALSE(d.Update(12, 1));  // one recorded peak
    timer.Increment(0);
    EXPECT_FALSE(d.Update(9, 1));   // elapsed 0: the same peak
    timer.Increment(200);           // 2 s
    EXPECT_TRUE(d.Update(9, 1));    // two recorded: found
    EXPECT_EQ(d.MaxPeakHeight(), 12);
    EXPECT_EQ(d.MaxPeakPeriod(), 2000u);
    // Ordinary arrivals keep it found while the time since the last peak is within 2 x 2000 ms.
    timer.Increment(400);
    EXPECT_TRUE(d.Update(1, 1));
    timer.Increment(1);
    EXPECT_FALSE(d.Update(1, 1));
}

TEST(DelayPeakDetectorTest, LongPausesRestartOrForget) {
    TickTimer timer;
    DelayPeakDetector d(&timer);
    d.SetPacketAudioLength(20);
    d.Update(10, 1);
    timer.Increment(100);
    d.Update(10, 1);
    EXPECT_EQ(d.num_peaks(), 1u);
    timer.Increment(1500);  // 15 s: restart the period, record nothing
    d.Update(10, 1);
    EXPECT_EQ(d.num_peaks(), 1u);
    timer.Increment(100);  // 1 s after the restart: recorded
    d.Update(10, 1);
    EXPECT_EQ(d.num_peaks(), 2u);
    timer.Increment(2001);  // beyond 20 s: history forgotten, no stopwatch
    d.Update(10, 1);
    EXPECT_EQ(d.num_peaks(), 0u);
    EXPECT_FALSE(d.peak_found());
    timer.Increment(100);
    d.Update(10, 1);  // starts a new stopwatch only
    EXPECT_EQ(d.num_peaks(), 0u);
}

TEST(DelayPeakDetectorTest, KeepsTheEightNewestPeaks) {
    TickTimer timer;
    DelayPeakDetector d(&timer);
    d.SetPacketAudioLength(20);
    d.Update(50, 1);
    for (int i = 0; i < 10; ++i) {
        timer.Increment(10);
        d.Update(i == 0 ? 60 : 10, 1);  // the tallest peak is the oldest and will be dropped
    }
    EXPECT_EQ(d.num_peaks(), 8u);
    EXPECT_EQ(d.MaxPeakHeight(), 10);
}

}  // namespace
}  // namespace webrtc_vrio
