// The RTT filter: default, steady links, a confirmed jump, outliers that do not move it, the cap,
// and the restart when the spread gets too wide.
#include "receive/VCMRttFilter.h"

#include <gtest/gtest.h>

namespace zerade {
namespace {

TEST(VCMRttFilter, DefaultThenFollowsASteadyLink) {
    VCMRttFilter f;
    EXPECT_EQ(100, f.RttMs());
    for (int i = 0; i < 20; ++i) f.Update(i % 2 ? 48 : 52);
    EXPECT_GE(f.RttMs(), 50);
    EXPECT_LE(f.RttMs(), 52);  // min(mean + 3 sigma, maximum)
    f.Update(-1);              // ignored
    EXPECT_LE(f.RttMs(), 52);
}

TEST(VCMRttFilter, ASingleOutlierIsHeldBackAConfirmedJumpIsTaken) {
    VCMRttFilter f;
    for (int i = 0; i < 20; ++i) f.Update(i % 2 ? 49 : 51);
    f.Update(200);  // one sample far above: not yet believed
    EXPECT_LE(f.RttMs(), 51);
    f.Update(50);  // back to normal: the jump is forgotten
    EXPECT_LE(f.RttMs(), 51);
    for (int i = 0; i < 3; ++i) f.Update(200);
    EXPECT_EQ(200, f.RttMs());  // three samples up: the latest jump sample
    for (int i = 0; i < 2; ++i) f.Update(200);
    EXPECT_EQ(200, f.RttMs());  // five: the filter restarted from them
    for (int i = 0; i < 10; ++i) f.Update(201);
    EXPECT_GE(f.RttMs(), 200);
    EXPECT_LE(f.RttMs(), 201);
}

TEST(VCMRttFilter, DownwardJumpsAreTakenAfterTwoSamples) {
    VCMRttFilter f;
    for (int i = 0; i < 20; ++i) f.Update(i % 2 ? 299 : 301);
    f.Update(20);
    EXPECT_GE(f.RttMs(), 299);
    f.Update(21);
    EXPECT_EQ(21, f.RttMs());
}

TEST(VCMRttFilter, CapsSamplesAndRestartsWhenTheSpreadIsTooWide) {
    VCMRttFilter f;
    f.Update(9000);
    EXPECT_EQ(3000, f.RttMs());
    for (int i = 0; i < 10; ++i) f.Update(10);  // the stale maximum drifts away
    EXPECT_EQ(10, f.RttMs());

    // A confirmed jump with a wide spread: the latest sample stands, the next one restarts the filter.
    VCMRttFilter g;
    for (int i = 0; i < 20; ++i) g.Update(50);
    for (int rtt = 200; rtt <= 600; rtt += 100) g.Update(rtt);
    EXPECT_EQ(600, g.RttMs());
    g.Update(80);
    EXPECT_EQ(80, g.RttMs());
}

}  // namespace
}  // namespace zerade
