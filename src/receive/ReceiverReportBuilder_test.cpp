// Receiver reports answer sender reports (with LSR/DLSR and per-interval figures), RRTRs go out
// every second, and round trips from DLRR items never wrap.
#include "receive/ReceiverReportBuilder.h"

#include <gtest/gtest.h>

#include <vector>

#include "receive/NtpTime.h"
#include "receive/PacketStatistcs.h"
#include "rtcp/ExtendedReports.h"
#include "rtcp/ReceiverReport.h"

namespace zeqmcdn {
namespace {

void Feed(NetBit::PacketStatistcs& s, uint16_t seq, int64_t at) {
    const uint8_t p[13] = {0x80, 0x60, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0, 0, 0, 0, 0, 0, 0, 1, 0};
    s.onOneRtpPacket(p, sizeof p, nullptr, nullptr, at);
}

NetBit::rtcp::ReportBlock Report(ReceiverReportBuilder& b, NetBit::PacketStatistcs& s, int64_t now) {
    uint8_t buf[1024];
    size_t len = 0;
    EXPECT_TRUE(b.BuildRR(buf, &len, sizeof buf, s, now));
    NetBit::rtcp::CommonHeader h;
    NetBit::rtcp::ReceiverReport rr;
    EXPECT_TRUE(NetBit::rtcp::ParseCommonHeader(buf, len, &h));
    EXPECT_TRUE(rr.Parse(h));
    EXPECT_EQ(10u, rr.sender_ssrc);
    EXPECT_EQ(1u, rr.blocks.size());
    return rr.blocks.empty() ? NetBit::rtcp::ReportBlock() : rr.blocks[0];
}

class ReceiverReportBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        b.SetSenderSSRC(10);
        b.SetMediaSSRC(0x1234);
    }
    ReceiverReportBuilder b;
    NetBit::PacketStatistcs stats{nullptr, 1200, false};
};

TEST_F(ReceiverReportBuilderTest, NoReportWithoutASenderReport) {
    const int64_t t = 1700000000000;
    EXPECT_FALSE(b.NeedSendReport(t));
    EXPECT_FALSE(b.NeedSendReport(t + 60000));
    ReceiverReportBuilder unknown;
    unknown.IncomingSRPacket(1, 2, t);
    EXPECT_FALSE(unknown.NeedSendReport(t));  // media SSRC not known yet
}

TEST_F(ReceiverReportBuilderTest, AnswersWithLsrDlsrAndPerIntervalLoss) {
    const int64_t t = 1700000000000;
    for (uint16_t s = 100; s < 120; ++s) {
        if (s % 5 != 0) Feed(stats, s, t);  // 100 is the first; 105, 110, 115 lost
    }
    b.IncomingSRPacket(0xE8000001, 0x80000000, t + 1000);
    ASSERT_TRUE(b.NeedSendReport(t + 1000));
    NetBit::rtcp::ReportBlock r = Report(b, stats, t + 1500);
    EXPECT_EQ(0x1234u, r.source_ssrc);
    EXPECT_EQ(0x00018000u, r.last_sr);
    EXPECT_NEAR(32768, static_cast<double>(r.delay_since_last_sr), 2);  // 500 ms in 1/65536 s
    EXPECT_EQ(3u, r.cumulative_lost);
    EXPECT_EQ(3 * 256 / 19, r.fraction_lost);  // 101..119 expected
    EXPECT_EQ(119u, r.extended_high_seq);
    EXPECT_FALSE(b.NeedSendReport(t + 1500));  // answered

    // Two SRs inside the next 5 s: one report 5 s after the previous one, with the latest SR.
    for (uint16_t s = 120; s < 140; ++s) {
        if (s != 130) Feed(stats, s, t + 2000);
    }
    b.IncomingSRPacket(0xE8000002, 0, t + 2000);
    EXPECT_FALSE(b.NeedSendReport(t + 2000));
    b.IncomingSRPacket(0xE8000005, 0x40000000, t + 5000);
    EXPECT_FALSE(b.NeedSendReport(t + 6499));
    ASSERT_TRUE(b.NeedSendReport(t + 6500));
    r = Report(b, stats, t + 6500);
    EXPECT_EQ(0x00054000u, r.last_sr);
    EXPECT_EQ(1u, r.cumulative_lost);  // this interval's loss, not 4
    EXPECT_EQ(139u, r.extended_high_seq);
}

TEST_F(ReceiverReportBuilderTest, RrtrEverySecondOnceTheSsrcIsKnown) {
    ReceiverReportBuilder fresh;
    EXPECT_FALSE(fresh.NeedSendRRTRReport(1000));
    const int64_t t = 1700000000250;
    ASSERT_TRUE(b.NeedSendRRTRReport(t));
    uint8_t buf[64];
    size_t len = 0;
    ASSERT_TRUE(b.BuildRRTR(buf, &len, sizeof buf, t));
    NetBit::rtcp::CommonHeader h;
    NetBit::rtcp::ExtendedReports xr;
    ASSERT_TRUE(NetBit::rtcp::ParseCommonHeader(buf, len, &h));
    ASSERT_TRUE(xr.Parse(h));
    EXPECT_TRUE(xr.has_rrtr);
    EXPECT_EQ(1700000000u + 2208988800u, xr.rrtr.ntp_seconds);
    EXPECT_EQ(0x40000000u, xr.rrtr.ntp_fraction);
    EXPECT_FALSE(b.NeedSendRRTRReport(t + 999));
    EXPECT_TRUE(b.NeedSendRRTRReport(t + 1000));
    EXPECT_FALSE(b.BuildRRTR(buf, &len, 10, t + 1000));
}

TEST(RttFromDlrr, NeverWrapsAndSkipsUnansweredReports) {
    struct Case {
        uint32_t now, lrr, dlrr;
        bool ok;
        int64_t rtt;
    } cases[] = {
        {0x00011999, 0x00000001, 0x00010000, true, 99},  // 1.1 s since the RRTR, 1 s held: ~100 ms
        {0x10000000, 0, 0, false, 0},                    // no RRTR seen by the sender
        {0x00020000, 0x00010000, 0x00010000, true, 0},   // loopback: nothing left
        {0x00020000, 0x00010000, 0x00010001, false, 0},  // held longer than the round trip
        {0x00000800, 0xFFFFF800, 0x00000800, true, 31},  // across the 32-bit wrap
        {0x00010000, 0x00020000, 0, false, 0},           // RRTR "from the future"
    };
    for (const Case& c : cases) {
        int64_t rtt = -1;
        EXPECT_EQ(c.ok, RttFromDlrr(c.now, c.lrr, c.dlrr, &rtt)) << c.now;
        if (c.ok) {
            EXPECT_EQ(c.rtt, rtt) << c.now;
        }
    }
    // The local clock in compact NTP: a round trip of 40 ms through the conversions.
    const int64_t sent = 1700000000123;
    int64_t rtt = 0;
    ASSERT_TRUE(RttFromDlrr(msToCompactNtp(sent + 140), msToCompactNtp(sent), 100 * 65536 / 1000, &rtt));
    EXPECT_NEAR(40, static_cast<double>(rtt), 1);
}

}  // namespace
}  // namespace zeqmcdn
