// A subscribing session against the real edge: the Subscribe it sends and the stream it learns,
// and the receiver feedback it returns for the media (RRTR, RR after SR, transport-wide feedback),
// read back from the wire with the library's RTCP readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "EdgeProcess.h"
#include "PlayerProbe.h"
#include "UdpTap.h"
#include "rtcp/ExtendedReports.h"
#include "rtcp/ReceiverReport.h"
#include "rtcp/RtcpPacket.h"
#include "rtcp/TransportFeedback.h"
#include "vrio/osal.h"

namespace e2e {
namespace {

constexpr int kWaitMs = 10000;  // generous for a loaded machine under a sanitizer
constexpr int kSubscribe = 2, kStop = 5;
constexpr int kRequest = 0, kFinal = 1;

bool IsRtp(const TapDatagram& d) {
    return !d.signalling && d.bytes.size() >= 12 && (d.bytes[0] >> 6) == 2 && !(d.bytes[1] >= 192 && d.bytes[1] <= 223);
}

// Waits until `pred` holds on the tap's datagrams.
template <typename Pred>
bool WaitFor(const UdpTap& tap, Pred pred, int timeoutMs) {
    const int64_t end = osal_get_time_ms() + timeoutMs;
    while (osal_get_time_ms() < end) {
        if (pred(tap.Datagrams())) return true;
        osal_sleep_ms(50);
    }
    return pred(tap.Datagrams());
}

TEST(ReceiveFeedback, SubscribesForBothTracksAndLearnsTheStream) {
    EdgeProcess edge;
    ASSERT_TRUE(edge.Started());
    UdpTap tap(edge.Port());
    ASSERT_TRUE(tap.Started());
    {
        PlayerProbe player;
        ASSERT_TRUE(player.Open(EdgeUrl(tap.Port())));
        ASSERT_TRUE(tap.WaitMessages(kSubscribe, kRequest, true, 1, kWaitMs));
        ASSERT_TRUE(tap.WaitMessages(kSubscribe, kFinal, false, 1, kWaitMs));
        // 125 when the Subscribe goes out, 126 with the granted stream.
        ASSERT_TRUE(player.WaitMessage(125, 1, kWaitMs, "url:"));
        ASSERT_TRUE(player.WaitMessage(126, 1, kWaitMs, "vs:1"));
        EXPECT_NE(player.Messages(126).front().text.find("as:1"), std::string::npos) << player.Messages(126).front().text;
        const TapDatagram request = tap.Messages(kSubscribe, kRequest, true).front();
        const std::string sub(request.bytes.begin(), request.bytes.end());
        EXPECT_NE(sub.find("vrio audio"), std::string::npos);
        EXPECT_NE(sub.find("vrio video"), std::string::npos);
    }
    // Closing the handle stops the subscription.
    EXPECT_TRUE(tap.WaitMessages(kStop, kRequest, true, 1, kWaitMs));
    EXPECT_TRUE(edge.LogLines("edge: bad").empty()) << edge.Log();
}

TEST(ReceiveFeedback, RrtrReportsAndTransportFeedbackFollowTheMedia) {
    EdgeProcess edge;
    ASSERT_TRUE(edge.Started());
    UdpTap tap(edge.Port());
    ASSERT_TRUE(tap.Started());
    PlayerProbe player;
    ASSERT_TRUE(player.Open(EdgeUrl(tap.Port())));
    ASSERT_TRUE(tap.WaitMessages(kSubscribe, kFinal, false, 1, kWaitMs));
    const bool media = WaitFor(
        tap, [](const std::vector<TapDatagram>& all) { return std::any_of(all.begin(), all.end(), IsRtp); }, kWaitMs);
    if (!media) GTEST_SKIP() << "this edge sends no media";
    // Media until two RRTRs went up (one a second: at least ~2 s, longer on a loaded machine), with
    // transport-wide feedback every 100 ms meanwhile.
    // Counts what went up: RRTRs and transport-wide feedback packets that report something received.
    auto upCounts = [](const std::vector<TapDatagram>& all, int* rrtrs, int* feedbacks) {
        *rrtrs = *feedbacks = 0;
        for (const TapDatagram& d : all) {
            if (!d.up || d.signalling || !NetBit::rtcp::LooksLikeRtcp(d.bytes.data(), d.bytes.size())) continue;
            NetBit::rtcp::CompoundWalker walk(d.bytes.data(), d.bytes.size());
            NetBit::rtcp::CommonHeader h;
            while (walk.Next(&h)) {
                NetBit::rtcp::ExtendedReports xr;
                NetBit::rtcp::TransportFeedback fb;
                if (h.type == NetBit::rtcp::kPtExtendedReports && xr.Parse(h) && xr.has_rrtr) ++*rrtrs;
                if (h.type == NetBit::rtcp::kPtRtpFeedback && h.count == NetBit::rtcp::TransportFeedback::kFmt &&
                    fb.Parse(h)) {
                    for (const auto& p : fb.packets()) {
                        if (p.received) {
                            ++*feedbacks;
                            break;
                        }
                    }
                }
            }
        }
    };
    ASSERT_TRUE(WaitFor(tap,
                        [&](const std::vector<TapDatagram>& all) {
                            int rrtrs = 0, feedbacks = 0;
                            upCounts(all, &rrtrs, &feedbacks);
                            return rrtrs >= 2 && feedbacks >= 3;
                        },
                        3000 + kWaitMs));
    const std::vector<TapDatagram> all = tap.Datagrams();
    std::map<uint32_t, uint16_t> highestDown;  // per SSRC, in arrival order of the tap
    std::set<uint16_t> delivered;
    int rrtr = 0;
    std::vector<uint16_t> reported;
    for (const TapDatagram& d : all) {
        if (!d.up && IsRtp(d)) {
            const uint32_t ssrc = NetBit::rtcp::ReadU32(&d.bytes[8]);
            highestDown[ssrc] = NetBit::rtcp::ReadU16(&d.bytes[2]);
            // One-byte extension with id 5: the transport-wide number.
            if ((d.bytes[0] & 0x10) && d.bytes.size() >= 20 && d.bytes[12] == 0xBE && d.bytes[13] == 0xDE) {
                const size_t words = NetBit::rtcp::ReadU16(&d.bytes[14]);
                for (size_t i = 16; i < 16 + 4 * words && i < d.bytes.size();) {
                    if (d.bytes[i] == 0) {
                        ++i;
                        continue;
                    }
                    const int id = d.bytes[i] >> 4, l = d.bytes[i] & 15;
                    if (id == 5 && l == 1 && i + 2 < d.bytes.size()) delivered.insert(NetBit::rtcp::ReadU16(&d.bytes[i + 1]));
                    i += static_cast<size_t>(l) + 2;
                }
            }
            continue;
        }
        if (!d.up || d.signalling || !NetBit::rtcp::LooksLikeRtcp(d.bytes.data(), d.bytes.size())) continue;
        NetBit::rtcp::CompoundWalker walk(d.bytes.data(), d.bytes.size());
        NetBit::rtcp::CommonHeader h;
        while (walk.Next(&h)) {
            if (h.type == NetBit::rtcp::kPtExtendedReports) {
                NetBit::rtcp::ExtendedReports xr;
                ASSERT_TRUE(xr.Parse(h));
                rrtr += xr.has_rrtr ? 1 : 0;
            } else if (h.type == NetBit::rtcp::kPtReceiverReport) {
                NetBit::rtcp::ReceiverReport rr;
                ASSERT_TRUE(rr.Parse(h));
                for (const auto& b : rr.blocks) {
                    ASSERT_TRUE(highestDown.count(b.source_ssrc)) << "report for an unknown source";
                    // Nothing higher than what crossed the wire before the report.
                    EXPECT_LE(b.extended_high_seq & 0xFFFF, highestDown[b.source_ssrc]);
                }
            } else if (h.type == NetBit::rtcp::kPtRtpFeedback && h.count == NetBit::rtcp::TransportFeedback::kFmt) {
                NetBit::rtcp::TransportFeedback fb;
                ASSERT_TRUE(fb.Parse(h));
                for (const auto& p : fb.packets()) {
                    if (p.received) reported.push_back(p.seq);
                }
            }
        }
        EXPECT_FALSE(walk.Failed()) << "the client sent a malformed RTCP datagram";
    }
    EXPECT_GE(rrtr, 2);
    if (!delivered.empty()) {
        ASSERT_FALSE(reported.empty());
        std::set<uint16_t> once;
        for (uint16_t s : reported) {
            EXPECT_TRUE(once.insert(s).second) << "number " << s << " reported twice";
            EXPECT_TRUE(delivered.count(s)) << "number " << s << " reported but never delivered";
        }
    }
    EXPECT_TRUE(edge.LogLines("edge: bad").empty()) << edge.Log();
}

TEST(ReceiveFeedback, LossIsNackedAndRepairedAndTheFeedbackIsExact) {
    // 3 % of the media lost on the way down: NACKs, retransmissions, reports and transport-wide
    // feedback, as the edge records them.
    EdgeProcess edge({"--link-down", "loss=3%"});
    ASSERT_TRUE(edge.Started());
    {
        PlayerProbe player;
        ASSERT_TRUE(player.Open(EdgeUrl(edge.Port())));
        ASSERT_TRUE(player.WaitMessage(126, 1, kWaitMs, "vs:1"));
        osal_sleep_ms(6500);  // more than one receiver-report period
    }
    EXPECT_EQ(edge.Stop(), 0);
    const std::string json = edge.StatsJson();
    SCOPED_TRACE(json);
    const size_t media = json.find("\"media\":");
    ASSERT_NE(media, std::string::npos);
    const size_t video = json.find("\"video\":", media);
    const size_t audio = json.find("\"audio\":", media);
    ASSERT_NE(video, std::string::npos);
    ASSERT_NE(audio, std::string::npos);
    EXPECT_EQ(0, JsonNumber(json, "rtcp_faults", media));
    for (size_t track : {video, audio}) {
        EXPECT_GT(JsonNumber(json, "packets", track), 0);
        // Receiver reports answer the sender reports, and claim no more than was sent.
        EXPECT_GE(JsonNumber(json, "receiver_reports", track), 1);
        EXPECT_LE(JsonNumber(json, "rr_highest_seq", track), JsonNumber(json, "last_seq", track));
        // Each report against the link's record of its interval, repairs included.
        EXPECT_EQ(0, JsonNumber(json, "rr_highest_wrong", track));
        EXPECT_EQ(1, JsonNumber(json, "rr_first_loss_ok", track));
        EXPECT_EQ(0, JsonNumber(json, "rr_later_loss_wrong", track));
    }
    // What the link dropped (media, a few reports, retransmissions lost again) is asked for on the
    // NACK grids and sent again by the edge.
    const long long lost = JsonNumber(json, "dropped_loss");
    ASSERT_GT(lost, 0) << "the link lost nothing";
    const long long retransmitted = JsonNumber(json, "retransmitted", media);
    EXPECT_GE(retransmitted, lost * 6 / 10);
    EXPECT_GE(JsonNumber(json, "nacked", media) - JsonNumber(json, "nack_unknown", media), retransmitted);
    // RRTRs (every second per track when the worker gets to run), each answered with a DLRR.
    EXPECT_GE(JsonNumber(json, "rrtr", media), 2);
    EXPECT_EQ(JsonNumber(json, "rrtr", media), JsonNumber(json, "dlrr", media));
    // Transport-wide feedback: nothing claimed twice, nothing claimed that was not delivered.
    EXPECT_GT(JsonNumber(json, "twcc_feedback", media), 0);
    EXPECT_EQ(0, JsonNumber(json, "twcc_claimed_twice", media));
    EXPECT_EQ(0, JsonNumber(json, "twcc_claimed_undelivered", media));
    EXPECT_EQ(0, JsonNumber(json, "twcc_claimed_unknown", media));
    // Only what arrived while the session was ending goes unreported (the edge sends on until its
    // Stop is through, and a loaded machine takes its time to destroy a session).
    EXPECT_LE(JsonNumber(json, "twcc_delivered_unreported", media), JsonNumber(json, "twcc_delivered", media) / 5);
    EXPECT_TRUE(edge.LogLines("edge: bad").empty()) << edge.Log();
}

}  // namespace
}  // namespace e2e
