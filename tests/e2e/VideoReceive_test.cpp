// A subscribing session against the real edge: video frames come out of the video jitter buffer
// (the first complete key frame is announced with engine message 135), and a video packet lost for
// good (dropped by the edge, so never retransmitted) leaves an incomplete frame that is released
// marked invalid and makes the participant ask for a key frame with a PLI.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EdgeProcess.h"
#include "PlayerProbe.h"
#include "UdpTap.h"
#include "rtcp/RtcpPacket.h"
#include "vrio/osal.h"

namespace e2e {
namespace {

constexpr int kWaitMs = 10000;  // generous for a loaded machine under a sanitizer
// With a fixed buffer time an incomplete frame is given up once a frame 300 ms younger arrived;
// the PLI follows at the worker's next pass.
constexpr int kPliWaitMs = 10000;
constexpr int kSubscribe = 2;
constexpr int kFinal = 1;
constexpr uint8_t kPliFmt = 1;  // RFC 4585 payload-specific feedback, PLI

int CountPli(const std::vector<TapDatagram>& all) {
    int n = 0;
    for (const TapDatagram& d : all) {
        if (!d.up || d.signalling || !NetBit::rtcp::LooksLikeRtcp(d.bytes.data(), d.bytes.size())) continue;
        NetBit::rtcp::CompoundWalker walk(d.bytes.data(), d.bytes.size());
        NetBit::rtcp::CommonHeader h;
        while (walk.Next(&h))
            if (h.type == NetBit::rtcp::kPtPayloadFeedback && h.count == kPliFmt) ++n;
    }
    return n;
}

template <typename Pred>
bool WaitUntil(Pred pred, int timeoutMs) {
    const int64_t end = osal_get_time_ms() + timeoutMs;
    while (osal_get_time_ms() < end) {
        if (pred()) return true;
        osal_sleep_ms(50);
    }
    return pred();
}

TEST(VideoReceive, FramesArriveAndALostFragmentBringsAPli) {
    // A fixed 300 ms buffer (the adaptive one waits up to 6 s, long enough for the next key frame
    // to arrive and make the request pointless).
    EdgeProcess edge;
    ASSERT_TRUE(edge.Started());
    UdpTap tap(edge.Port());
    ASSERT_TRUE(tap.Started());
    PlayerProbe player;
    vrio_net_config cfg = player.Config();
    cfg.DynamicJitterBuffer = 0;
    cfg.BufferingDuration = 300;
    ASSERT_TRUE(player.Open(EdgeUrl(tap.Port()), cfg));
    ASSERT_TRUE(tap.WaitMessages(kSubscribe, kFinal, false, 1, kWaitMs));
    // The first complete key frame left the jitter buffer for the frame sink.
    ASSERT_TRUE(player.WaitMessage(135, 1, kWaitMs, "id:")) << edge.Log();
    osal_sleep_ms(300);
    const int before = CountPli(tap.Datagrams());
    const std::vector<std::string> sessions = edge.Sessions();
    ASSERT_EQ(1u, sessions.size());
    // The next frame is a key frame and loses its first packet for good.
    EXPECT_EQ(0u, edge.Control("media " + sessions[0] + " key").rfind("ok", 0)) << edge.Log();
    EXPECT_EQ(0u, edge.Control("media " + sessions[0] + " drop video 1").rfind("ok", 0)) << edge.Log();
    EXPECT_TRUE(WaitUntil([&] { return CountPli(tap.Datagrams()) > before; }, kPliWaitMs)) << edge.Log();
    // The edge answers with a key frame.
    EXPECT_TRUE(edge.WaitLog("key frame for PLI", kWaitMs)) << edge.Log();
    EXPECT_TRUE(edge.LogLines("edge: bad").empty()) << edge.Log();
}

}  // namespace
}  // namespace e2e
