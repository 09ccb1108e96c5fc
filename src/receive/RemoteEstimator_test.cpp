// Transport-wide feedback from the estimator: receive times, sequence order after reordering,
// duplicates, the point lifetime, and the counter and base across feedbacks.
#include "receive/RemoteEstimator.h"

#include <gtest/gtest.h>

#include <vector>

#include "receive/FirRequestCounter.h"
#include "rtcp/TransportFeedback.h"

namespace zeqmcdn {
namespace {

NetBit::rtcp::TransportFeedback Feedback(RemoteEstimator& e, int64_t now) {
    uint8_t buf[1024];
    size_t len = 0;
    NetBit::rtcp::TransportFeedback fb;
    EXPECT_TRUE(e.ProcessFeedBack(buf, &len, sizeof buf, now));
    NetBit::rtcp::CommonHeader h;
    EXPECT_TRUE(NetBit::rtcp::ParseCommonHeader(buf, len, &h));
    EXPECT_TRUE(fb.Parse(h));
    return fb;
}

std::vector<uint16_t> Received(const NetBit::rtcp::TransportFeedback& fb) {
    std::vector<uint16_t> out;
    for (const auto& p : fb.packets()) {
        if (p.received) out.push_back(p.seq);
    }
    return out;
}

TEST(RemoteEstimator, ReportsReorderedPacketsOnceInSequenceOrderWithReceiveTimes) {
    RemoteEstimator e;
    e.SetMediaSSRC(0x99, nullptr);
    const int64_t t = 1700000000000;
    // Arrival order 3, 1, 2, 5, 2 (duplicate): processed 50 ms later than received.
    e.IncomingPacket(t + 0, 3, t + 50);
    e.IncomingPacket(t + 1, 1, t + 51);
    e.IncomingPacket(t + 2, 2, t + 52);
    e.IncomingPacket(t + 4, 5, t + 53);
    e.IncomingPacket(t + 5, 2, t + 54);
    EXPECT_FALSE(e.NeedSendFeedBack(t + 150));
    ASSERT_TRUE(e.NeedSendFeedBack(t + 151));
    const NetBit::rtcp::TransportFeedback fb = Feedback(e, t + 151);
    EXPECT_EQ((std::vector<uint16_t>{1, 2, 3, 5}), Received(fb));
    EXPECT_EQ(1, fb.base_seq());
    EXPECT_EQ(5u, fb.status_count());  // 4 not received
    EXPECT_EQ(0x99u, fb.media_ssrc);
    // Deltas from the receive times, not the processing times.
    EXPECT_EQ(fb.packets()[1].arrival_us - fb.packets()[0].arrival_us, 1000);
    EXPECT_EQ(fb.packets()[2].arrival_us - fb.packets()[0].arrival_us, -1000);
    EXPECT_EQ(fb.packets()[4].arrival_us - fb.packets()[0].arrival_us, 3000);

    // The next feedback continues after 5 with the next count; nothing pending, nothing sent.
    uint8_t buf[64];
    size_t len = 0;
    EXPECT_FALSE(e.NeedSendFeedBack(t + 400));
    EXPECT_FALSE(e.ProcessFeedBack(buf, &len, sizeof buf, t + 400));
    e.IncomingPacket(t + 300, 7, t + 300);
    const NetBit::rtcp::TransportFeedback next = Feedback(e, t + 400);
    EXPECT_EQ(6, next.base_seq());
    EXPECT_EQ((std::vector<uint16_t>{7}), Received(next));
    EXPECT_EQ(fb.feedback_count + 1, next.feedback_count);
}

TEST(RemoteEstimator, DropsPointsOlderThanTheirLifetimeAndWildNumbers) {
    RemoteEstimator e;
    const int64_t t = 1700000000000;
    e.IncomingPacket(t, 100, t);
    e.IncomingPacket(t + 600, 101, t + 600);
    e.IncomingPacket(t + 600, 40000, t + 600);  // more than 0x7FFF ahead of the base
    e.IncomingPacket(-5, 102, t + 600);         // negative receive time
    EXPECT_EQ(1u, e.PendingCount());
    const NetBit::rtcp::TransportFeedback fb = Feedback(e, t + 700);
    EXPECT_EQ((std::vector<uint16_t>{101}), Received(fb));
}

TEST(RemoteEstimator, PointsThatDoNotFitWaitForTheNextFeedback) {
    RemoteEstimator e;
    const int64_t t = 1700000000000;
    // Every other number, 200 ms apart in receive time: 2-byte deltas and many chunks.
    for (int i = 0; i < 400; ++i) e.IncomingPacket(t + i, static_cast<uint16_t>(2 * i), t + i);
    uint8_t small[128];
    size_t len = 0;
    ASSERT_TRUE(e.ProcessFeedBack(small, &len, sizeof small, t + 500));
    EXPECT_LE(len, sizeof small);
    const size_t left = e.PendingCount();
    EXPECT_GT(left, 0u);
    EXPECT_LT(left, 400u);
    std::vector<uint16_t> all;
    while (e.PendingCount() > 0) {
        const NetBit::rtcp::TransportFeedback fb = Feedback(e, t + 500);
        for (uint16_t s : Received(fb)) all.push_back(s);
    }
    EXPECT_EQ(left, all.size());
    EXPECT_EQ(2 * (400 - left), all.front());
}

TEST(FirRequestCounter, CountsUpPerMediaSenderFrom45) {
    FirRequestCounter c;
    EXPECT_EQ(45, c.Next(1));
    EXPECT_EQ(46, c.Next(1));
    EXPECT_EQ(45, c.Next(2));
    for (int i = 0; i < 254; ++i) c.Next(1);
    EXPECT_EQ(45, c.Next(1));  // modulo 256
}

}  // namespace
}  // namespace zeqmcdn
