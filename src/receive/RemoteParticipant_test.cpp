// A remote participant's worker passes on a simulated clock (no thread): subscription, NACK on its
// grids, receiver reports and RRTR, RTT from DLRR, transport-wide feedback, FIR numbering, bounded
// queues and broken-stream detection; and the deadlines a pass asks for, by which the worker
// sleeps between datagrams: the work they stand for still comes on time, and nothing else wakes it.
#include "receive/RemoteParticipant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/MsgParam.h"
#include "osal/TestClock.h"
#include "receive/NtpTime.h"
#include "receive/ParticipantTestKit.h"
#include "rtcp/ExtendedReports.h"
#include "rtcp/Fir.h"
#include "rtcp/Nack.h"
#include "rtcp/ReceiverReport.h"
#include "rtcp/SenderReport.h"
#include "rtcp/TransportFeedback.h"

namespace zeqmcdn {
namespace {

using testkit::RecordingSink;
using testkit::RecordingTransport;
using testkit::Rtp;

constexpr uint32_t kUid = 10;
constexpr uint32_t kAudioSsrc = 0xA0A0A0A0;
constexpr uint32_t kVideoSsrc = 0xB0B0B0B0;

template <typename T>
T ParseSent(const std::vector<uint8_t>& p) {
    NetBit::rtcp::CommonHeader h;
    T out;
    EXPECT_TRUE(NetBit::rtcp::ParseCommonHeader(p.data(), p.size(), &h));
    EXPECT_TRUE(out.Parse(h));
    return out;
}

class RemoteParticipantTest : public ::testing::Test {
protected:
    RemoteParticipantTest() : p(kUid, "zrtc://edge.example/live/cam1", nullptr, &transport, &sink, cfg) {}

    void SetUp() override {
        p.StartComponents();
        p.Subscribe(true, true);
        p.SetConnState(RemoteParticipant::kConnStarted);
        Pass();
        ASSERT_EQ(1u, transport.CommandCount(SigCmdSubscribeParam::kId));
    }
    void TearDown() override { p.StopComponents(); }

    int64_t Pass(int64_t advance = 0) {
        clock.Advance(advance);
        return p.RunPass(clock.Now());
    }
    void Grant(int audio_codec = 2) {
        MsgSubResult r;
        r.mResult = 200;
        r.mAudioCount = 1;
        r.mAudio[0].ssrc = kAudioSsrc;
        r.mAudio[0].codec = audio_codec;
        r.mAudio[0].sampleRate = 48000;
        r.mAudio[0].channels = 2;
        r.mVideoCount = 1;
        r.mVideo[0].ssrc = kVideoSsrc;
        r.mVideo[0].codec = 1;
        p.OnMessage(&r);
        Pass();
        Pass();
        ASSERT_EQ(SubscribeState::kSubscribed, p.SubscribeStateNow());
    }
    void Feed(const std::vector<uint8_t>& d) { p.OnRtpRtcpPacket(d.data(), static_cast<int>(d.size())); }
    // Runs passes only at the times the participant asks for, as its worker does while nothing
    // arrives, from now up to `until`; `each(now, next)` sees every pass and the deadline it asked for.
    template <typename Each>
    void RunByDeadlines(int64_t until, Each each) {
        int64_t next = clock.Now();
        int at_once = 0;  // passes asked for at once in a row: a handful (results), never a spin
        while (next <= until) {
            clock.Set(next);
            next = p.RunPass(clock.Now());
            each(clock.Now(), next);
            at_once = next <= clock.Now() ? at_once + 1 : 0;
            ASSERT_LT(at_once, 5) << "the worker would spin at " << clock.Now();
        }
        clock.Set(until);
    }

