#include "publish/PacedPacketQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace NetBit {
namespace {

PacedPacket Packet(uint16_t seq, uint32_t ts, bool retransmission = false) {
    PacedPacket p;
    p.bytes.assign(100, static_cast<uint8_t>(seq));
    p.seq = seq;
    p.rtpTimestamp = ts;
    p.retransmission = retransmission;
    return p;
}

std::vector<uint16_t> Drain(PacedPacketQueue* q) {
    std::vector<uint16_t> seqs;
    PacedPacket p;
    while (q->Pop(&p)) seqs.push_back(p.seq);
    return seqs;
}

TEST(PacedPacketQueue, RetransmissionsLeaveFirst) {
    PacedPacketQueue q;
    for (uint16_t s = 0; s < 20; ++s) q.Push(Packet(s, 3000u * (s / 5)), 0);
    q.Push(Packet(7, 3000, true), 1);
    const auto order = Drain(&q);
    ASSERT_EQ(order.size(), 21u);
    EXPECT_EQ(order[0], 7);
    EXPECT_EQ(order[1], 0);
    EXPECT_EQ(order[20], 19);
}

TEST(PacedPacketQueue, DropsWholeStaleFramesButNoRetransmission) {
    PacedPacketQueue q;
    // Frame A (3 packets) at t=0, frame B (2) at t=10, frame C (2) at t=500, a retransmission at 20.
    q.Push(Packet(0, 1000), 0);
    q.Push(Packet(1, 1000), 0);
    q.Push(Packet(2, 1000), 0);
    q.Push(Packet(3, 4000), 10);
    q.Push(Packet(4, 4000), 10);
    q.Push(Packet(90, 900, true), 20);
    q.Push(Packet(5, 7000), 500);
    q.Push(Packet(6, 7000), 500);

    EXPECT_EQ(q.DropExpired(2000), 0);  // A waited exactly the bound: kept
    EXPECT_EQ(q.Length(), 8u);
    // A has begun to leave: its remaining packets go as one frame with the stale rest.
    PacedPacket first;
    ASSERT_TRUE(q.Pop(&first));
    EXPECT_EQ(first.seq, 90);
    ASSERT_TRUE(q.Pop(&first));
    EXPECT_EQ(first.seq, 0);
    q.Push(Packet(91, 900, true), 2005);  // a retransmission sits at the front again

    EXPECT_EQ(q.DropExpired(2011), 2);  // A (rest) and B
    EXPECT_EQ(q.DroppedFrames(), 2u);
    EXPECT_EQ(q.DroppedPackets(), 4u);
    EXPECT_EQ(Drain(&q), (std::vector<uint16_t>{91, 5, 6}));
}

TEST(PacedPacketQueue, AnOldRetransmissionAloneIsKept) {
    PacedPacketQueue q;
    q.Push(Packet(1, 1, true), 0);
    EXPECT_EQ(q.DropExpired(100000), 0);
    EXPECT_EQ(q.Length(), 1u);
}

}  // namespace
}  // namespace NetBit
