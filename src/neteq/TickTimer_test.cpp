#include "neteq/TickTimer.h"

#include <gtest/gtest.h>

namespace webrtc_vrio {
namespace {

TEST(TickTimerTest, StopwatchAndCountdownFollowTicks) {
    TickTimer timer;
    auto sw = timer.GetNewStopwatch();
    auto cd = timer.GetNewCountdown(3);
    EXPECT_EQ(sw->ElapsedMs(), 0u);
    timer.Increment(2);
    EXPECT_EQ(sw->ElapsedTicks(), 2u);
    EXPECT_EQ(sw->ElapsedMs(), 20u);
    EXPECT_FALSE(cd->Finished());
    timer.Increment();
    EXPECT_TRUE(cd->Finished());
    EXPECT_TRUE(timer.GetNewCountdown(0)->Finished());
}

}  // namespace
}  // namespace webrtc_vrio
