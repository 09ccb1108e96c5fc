#include "neteq/AudioPacketTracking.h"

#include <gtest/gtest.h>

#include "neteq/test/NetEqLogCapture.h"

namespace webrtc_vrio {
namespace {

webrtc::RTPHeader Header(uint16_t seq, bool voice = false) {
    webrtc::RTPHeader h;
    h.ssrc = 0x1234;
    h.sequenceNumber = seq;
    if (voice) h.audioRankingLevel = 0x85;
    return h;
}

TEST(AudioPacketTrackingTest, ReportsLossReorderAndDiscardPerGroup) {
    neteq_test::NetEqLogCapture log;
    int64_t now = 1000;
    AudioPacketTracking tracking(0x1234, now);
    // Group 0xFFC0 (the first packet is 0xFFD0; what lies below it counts as received and decoded),
    // then groups 0, 64, 128 across the wrap.
    std::vector<uint16_t> order;
    for (uint32_t s = 0xFFD0; s < 0x10000 + 300; ++s) order.push_back(static_cast<uint16_t>(s));
    // Lose 5 and 6, swap 20 and 21, and 40 arrives but is never decoded.
    order.erase(std::find(order.begin(), order.end(), 5));
    order.erase(std::find(order.begin(), order.end(), 6));
    std::iter_swap(std::find(order.begin(), order.end(), 20), std::find(order.begin(), order.end(), 21));
    for (uint16_t s : order) {
        tracking.OnPacketArrival(Header(s, s == 30));
        if (s != 40) tracking.OnPacketDecoded(s, now);
        now += 50;
    }
    // 50 ms apart, the 301st decode is past 15 s: one report of the groups at least 128 behind it.
    EXPECT_TRUE(log.Has("AudioPacketTracking recv first packet [4660], seq:65488, base:65472"));
    const std::string report = tracking.last_report();
    // Group 0: two lost, 20 arrived after 21 (one reordered), 40 not decoded, one voice packet.
    EXPECT_NE(report.find(", 0:2:1:1:1"), std::string::npos) << report;
    EXPECT_EQ(report.find(", 65472:"), std::string::npos) << report;  // clean group: not listed
    EXPECT_NE(report.find(", loss "), std::string::npos) << report;
    EXPECT_TRUE(log.Has("AudioPacketTracking [4660], 0:2:1:1:1"));
}

TEST(AudioPacketTrackingTest, GapsBecomeEmptyGroupsAndFinalReportCoversAll) {
    neteq_test::NetEqLogCapture log;
    {
        AudioPacketTracking tracking(7, 0);
        tracking.OnPacketArrival(Header(0));
        tracking.OnPacketArrival(Header(200));  // groups 64 and 128 never seen
        tracking.OnPacketDecoded(0, 10);
    }
    bool found = false;
    for (const std::string& line : log.Lines())
        if (line.rfind("AudioPacketTracking [7]", 0) == 0) {
            found = true;
            EXPECT_NE(line.find(", 64:64:0:0:0"), std::string::npos) << line;
            EXPECT_NE(line.find(", 128:64:0:0:0"), std::string::npos) << line;
            EXPECT_NE(line.find(", 192:63:0:1:0"), std::string::npos) << line;
        }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace webrtc_vrio