    osal::SimulatedClock clock;
    RecordingTransport transport;
    RecordingSink sink;
    RemoteParticipantConfig cfg;
    RemoteParticipant p;
};

TEST_F(RemoteParticipantTest, ASubscribeResultSetsFilterSinkFirAndClockRate) {
    const auto& sub = static_cast<const SigCmdSubscribeParam&>(*transport.commands[0]);
    EXPECT_STREQ("0000000A", sub.mInvokePrefix.c_str());
    ASSERT_EQ(1u, sub.mAudio.size());
    EXPECT_STREQ("vrio audio", sub.mAudio[0].msid.c_str());
    EXPECT_STREQ("vrio video", sub.mVideo[0].msid.c_str());
    Grant();
    EXPECT_EQ((std::vector<uint32_t>{kAudioSsrc, kVideoSsrc}), transport.filter[kUid]);
    EXPECT_EQ(1, sink.subResults);
    EXPECT_EQ(48000, sink.audio.clockRate);
    const auto firs = transport.Sent(206, 4);
    ASSERT_EQ(1u, firs.size());
    const auto fir = ParseSent<NetBit::rtcp::Fir>(firs[0]);
    EXPECT_EQ(kVideoSsrc, fir.requests[0].ssrc);
    EXPECT_EQ(45, fir.requests[0].seq_nr);

    // A new subscription (after a stop) asks for a new key frame with the next number.
    MsgStopResult stop;
    stop.mResult = 200;
    p.OnMessage(&stop);
    Pass();
    EXPECT_TRUE(transport.filter[kUid].empty());
    MsgSubResult again;
    again.mResult = 200;
    again.mVideoCount = 1;
    again.mVideo[0].ssrc = kVideoSsrc;
    again.mVideo[0].codec = 1;
    p.OnMessage(&again);
    Pass();
    ASSERT_EQ(2u, transport.Sent(206, 4).size());
    EXPECT_EQ(46, ParseSent<NetBit::rtcp::Fir>(transport.Sent(206, 4)[1]).requests[0].seq_nr);
}

TEST_F(RemoteParticipantTest, LostVideoPacketsAreNackedOnTheGridUntilRepaired) {
    Grant();
    for (uint16_t s = 1000; s < 1010; ++s) {
        if (s != 1005) Feed(Rtp(kVideoSsrc, s, 90000));
    }
    Pass();
    EXPECT_EQ(1u, sink.firstPackets.size());
    transport.ClearPackets();
    Pass(60);  // the first grid point
    auto nacks = transport.Sent(205, 1);
    ASSERT_EQ(1u, nacks.size());
    const auto nack = ParseSent<NetBit::rtcp::Nack>(nacks[0]);
    EXPECT_EQ(kVideoSsrc, nack.media_ssrc);
    EXPECT_EQ(kUid, nack.sender_ssrc);
    EXPECT_NE(nack.packet_ids.end(), std::find(nack.packet_ids.begin(), nack.packet_ids.end(), 1005));
    // RTT 100 ms by default: the NACK interval is 90 ms, so the grid point 50 ms later repeats nothing.
    transport.ClearPackets();
    Pass(50);
    EXPECT_TRUE(transport.Sent(205, 1).empty());
    Pass(50);
    ASSERT_EQ(1u, transport.Sent(205, 1).size());
    // The retransmission arrives: no NACK for it any more.
    Feed(Rtp(kVideoSsrc, 1005, 90000));
    Pass();
    transport.ClearPackets();
    Pass(100);
    for (const auto& n : transport.Sent(205, 1)) {
        const auto ids = ParseSent<NetBit::rtcp::Nack>(n).packet_ids;
        EXPECT_EQ(ids.end(), std::find(ids.begin(), ids.end(), 1005));
    }
}

TEST_F(RemoteParticipantTest, ReportsFollowSenderReportsAndDlrrGivesTheRoundTrip) {
    Grant();
    for (uint16_t s = 1; s <= 20; ++s) Feed(Rtp(kAudioSsrc, s, s * 960u));
    Pass();
    EXPECT_EQ(2u, transport.Sent(207).size());  // RRTR for audio and video at once
    EXPECT_TRUE(transport.Sent(201).empty());   // no RR without an SR
    NetBit::rtcp::SenderReport sr;
    sr.sender_ssrc = kAudioSsrc;
    msToNtp(clock.Now(), &sr.ntp_seconds, &sr.ntp_fraction);
    uint8_t buf[64];
    size_t len = 0;
    ASSERT_TRUE(sr.Create(buf, &len, sizeof buf));
    Feed(std::vector<uint8_t>(buf, buf + len));
    Pass(10);  // takes the SR in
    Pass();    // answers it
    const auto rrs = transport.Sent(201);
    ASSERT_EQ(1u, rrs.size());
    const auto rr = ParseSent<NetBit::rtcp::ReceiverReport>(rrs[0]);
    EXPECT_EQ(kAudioSsrc, rr.blocks[0].source_ssrc);
    EXPECT_EQ(20u, rr.blocks[0].extended_high_seq);

    // DLRR answers: LRR 0 and a DLRR longer than the round trip are ignored, a proper one counts.
    const int64_t rrtr_sent = clock.Now() - 10;
    NetBit::rtcp::ExtendedReports xr;
    xr.sender_ssrc = kAudioSsrc;
    xr.dlrr = {{kUid, 0, 0}, {kUid, msToCompactNtp(rrtr_sent), 0x7FFFFFFF}};
    len = 0;
    ASSERT_TRUE(xr.Create(buf, &len, sizeof buf));
    Feed(std::vector<uint8_t>(buf, buf + len));
    Pass();
    EXPECT_EQ(100, p.RttMs());  // still the default: nothing was sampled
    clock.Advance(30);
    xr.dlrr = {{kUid, msToCompactNtp(clock.Now() - 30), 10 * 65536 / 1000}};  // 30 ms since, 10 ms held
    len = 0;
    ASSERT_TRUE(xr.Create(buf, &len, sizeof buf));
    Feed(std::vector<uint8_t>(buf, buf + len));
    Pass();
    EXPECT_NEAR(20, static_cast<double>(p.RttMs()), 1);
}

TEST_F(RemoteParticipantTest, TransportFeedbackCarriesReceiveTimesInSequenceOrder) {
    Grant();
    const int64_t t0 = clock.Now();
    Feed(Rtp(kVideoSsrc, 1, 0, 7));
    clock.Advance(5);
    Feed(Rtp(kVideoSsrc, 3, 0, 9));
    clock.Advance(5);
    Feed(Rtp(kVideoSsrc, 2, 0, 8));  // reordered
    Pass(40);                         // processed 40 ms after the last arrival
    transport.ClearPackets();
    Pass(101);
    const auto fbs = transport.Sent(205, 15);
    ASSERT_EQ(1u, fbs.size());
    const auto fb = ParseSent<NetBit::rtcp::TransportFeedback>(fbs[0]);
    EXPECT_EQ(kVideoSsrc, fb.media_ssrc);
    ASSERT_EQ(3u, fb.packets().size());
    for (const auto& pk : fb.packets()) EXPECT_TRUE(pk.received);
    EXPECT_EQ(10000, fb.packets()[1].arrival_us - fb.packets()[0].arrival_us);  // 8 arrived 10 ms after 7
    EXPECT_EQ(5000, fb.packets()[2].arrival_us - fb.packets()[0].arrival_us);
    (void)t0;
}

TEST_F(RemoteParticipantTest, QueuesAreBoundedAndCountWhatTheyDrop) {
    for (size_t i = 0; i < RemoteParticipant::kMaxQueuedDatagrams + 25; ++i) Feed(Rtp(kVideoSsrc, 1, 0));
    EXPECT_EQ(25u, p.DroppedDatagrams());
    MsgStopResult m;
    for (size_t i = 0; i < RemoteParticipant::kMaxQueuedMessages + 3; ++i) p.OnMessage(&m);
    EXPECT_EQ(3u, p.DroppedMessages());
}

TEST_F(RemoteParticipantTest, AStreamWhoseOnlyTrackStallsIsBroken) {
    MsgSubResult r;
    r.mResult = 200;
    r.mVideoCount = 1;
    r.mVideo[0].ssrc = kVideoSsrc;
    r.mVideo[0].codec = 1;
    p.Subscribe(false, true);
    p.OnMessage(&r);
    Pass();
    Pass();
    Feed(Rtp(kVideoSsrc, 1, 0));
    Pass();
    EXPECT_FALSE(p.IsStreamBroken());
    for (int i = 0; i < 6; ++i) Pass(2000);  // 12 s without video, media timeout 8 s
    EXPECT_TRUE(p.IsStreamBroken());
    Feed(Rtp(kVideoSsrc, 2, 3000));
    Pass();
    Pass(2000);
    EXPECT_FALSE(p.IsStreamBroken());
}

TEST_F(RemoteParticipantTest, WaitingForMediaTheWorkerWakesOnlyForReportsAndTheMonitor) {
    Grant();
    transport.ClearPackets();
    const int64_t start = clock.Now();
    std::vector<int64_t> rrtr_at;
    size_t rrtrs = 0;
    // Past the first-packet time-out (4 s), the update check (1 s) and the media time-out (8 s).
    RunByDeadlines(start + 30000, [&](int64_t now, int64_t next) {
        EXPECT_GT(next, now) << "nothing is pending, yet the pass asks to run again at once";
        const size_t n = transport.Sent(207).size();
        if (n > rrtrs) rrtr_at.push_back(now);
        rrtrs = n;
    });
    // The RRTRs of both tracks still go out together once a second, to the millisecond.
    ASSERT_GE(rrtr_at.size(), 29u);
    for (size_t i = 1; i < rrtr_at.size(); ++i) EXPECT_EQ(1000, rrtr_at[i] - rrtr_at[i - 1]) << i;
    EXPECT_EQ(2 * rrtr_at.size(), rrtrs);
}

// What a participant sends, and when, over 1.5 s of a video stream (packets every 20 ms with a
// transport-wide number, one lost for good, a sender report, then silence), with a pass either
// every millisecond or only when a datagram came in or at the deadline the previous pass asked for.
struct Sent {
    int64_t at;
    std::vector<uint8_t> bytes;
    bool operator==(const Sent& o) const { return at == o.at && bytes == o.bytes; }
};

std::vector<Sent> RunStream(bool by_deadlines) {
    osal::SimulatedClock clock;
    RecordingTransport transport;
    RecordingSink sink;
    RemoteParticipantConfig cfg;
    RemoteParticipant p(kUid, "zrtc://edge.example/live/cam1", nullptr, &transport, &sink, cfg);
    p.StartComponents();
    p.Subscribe(false, true);
    p.SetConnState(RemoteParticipant::kConnStarted);
    MsgSubResult r;
    r.mResult = 200;
    r.mVideoCount = 1;
    r.mVideo[0].ssrc = kVideoSsrc;
    r.mVideo[0].codec = 1;
    p.OnMessage(&r);
    std::vector<Sent> sent;
    const int64_t start = clock.Now();
    int64_t next = start;
    uint16_t seq = 1000;
    for (int64_t t = start; t <= start + 1500; ++t) {
        clock.Set(t);
        bool fed = false;
        if ((t - start) % 20 == 7 && t - start < 1000) {
            if (seq != 1005) {
                const auto d = Rtp(kVideoSsrc, seq, seq * 3600u, seq);
                p.OnRtpRtcpPacket(d.data(), static_cast<int>(d.size()));
                fed = true;
            }
            ++seq;
        }
        if (t - start == 333) {
            NetBit::rtcp::SenderReport sr;
            sr.sender_ssrc = kVideoSsrc;
            msToNtp(t, &sr.ntp_seconds, &sr.ntp_fraction);
            uint8_t buf[64];
            size_t len = 0;
            EXPECT_TRUE(sr.Create(buf, &len, sizeof buf));
            p.OnRtpRtcpPacket(buf, static_cast<int>(len));
            fed = true;
        }
        if (!by_deadlines || fed || t >= next) {
            next = p.RunPass(t);
            EXPECT_GE(next, t);
            for (auto& b : transport.packets) sent.push_back({t, std::move(b)});
            transport.ClearPackets();
        }
    }
    p.StopComponents();
    return sent;
}

TEST(RemoteParticipantDeadlines, PassesOnlyAtDeadlinesSendTheSameFeedbackAtTheSameTimes) {
    const std::vector<Sent> every_ms = RunStream(false);
    const std::vector<Sent> by_deadlines = RunStream(true);
    // NACKs of the lost packet (and of the holes before the first one) on their grid, transport-wide
    // feedback every 100 ms while packets come, RRTRs every second, the answer to the sender report.
    auto count = [&](uint8_t type, int fmt) {
        size_t n = 0;
        for (const Sent& x : every_ms) n += x.bytes[1] == type && (fmt < 0 || (x.bytes[0] & 0x1F) == fmt);
        return n;
    };
    EXPECT_GE(count(205, 1), 8u);
    EXPECT_GE(count(205, 15), 9u);
    EXPECT_EQ(2u, count(207, -1));
    EXPECT_EQ(1u, count(201, -1));
    ASSERT_EQ(every_ms.size(), by_deadlines.size());
    for (size_t i = 0; i < every_ms.size(); ++i) {
        EXPECT_EQ(every_ms[i].at, by_deadlines[i].at) << i;
        EXPECT_EQ(every_ms[i].bytes, by_deadlines[i].bytes) << i;
    }
}

}  // namespace
}  // namespace zeqmcdn
