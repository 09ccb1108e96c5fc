#include "neteq/NetEq.h"

#include <gtest/gtest.h>

namespace webrtc_vrio {
namespace {

TEST(NetEqConfigTest, ToStringRendering) {
    NetEq::Config c;
    c.sample_rate_hz = 48000;
    c.enable_post_decode_vad = false;
    c.max_packets_in_buffer = 500;
    c.background_noise_mode = 2;
    c.playout_mode = kPlayoutOn;
    c.enable_custom_accelerate = true;
    c.enable_muted_state = false;
    EXPECT_EQ(c.ToString(),
              "sample_rate_hz=48000, enable_post_decode_vad=false, max_packets_in_buffer=500, "
              "background_noise_mode=2, playout_mode=0, enable_custom_accelerate= true, enable_muted_state=false");
    c.enable_post_decode_vad = true;
    c.enable_custom_accelerate = false;
    c.enable_muted_state = true;
    c.playout_mode = kPlayoutStreaming;
    EXPECT_EQ(c.ToString(),
              "sample_rate_hz=48000, enable_post_decode_vad=true, max_packets_in_buffer=500, "
              "background_noise_mode=2, playout_mode=3, enable_custom_accelerate=false, enable_muted_state= true");
}

}  // namespace
}  // namespace webrtc_vrio
