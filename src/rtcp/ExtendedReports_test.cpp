// Extended reports: the RRTR this system sends, the DLRR it reads, and walks that stop at the first
// block whose length does not fit.
#include "rtcp/ExtendedReports.h"

#include <gtest/gtest.h>

#include <vector>

namespace NetBit {
namespace rtcp {
namespace {

using Bytes = std::vector<uint8_t>;

bool ParseBytes(const Bytes& p, ExtendedReports* xr) {
    CommonHeader h;
    return ParseCommonHeader(p.data(), p.size(), &h) && xr->Parse(h);
}

TEST(ExtendedReports, WritesTheGoldenRrtr) {
    const Bytes golden = {0x80, 0xCF, 0x00, 0x04, 0x00, 0x00, 0x00, 0x0A, 0x04, 0x00, 0x00, 0x02,
                          0xE9, 0x1A, 0x2B, 0x3C, 0x40, 0x00, 0x00, 0x00};
    ExtendedReports xr;
    xr.sender_ssrc = 10;
    xr.has_rrtr = true;
    xr.rrtr = {0xE91A2B3C, 0x40000000};
    uint8_t buf[64];
    size_t len = 0;
    ASSERT_TRUE(xr.Create(buf, &len, sizeof buf));
    EXPECT_EQ(golden, Bytes(buf, buf + len));
    ExtendedReports back;
    ASSERT_TRUE(ParseBytes(golden, &back));
    EXPECT_TRUE(back.has_rrtr);
    EXPECT_EQ(0xE91A2B3Cu, back.rrtr.ntp_seconds);
    EXPECT_TRUE(back.dlrr.empty());
}

TEST(ExtendedReports, ReadsDlrrAndSkipsUnknownBlocks) {
    const Bytes golden = {0x80, 0xCF, 0x00, 0x07, 0x12, 0x34, 0x56, 0x78,
                          0x07, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,  // unknown block type 7
                          0x05, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x0A, 0x1A, 0x2B, 0x3C, 0x40, 0x00, 0x00, 0x08, 0x00};
    ExtendedReports xr;
    ASSERT_TRUE(ParseBytes(golden, &xr));
    EXPECT_EQ(0x12345678u, xr.sender_ssrc);
    ASSERT_EQ(1u, xr.dlrr.size());
    EXPECT_EQ(10u, xr.dlrr[0].ssrc);
    EXPECT_EQ(0x1A2B3C40u, xr.dlrr[0].last_rr);
    EXPECT_EQ(0x800u, xr.dlrr[0].delay_since_last_rr);

    ExtendedReports out;
    out.sender_ssrc = 0x12345678;
    out.dlrr = xr.dlrr;
    uint8_t buf[64];
    size_t len = 0;
    ASSERT_TRUE(out.Create(buf, &len, sizeof buf));
    ExtendedReports again;
    ASSERT_TRUE(ParseBytes(Bytes(buf, buf + len), &again));
    EXPECT_EQ(xr.dlrr[0].last_rr, again.dlrr[0].last_rr);
}

TEST(ExtendedReports, StopsAtTheFirstBlockThatDoesNotFit) {
    const Bytes cases[] = {
        // DLRR declares 6 words, the packet holds 3.
        {0x80, 0xCF, 0x00, 0x05, 0, 0, 0, 1, 0x05, 0x00, 0x00, 0x06, 0, 0, 0, 10, 1, 2, 3, 4, 0, 0, 8, 0},
        // DLRR of 2 words: no whole item.
        {0x80, 0xCF, 0x00, 0x04, 0, 0, 0, 1, 0x05, 0x00, 0x00, 0x02, 0, 0, 0, 10, 1, 2, 3, 4},
        // RRTR of 1 word.
        {0x80, 0xCF, 0x00, 0x03, 0, 0, 0, 1, 0x04, 0x00, 0x00, 0x01, 1, 2, 3, 4},
        // No sender SSRC.
        {0x80, 0xCF, 0x00, 0x00},
    };
    for (const Bytes& p : cases) {
        ExtendedReports xr;
        EXPECT_FALSE(ParseBytes(p, &xr)) << p.size();
        EXPECT_TRUE(xr.dlrr.empty());
    }
}

}  // namespace
}  // namespace rtcp
}  // namespace NetBit
