// The common header and the compound walk: lengths, padding and the stop at the first packet whose
// header does not fit the datagram.
#include "rtcp/RtcpPacket.h"

#include <gtest/gtest.h>

#include <vector>

namespace NetBit {
namespace rtcp {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(RtcpCommonHeader, ReadsCountTypeAndPayloadWithoutPadding) {
    const Bytes p = {0xA1, 0xC9, 0x00, 0x02, 1, 2, 3, 4, 9, 0, 0, 3};  // P bit, 3 bytes of padding
    CommonHeader h;
    ASSERT_TRUE(ParseCommonHeader(p.data(), p.size(), &h));
    EXPECT_EQ(1, h.count);
    EXPECT_EQ(201, h.type);
    EXPECT_EQ(12u, h.packet_size);
    EXPECT_EQ(5u, h.payload_size);
    EXPECT_EQ(p.data() + 4, h.payload);
}

TEST(RtcpCommonHeader, RefusesInconsistentHeaders) {
    const Bytes cases[] = {
        {0x81, 0xC9, 0x00},                          // shorter than a header
        {0x41, 0xC9, 0x00, 0x00},                    // version 1
        {0x81, 0xC9, 0x00, 0x02, 1, 2, 3, 4},        // declares 12 bytes, has 8
        {0xA1, 0xC9, 0x00, 0x01, 1, 2, 3, 0},        // padding count 0
        {0xA1, 0xC9, 0x00, 0x01, 1, 2, 3, 5},        // more padding than payload
    };
    for (const Bytes& p : cases) {
        CommonHeader h;
        EXPECT_FALSE(ParseCommonHeader(p.data(), p.size(), &h)) << p.size();
    }
    CommonHeader h;
    EXPECT_FALSE(ParseCommonHeader(nullptr, 8, &h));
}

TEST(RtcpCompoundWalker, WalksEveryPacketAndStopsAtTheFirstBadOne) {
    const Bytes good = {0x80, 0xC9, 0x00, 0x01, 0, 0, 0, 1, 0x81, 0xCE, 0x00, 0x02, 0, 0, 0, 1, 0, 0, 0, 2};
    CompoundWalker walk(good.data(), good.size());
    CommonHeader h;
    ASSERT_TRUE(walk.Next(&h));
    EXPECT_EQ(201, h.type);
    ASSERT_TRUE(walk.Next(&h));
    EXPECT_EQ(206, h.type);
    EXPECT_FALSE(walk.Next(&h));
    EXPECT_FALSE(walk.Failed());

    // The second packet claims 400 bytes: the walk ends there, and a third one is never read.
    Bytes bad = good;
    bad[10] = 0x00;
    bad[11] = 99;
    CompoundWalker walk2(bad.data(), bad.size());
    ASSERT_TRUE(walk2.Next(&h));
    EXPECT_FALSE(walk2.Next(&h));
    EXPECT_TRUE(walk2.Failed());
    EXPECT_FALSE(walk2.Next(&h));
}

TEST(RtcpCommonHeader, TellsRtcpFromRtp) {
    struct Case {
        Bytes p;
        bool rtcp;
    } cases[] = {
        {{0x80, 200, 0, 6}, true},  {{0x81, 207, 0, 1}, true}, {{0x80, 192, 0, 1}, true},
        {{0x80, 195, 0, 1}, true},  {{0x80, 96, 0, 1}, false}, {{0x80, 208, 0, 1}, false},
        {{0x40, 200, 0, 1}, false}, {{0x80, 200, 0}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rtcp, LooksLikeRtcp(c.p.data(), c.p.size())) << int(c.p[1]);
}

}  // namespace
}  // namespace rtcp
}  // namespace NetBit
