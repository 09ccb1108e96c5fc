#include "neteq/BufferLevelFilter.h"

#include <gtest/gtest.h>

namespace webrtc_vrio {
namespace {

TEST(BufferLevelFilterTest, FactorFollowsTarget) {
    const struct { int target; int factor; } cases[] = {
        {-1, 251}, {0, 251}, {1, 251}, {2, 252}, {3, 252}, {4, 253}, {7, 253}, {8, 254}, {1000, 254}};
    BufferLevelFilter f;
    EXPECT_EQ(f.level_factor(), 253);
    for (const auto& c : cases) {
        f.SetTargetBufferLevel(c.target);
        EXPECT_EQ(f.level_factor(), c.factor) << c.target;
    }
}

TEST(BufferLevelFilterTest, UpdateArithmetic) {
    BufferLevelFilter f;
    f.SetTargetBufferLevel(1);  // 251
    f.Update(4, 0, 960);
    EXPECT_EQ(f.filtered_current_level(), 5 * 4);  // (251*0)>>8 + 5*4
    f.Update(4, 0, 960);
    EXPECT_EQ(f.filtered_current_level(), ((251 * 20) >> 8) + 20);  // 19 + 20
    // Stretched samples come off at once: 480 of 960-sample packets = 128 in Q8.
    BufferLevelFilter g;
    for (int i = 0; i < 2000; ++i) g.Update(3, 0, 960);
    const int settled = g.filtered_current_level();
    // Truncation biases the fixed point a little below 3 packets (768).
    EXPECT_GT(settled, 640);
    EXPECT_LE(settled, 768);
    g.Update(3, 480, 960);
    EXPECT_EQ(g.filtered_current_level(), ((253 * settled) >> 8) + 3 * 3 - 128);
    // Never below zero; a zero packet length leaves stretching out.
    g.Update(0, 1000000, 960);
    EXPECT_EQ(g.filtered_current_level(), 0);
    BufferLevelFilter h;
    h.Update(2, 960, 0);
    EXPECT_EQ(h.filtered_current_level(), 6);
}

TEST(BufferLevelFilterTest, ResetRestoresFactorAndKeepsLevel) {
    BufferLevelFilter f;
    f.SetTargetBufferLevel(20);
    f.Update(10, 0, 960);
    const int level = f.filtered_current_level();
    f.Reset();
    EXPECT_EQ(f.level_factor(), 253);
    EXPECT_EQ(f.filtered_current_level(), level);
}

}  // namespace
}  // namespace webrtc_vrio
