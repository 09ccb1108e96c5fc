#include "receive/AudioPlayoutRules.h"

#include <gtest/gtest.h>

namespace NetBit {
namespace {

TEST(AudioPlayoutRules, FixedBufferDelayFollowsTheEngineFill) {
    struct Case {
        int packets;
        int minMs;
        int maxMs;
    };
    // 500 ms buffer time: nearly the whole buffer while empty, three packets once well filled.
    const Case cases[] = {{0, 499, 598}, {125, 280, 336}, {200, 70, 84}, {400, 60, 72}, {100000, 60, 72}};
    for (const Case& c : cases) {
        const PlayoutDelayBounds b = FixedBufferDelayBounds(500, c.packets);
        EXPECT_EQ(b.minMs, c.minMs) << c.packets << " packets";
        EXPECT_EQ(b.maxMs, c.maxMs) << c.packets << " packets";
    }
    // A short buffer time never goes below three packets either, and an absurd fill stays finite.
    EXPECT_EQ(FixedBufferDelayBounds(100, 0).minMs, 99);
    EXPECT_EQ(FixedBufferDelayBounds(40, 0).minMs, 60);
    EXPECT_EQ(FixedBufferDelayBounds(500, -100000).minMs, 500);
}

TEST(AudioPlayoutRules, CustomAccelerateThresholdRisesWithTheDelayShare) {
    const CustomAccelerateMultipliers m;
    EXPECT_EQ(CustomAccelerateThreshold(0, 5000, m), 13271);
    EXPECT_EQ(CustomAccelerateThreshold(4000, 5000, m), 13271);                 // exactly 0.8
    EXPECT_EQ(CustomAccelerateThreshold(4500, 5000, m), static_cast<int>(0.9f * 13271.0f));
    EXPECT_EQ(CustomAccelerateThreshold(10000, 5000, m), 26542);                // twice the maximum
    EXPECT_EQ(CustomAccelerateThreshold(100, 0, m), 13271);                     // no maximum: the base
    CustomAccelerateMultipliers low{0.5f, 0.9f, 0.95f};
    EXPECT_EQ(CustomAccelerateThreshold(3000, 5000, low), static_cast<int>(0.95f * 13271.0f));  // floor 0.95
}

TEST(AudioPlayoutRules, AudioNackWaitsForPlayoutUnlessAllowedAtStart) {
    EXPECT_TRUE(AudioNackDisabled(true, true, 1000, 100000));    // redundancy replaces NACK for good
    EXPECT_FALSE(AudioNackDisabled(false, true, 0, 0));           // allowed from the start
    EXPECT_TRUE(AudioNackDisabled(false, false, 0, 50000));       // playout not started
    EXPECT_TRUE(AudioNackDisabled(false, false, 1000, 5999));
    EXPECT_FALSE(AudioNackDisabled(false, false, 1000, 6000));
}

}  // namespace
}  // namespace NetBit
