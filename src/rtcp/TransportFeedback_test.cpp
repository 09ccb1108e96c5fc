// Transport-wide feedback against a byte array written from the draft's layout, and the writer's
// limits: order, gaps of many lost numbers, the sequence wrap, delta range and size.
#include "rtcp/TransportFeedback.h"

#include <gtest/gtest.h>

#include <vector>

namespace NetBit {
namespace rtcp {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Write(const TransportFeedback& fb) {
    uint8_t buf[2048];
    size_t len = 0;
    EXPECT_TRUE(fb.Create(buf, &len, sizeof buf));
    EXPECT_EQ(fb.BlockLength(), len);
    return Bytes(buf, buf + len);
}

TransportFeedback Read(const Bytes& p) {
    CommonHeader h;
    TransportFeedback fb;
    EXPECT_TRUE(ParseCommonHeader(p.data(), p.size(), &h));
    EXPECT_TRUE(fb.Parse(h));
    return fb;
}

TEST(TransportFeedback, WritesAndReadsTheGoldenPacket) {
    // 10 at +1 ms, 11 lost, 12 at +0.25 ms, 13 100 ms later (a 2-byte delta): one 2-bit vector chunk.
    const Bytes golden = {0x8F, 0xCD, 0x00, 0x06, 0x00, 0x00, 0x00, 0x0A, 0x99, 0x99, 0x11, 0x11, 0x00, 0x0A,
                          0x00, 0x04, 0x00, 0x00, 0x05, 0x07, 0xD1, 0x80, 0x04, 0x01, 0x01, 0x90, 0x00, 0x00};
    TransportFeedback fb;
    fb.sender_ssrc = 10;
    fb.media_ssrc = 0x99991111;
    fb.feedback_count = 7;
    const int64_t ref = 5 * 64000 + 1000;
    fb.SetBase(10, ref);
    ASSERT_TRUE(fb.AddReceivedPacket(10, ref));
    ASSERT_TRUE(fb.AddReceivedPacket(12, ref + 250));
    ASSERT_TRUE(fb.AddReceivedPacket(13, ref + 100250));
    EXPECT_EQ(golden, Write(fb));

    const TransportFeedback back = Read(golden);
    EXPECT_EQ(10, back.base_seq());
    EXPECT_EQ(4u, back.status_count());
    EXPECT_EQ(7, back.feedback_count);
    ASSERT_EQ(4u, back.packets().size());
    EXPECT_TRUE(back.packets()[0].received);
    EXPECT_EQ(ref, back.packets()[0].arrival_us);
    EXPECT_FALSE(back.packets()[1].received);
    EXPECT_EQ(ref + 250, back.packets()[2].arrival_us);
    EXPECT_EQ(ref + 100250, back.packets()[3].arrival_us);
}

TEST(TransportFeedback, RoundTripsLongGapsWrapAndNegativeDeltas) {
    TransportFeedback fb;
    const int64_t ref = 1700000000000LL * 1000;
    fb.SetBase(65530, ref);
    std::vector<std::pair<uint16_t, int64_t>> sent;
    int64_t t = ref;
    for (uint16_t s = 65530; s != 20; ++s) {  // across the wrap, every number
        sent.push_back({s, t});
        t += 1000;
    }
    sent.push_back({300, t - 5000});  // 279 lost, then one that arrived "earlier" (negative delta)
    for (int i = 0; i < 30; ++i) sent.push_back({static_cast<uint16_t>(301 + i), t + i * 70000});  // large deltas
    for (const auto& p : sent) ASSERT_TRUE(fb.AddReceivedPacket(p.first, p.second)) << p.first;
    const TransportFeedback back = Read(Write(fb));
    // The reference time is sent in 24 bits: compare times from the first packet on.
    const int64_t first = back.packets().front().arrival_us;
    size_t k = 0;
    for (const TransportFeedback::Packet& p : back.packets()) {
        if (!p.received) continue;
        ASSERT_LT(k, sent.size());
        EXPECT_EQ(sent[k].first, p.seq);
        EXPECT_EQ(sent[k].second - ref, p.arrival_us - first) << p.seq;
        ++k;
    }
    EXPECT_EQ(sent.size(), k);
    EXPECT_EQ(static_cast<size_t>(static_cast<uint16_t>(330 - 65530) + 1), back.status_count());
}

TEST(TransportFeedback, RefusesWhatItCannotCarry) {
    TransportFeedback fb(64);
    fb.SetBase(100, 0);
    EXPECT_TRUE(fb.AddReceivedPacket(100, 1000));
    EXPECT_FALSE(fb.AddReceivedPacket(100, 2000));             // repeat
    EXPECT_FALSE(fb.AddReceivedPacket(99, 2000));              // before the last one
    EXPECT_FALSE(fb.AddReceivedPacket(101, 1000 + 8200000));   // delta beyond 8191.75 ms
    EXPECT_FALSE(fb.AddReceivedPacket(101, 1000 - 8200000));
    int added = 1;
    for (uint16_t s = 101; fb.AddReceivedPacket(s, 1000 + (s - 100) * 100000); ++s) ++added;  // 2-byte deltas
    EXPECT_GT(added, 5);
    EXPECT_LE(fb.BlockLength(), 64u);
    Write(fb);

    TransportFeedback empty;
    uint8_t buf[64];
    size_t len = 0;
    EXPECT_FALSE(empty.Create(buf, &len, sizeof buf));
}

TEST(TransportFeedback, ReaderRefusesCutChunksDeltasAndReservedSymbols) {
    const Bytes cases[] = {
        // 4 statuses announced, no chunk.
        {0x8F, 0xCD, 0x00, 0x04, 0, 0, 0, 1, 0, 0, 0, 2, 0, 10, 0, 4, 0, 0, 5, 0},
        // one run chunk of 4 small deltas, only 2 delta bytes.
        {0x8F, 0xCD, 0x00, 0x05, 0, 0, 0, 1, 0, 0, 0, 2, 0, 10, 0, 4, 0, 0, 5, 0, 0x20, 0x04, 1, 2},
        // a run of symbol 3.
        {0x8F, 0xCD, 0x00, 0x05, 0, 0, 0, 1, 0, 0, 0, 2, 0, 10, 0, 1, 0, 0, 5, 0, 0x60, 0x01, 1, 2},
        // status count 0.
        {0x8F, 0xCD, 0x00, 0x04, 0, 0, 0, 1, 0, 0, 0, 2, 0, 10, 0, 0, 0, 0, 5, 0},
    };
    for (const Bytes& p : cases) {
        CommonHeader h;
        ASSERT_TRUE(ParseCommonHeader(p.data(), p.size(), &h));
        TransportFeedback fb;
        EXPECT_FALSE(fb.Parse(h)) << p.size();
    }
}

}  // namespace
}  // namespace rtcp
}  // namespace NetBit
