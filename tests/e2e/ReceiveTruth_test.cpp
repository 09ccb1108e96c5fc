// The receiver's feedback held against the truth the edge knows: the round-trip time the client
// measures from XR RRTR/DLRR (and the edge from the client's RR) against the link's configured
// delay; every receiver report's loss and highest number against what the downlink delivered in
// the same interval; and an independent dissector reading the client's RTCP from a live capture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "EdgeProcess.h"
#include "PlayerProbe.h"
#include "vrio/osal.h"

namespace e2e {
namespace {

constexpr int kWaitMs = 20000;  // generous for a loaded machine under a sanitizer
// A receiver report answers a sender report at most every 5 s per track: two per track within
// ~7 s of the first media, much later on a loaded machine.
constexpr int kTwoReportsMs = 40000;
const char kReportLine[] = "receiver report from ";
// What a loaded machine may add to one receiver report's round trip (the report waits for the
// worker's pass and the engine's send queue); the client's filtered RTT is held to 10 ms.
constexpr long long kReportSlackMs = 100;

// The RTT the client reports in its periodic statistics (message 142, "rtt:N"), in order.
std::vector<long long> ReportedRtts(const PlayerProbe& player) {
    std::vector<long long> out;
    for (const PlayerMessage& m : player.Messages(142)) {
        const size_t at = m.text.find(",rtt:");
        if (at != std::string::npos) out.push_back(std::strtoll(m.text.c_str() + at + 5, nullptr, 10));
    }
    return out;
}

// The client's figure before its first sample (the RTT filter's starting value).
constexpr long long kRttBeforeSamples = 100;
// How long the client's filtered RTT may take to come within 10 ms of the link: the filter reports
// the mean plus three deviations, and on a loaded machine late samples (an RRTR waiting for the
// send queue, an edge woken late) widen the deviation for a while.
constexpr int kRttSettleMs = 40000;

// Waits until the client reports an RTT in [lo, hi]; the figures seen so far in *seen.
bool WaitForRtt(const PlayerProbe& player, long long lo, long long hi, std::vector<long long>* seen) {
    const int64_t end = osal_get_time_ms() + kRttSettleMs;
    for (;;) {
        *seen = ReportedRtts(player);
        for (long long r : *seen)
            if (r >= lo && r <= hi) return true;
        if (osal_get_time_ms() >= end) return false;
        osal_sleep_ms(100);
    }
}

std::string Join(const std::vector<long long>& v) {
    std::string out;
    for (long long x : v) out += (out.empty() ? "" : " ") + std::to_string(x);
    return out;
}

std::string TempPath(const std::string& what) {
    return "/tmp/e2e_truth_" + std::to_string(getpid()) + "_" + what;
}

// Lets `player`, opened on `edge`, play until the edge has logged `reports` receiver reports and
// `periods` more statistics periods (message 142) have passed after that.
void PlayUntil(PlayerProbe& player, const EdgeProcess& edge, size_t reports, size_t periods, int reportWaitMs = kWaitMs) {
    ASSERT_TRUE(player.Open(EdgeUrl(edge.Port())));
    ASSERT_TRUE(player.WaitMessage(126, 1, kWaitMs, "vs:1"));
    ASSERT_TRUE(edge.WaitLogCount(kReportLine, reports, reportWaitMs)) << edge.Log();
    const size_t seen = player.Messages(142).size();
    ASSERT_TRUE(player.WaitMessage(142, seen + periods, kWaitMs));
}

struct RttCase {
    const char* name;
    int oneWayMs;  // each direction; 0: plain loopback
};

void PrintTo(const RttCase& k, std::ostream* os) { *os << k.name; }

class RoundTripTime : public ::testing::TestWithParam<RttCase> {};

// Both ends measure the link: the client from the DLRR answers to its RRTRs (what its NACK timing
// and video delay run on), the edge from the client's receiver reports (LSR/DLSR).
TEST_P(RoundTripTime, FollowsTheLinkDelay) {
    const RttCase& k = GetParam();
    std::vector<std::string> args;
    if (k.oneWayMs > 0) {
        const std::string delay = "delay=" + std::to_string(k.oneWayMs) + "ms";
        args = {"--link-up", delay, "--link-down", delay};
    }
    EdgeProcess edge(args);
    ASSERT_TRUE(edge.Started());
    const long long rtt = 2LL * k.oneWayMs;
    {
        PlayerProbe player;
        // A receiver report of each track (with the edge's RTT figure), then three statistics
        // periods (two RRTRs a second meanwhile).
        ASSERT_NO_FATAL_FAILURE(PlayUntil(player, edge, 2, 3));
        // The client's figure comes within 10 ms of the link (on loopback: at most 10 ms)...
        std::vector<long long> rtts;
        const long long lo = k.oneWayMs == 0 ? 0 : rtt - 10;
        EXPECT_TRUE(WaitForRtt(player, lo, rtt + 10, &rtts)) << "reported: " << Join(rtts);
        // ... and once measured, it is never below the link (no sample can be) nor at the cap.
        bool measured = false;
        for (long long r : rtts) {
            measured = measured || r != kRttBeforeSamples;
            if (!measured) continue;
            EXPECT_GE(r, rtt - 2) << "reported: " << Join(rtts);
            EXPECT_LT(r, 3000) << "an RTT at the cap";
        }
    }
    EXPECT_EQ(edge.Stop(), 0);
    const std::string json = edge.StatsJson();
    SCOPED_TRACE(json);
    const size_t media = json.find("\"media\":");
    ASSERT_NE(media, std::string::npos);
    EXPECT_GE(JsonNumber(json, "dlrr", media), 4);
    for (const char* track : {"\"video\":", "\"audio\":"}) {
        const size_t at = json.find(track, media);
        ASSERT_NE(at, std::string::npos);
        const long long edgeRtt = JsonNumber(json, "rr_rtt_ms", at);
        ASSERT_GE(edgeRtt, 0) << track << " no receiver report with LSR";
        // One report's figure, with the client's own sending time in it (the report waits for the
        // engine's send queue): never below the link, not far above.
        EXPECT_GE(edgeRtt, rtt - 2) << track;
        EXPECT_LE(edgeRtt, rtt + kReportSlackMs) << track;
    }
    EXPECT_TRUE(edge.LogLines("edge: bad").empty()) << edge.Log();
}

INSTANTIATE_TEST_SUITE_P(Links, RoundTripTime,
                         ::testing::Values(RttCase{"Loopback", 0}, RttCase{"Rtt40ms", 20}, RttCase{"Rtt150ms", 75}),
                         [](const ::testing::TestParamInfo<RttCase>& i) { return std::string(i.param.name); });

// 5 % of the media lost on the way down and never repaired (the edge keeps no history for
// NACKs): each receiver report must carry this interval's loss and the highest number as the
// downlink delivered them. The edge holds every report against its record and says so per report.
TEST(ReceiverReports, CarryTheLossAndHighestNumberTheLinkDelivered) {
    EdgeProcess edge({"--link-down", "loss=5%", "--nack-history", "0"});
    ASSERT_TRUE(edge.Started());
    {
        PlayerProbe player;
        // Two reports per track: the first interval starts at the first packet, the second at the
        // first report.
        ASSERT_NO_FATAL_FAILURE(PlayUntil(player, edge, 4, 0, kTwoReportsMs));
    }
    EXPECT_EQ(edge.Stop(), 0);
    const std::string json = edge.StatsJson();
    SCOPED_TRACE(json);
    const size_t media = json.find("\"media\":");
    ASSERT_NE(media, std::string::npos);
    EXPECT_EQ(0, JsonNumber(json, "rtcp_faults", media));
    EXPECT_EQ(0, JsonNumber(json, "retransmitted", media));
    long long fractionSeen = 0;
    for (const char* track : {"\"video\":", "\"audio\":"}) {
        SCOPED_TRACE(track);
        const size_t at = json.find(track, media);
        ASSERT_NE(at, std::string::npos);
        EXPECT_GE(JsonNumber(json, "rr_checked", at), 2);
        EXPECT_EQ(0, JsonNumber(json, "rr_highest_wrong", at));
        EXPECT_EQ(1, JsonNumber(json, "rr_first_loss_ok", at));
        EXPECT_EQ(0, JsonNumber(json, "rr_later_loss_wrong", at));
        fractionSeen += JsonNumber(json, "rr_fraction_lost", at);
    }
    // The link lost something and the reports said so (not only that nothing was wrong).
    EXPECT_GT(JsonNumber(json, "dropped_loss"), 0);
    EXPECT_GT(fractionSeen, 0);
    for (const std::string& line : edge.LogLines(kReportLine)) EXPECT_NE(line.find("as the link delivered"), std::string::npos) << line;
    EXPECT_TRUE(edge.LogLines("edge: bad").empty()) << edge.Log();
}

std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t from = 0;
    while (from <= text.size()) {
        size_t at = text.find(sep, from);
        if (at == std::string::npos) at = text.size();
        out.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    return out;
}

// tshark's fields for every datagram the client sent to the edge.
struct Dissected {
    std::string protocols, pt, rtpfb, psfb, malformed, expert;
};

std::vector<Dissected> DissectUplink(const std::string& pcap, uint16_t edgePort) {
    const std::string command = "tshark -n -r " + pcap + " -d udp.port==" + std::to_string(edgePort) +
                                ",rtp -Y 'udp.dstport==" + std::to_string(edgePort) +
                                "' -T fields -E separator='|' -E occurrence=a -E aggregator=','"
                                " -e frame.protocols -e rtcp.pt -e rtcp.rtpfb.fmt -e rtcp.psfb.fmt"
                                " -e _ws.malformed -e _ws.expert.message 2>/dev/null";
    std::vector<Dissected> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::string text;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
    pclose(pipe);
    for (const std::string& line : Split(text, '\n')) {
        if (line.empty()) continue;
        std::vector<std::string> f = Split(line, '|');
        f.resize(6);
        out.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
    }
    return out;
}

// Everything the client writes on the wire during a lossy session (RR, XR RRTR, NACK, FIR,
// transport-wide feedback, and the signalling in APP packets) read by tshark from the edge's live
// capture: nothing malformed, nothing the dissector flags.
TEST(ReceiverRtcp, TsharkReadsTheClientsLiveRtcpWithoutComplaint) {
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    const std::string pcap = TempPath("live.pcap");
    {
        EdgeProcess edge({"--link-down", "loss=5%", "--pcap", pcap});
        ASSERT_TRUE(edge.Started());
        {
            PlayerProbe player;
            // Two more statistics periods of media after the reports: transport-wide feedback and
            // NACKs meanwhile.
            ASSERT_NO_FATAL_FAILURE(PlayUntil(player, edge, 2, 2));
        }
        EXPECT_EQ(edge.Stop(), 0);
        const std::vector<Dissected> up = DissectUplink(pcap, edge.Port());
        std::remove(pcap.c_str());
        ASSERT_FALSE(up.empty()) << "tshark read nothing";
        std::map<std::string, int> kinds;  // "pt" or "pt/fmt" of each RTCP packet
        for (const Dissected& d : up) {
            SCOPED_TRACE(d.protocols + " pt " + d.pt);
            ASSERT_NE(d.protocols.find(":rtcp"), std::string::npos) << "the client sent something that is not RTCP";
            EXPECT_EQ("", d.malformed);
            // The signalling's APP name is binary by its own protocol (the dissector expects ASCII);
            // the receiver's feedback must pass without a remark.
            if (d.pt.find("204") == std::string::npos) {
                EXPECT_EQ("", d.expert);
            }
            // Feedback formats are listed in packet order, one per packet of that type.
            const std::vector<std::string> pts = Split(d.pt, ',');
            const std::vector<std::string> rtpfb = Split(d.rtpfb, ',');
            const std::vector<std::string> psfb = Split(d.psfb, ',');
            size_t fb = 0, ps = 0;
            for (const std::string& pt : pts) {
                std::string key = pt;
                if (pt == "205" && fb < rtpfb.size()) key += "/" + rtpfb[fb++];
                if (pt == "206" && ps < psfb.size()) key += "/" + psfb[ps++];
                ++kinds[key];
            }
        }
        SCOPED_TRACE(edge.Log());
        EXPECT_GT(kinds["201"], 0) << "receiver report";
        EXPECT_GT(kinds["207"], 0) << "XR";
        EXPECT_GT(kinds["205/1"], 0) << "generic NACK";
        EXPECT_GT(kinds["205/15"], 0) << "transport-wide feedback";
        EXPECT_GT(kinds["206/4"], 0) << "FIR";
        EXPECT_GT(kinds["204"], 0) << "signalling";
    }
}

}  // namespace
}  // namespace e2e
