// Receiver and sender reports against byte arrays written from RFC 3550's layout.
#include "rtcp/ReceiverReport.h"

#include <gtest/gtest.h>

#include <vector>

#include "rtcp/SenderReport.h"

namespace NetBit {
namespace rtcp {
namespace {

using Bytes = std::vector<uint8_t>;

// One block: length field 7 gives (7 + 1) * 4 = 32 bytes, that is 4 header + 4 sender SSRC + 24
// block, the size of this array.
const Bytes kRr = {0x81, 0xC9, 0x00, 0x07, 0x00, 0x00, 0x00, 0x0A, 0x11, 0x22, 0x33, 0x44, 0x40, 0x00, 0x00, 0x03,
                   0x00, 0x01, 0x00, 0x64, 0x00, 0x00, 0x00, 0x07, 0xAA, 0xBB, 0xCC, 0xDD, 0x00, 0x01, 0x20, 0x00};

// Each block field gets a distinct value so the golden bytes check every offset ReportBlock::Write
// uses.
TEST(ReceiverReport, WritesAndReadsTheGoldenPacket) {
    ReceiverReport rr;
    rr.sender_ssrc = 10;
    ReportBlock b;
    b.source_ssrc = 0x11223344;
    b.fraction_lost = 64;
    b.cumulative_lost = 3;
    b.extended_high_seq = 0x00010064;
    b.jitter = 7;
    b.last_sr = 0xAABBCCDD;
    b.delay_since_last_sr = 0x00012000;
    rr.blocks.push_back(b);
    uint8_t buf[64];
    size_t len = 0;
    ASSERT_TRUE(rr.Create(buf, &len, sizeof buf));
    EXPECT_EQ(kRr, Bytes(buf, buf + len));

    CommonHeader h;
    ASSERT_TRUE(ParseCommonHeader(kRr.data(), kRr.size(), &h));
    ReceiverReport back;
    ASSERT_TRUE(back.Parse(h));
    EXPECT_EQ(10u, back.sender_ssrc);
    ASSERT_EQ(1u, back.blocks.size());
    EXPECT_EQ(0x11223344u, back.blocks[0].source_ssrc);
    EXPECT_EQ(64, back.blocks[0].fraction_lost);
    EXPECT_EQ(3u, back.blocks[0].cumulative_lost);
    EXPECT_EQ(0xAABBCCDDu, back.blocks[0].last_sr);
    EXPECT_EQ(0x00012000u, back.blocks[0].delay_since_last_sr);

    // No room: nothing written.
    len = 0;
    // Capacity 31 is one short of 32; Create checks room before the header is written, so len
    // stays 0.
    EXPECT_FALSE(rr.Create(buf, &len, kRr.size() - 1));
    EXPECT_EQ(0u, len);
}

TEST(ReceiverReport, RefusesMoreBlocksThanTheLengthHolds) {
    Bytes p = kRr;
    // Count 2 needs 4 + 2 * 24 = 52 payload bytes, and the packet carries 28.
    p[0] = 0x82;  // two blocks declared, one present
    CommonHeader h;
    ASSERT_TRUE(ParseCommonHeader(p.data(), p.size(), &h));
    ReceiverReport rr;
    EXPECT_FALSE(rr.Parse(h));
}

// Count 0 and length field 6: 28 bytes, the header plus six 32-bit words of sender information and
// no block.
const Bytes kSr = {0x80, 0xC8, 0x00, 0x06, 0x12, 0x34, 0x56, 0x78, 0xE8, 0x00, 0x00, 0x01, 0x80, 0x00,
                   0x00, 0x00, 0x00, 0x01, 0x5F, 0x90, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x10, 0x00};

TEST(SenderReport, ReadsSenderInformationAndRefusesAShortOne) {
    CommonHeader h;
    ASSERT_TRUE(ParseCommonHeader(kSr.data(), kSr.size(), &h));
    SenderReport sr;
    ASSERT_TRUE(sr.Parse(h));
    EXPECT_EQ(0x12345678u, sr.sender_ssrc);
    EXPECT_EQ(0xE8000001u, sr.ntp_seconds);
    EXPECT_EQ(0x80000000u, sr.ntp_fraction);
    EXPECT_EQ(90000u, sr.rtp_timestamp);
    EXPECT_EQ(16u, sr.packet_count);
    EXPECT_EQ(4096u, sr.octet_count);
    uint8_t buf[64];
    size_t len = 0;
    // Writing back what Parse read must give the same bytes, so Create and Parse agree on every
    // offset.
    ASSERT_TRUE(sr.Create(buf, &len, sizeof buf));
    EXPECT_EQ(kSr, Bytes(buf, buf + len));

    // A sender report that declares one block but is only as long as its sender information.
    Bytes p = kSr;
    // With count 1, Parse needs 24 + 24 payload bytes but finds 24.
    p[0] = 0x81;
    ASSERT_TRUE(ParseCommonHeader(p.data(), p.size(), &h));
    EXPECT_FALSE(sr.Parse(h));
    // One word short of the sender information.
    const Bytes shorter = {0x80, 0xC8, 0x00, 0x05, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // Length field 5 gives 24 bytes, a payload of 20, under the 24 bytes of sender information.
    ASSERT_TRUE(ParseCommonHeader(shorter.data(), shorter.size(), &h));
    EXPECT_FALSE(sr.Parse(h));
}

}  // namespace
}  // namespace rtcp
}  // namespace NetBit
