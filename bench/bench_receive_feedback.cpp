// Receive cost per packet through a remote participant (queue, statistics, NACK bookkeeping,
// transport-wide arrival points and the feedback they lead to), and the cost of each feedback
// packet: transport-wide feedback, receiver report + RRTR, a NACK step over a lossy window.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/MsgParam.h"
#include "osal/TestClock.h"
#include "receive/ParticipantTestKit.h"
#include "receive/ReceiverReportBuilder.h"
#include "receive/RemoteEstimator.h"
#include "receive/RemoteParticipant.h"
#include "vrio/llog.h"

namespace {

using zeqmcdn::testkit::Rtp;

constexpr uint32_t kVideoSsrc = 0x22222222;

std::vector<uint8_t> VideoPacket(uint16_t seq, uint16_t tseq) {
    std::vector<uint8_t> p = Rtp(kVideoSsrc, seq, seq / 10 * 3000u, tseq);
    p.resize(p.size() + 1100, 0x5A);
    return p;
}

// 1000 video packets per simulated second (about 9 Mbit/s), 2 % lost, a pass after every 4
// packets as the worker drains its queue: ns per packet, feedback and NACKs included.
void BM_ParticipantReceive(benchmark::State& state) {
    const int previous = gLLogLevelVal;
    gLLogLevelVal = LLOG_WARN;
    osal::SimulatedClock clock;
    zeqmcdn::testkit::RecordingTransport transport;
    zeqmcdn::testkit::RecordingSink sink;
    zeqmcdn::RemoteParticipantConfig cfg;
    zeqmcdn::RemoteParticipant p(10, "zrtc://bench/live/s", nullptr, &transport, &sink, cfg);
    p.StartComponents();
    p.Subscribe(false, true);
    p.SetConnState(zeqmcdn::RemoteParticipant::kConnStarted);
    p.RunPass(clock.Now());
    zeqmcdn::MsgSubResult r;
    r.mResult = 200;
    r.mVideoCount = 1;
    r.mVideo[0].ssrc = kVideoSsrc;
    r.mVideo[0].codec = 1;
    p.OnMessage(&r);
    p.RunPass(clock.Now());
    std::vector<std::vector<uint8_t>> packets;
    for (int i = 0; i < 4096; ++i) packets.push_back(VideoPacket(static_cast<uint16_t>(i), static_cast<uint16_t>(i)));
    uint32_t n = 0;
    for (auto _ : state) {
        const uint16_t seq = static_cast<uint16_t>(n);
        if (seq % 50 != 7) {
            std::vector<uint8_t>& d = packets[n % packets.size()];
            d[2] = static_cast<uint8_t>(seq >> 8);
            d[3] = static_cast<uint8_t>(seq);
            d[16] = static_cast<uint8_t>(seq >> 8);
            d[17] = static_cast<uint8_t>(seq);
            p.OnRtpRtcpPacket(d.data(), static_cast<int>(d.size()));
        }
        clock.Advance(n % 4 == 0 ? 4 : 0);
        if (n % 4 == 3) p.RunPass(clock.Now());
        ++n;
        if (transport.packets.size() > 10000) transport.ClearPackets();
    }
    p.StopComponents();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    gLLogLevelVal = previous;
}
BENCHMARK(BM_ParticipantReceive);

// One transport-wide feedback of 100 ms at 1000 packets/s (100 points, a few lost, one reordered).
void BM_TransportFeedbackPacket(benchmark::State& state) {
    zeqmcdn::RemoteEstimator e;
    e.SetMediaSSRC(kVideoSsrc, nullptr);
    uint8_t buf[1024];
    int64_t t = 1700000000000;
    uint16_t seq = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i, ++seq, ++t) {
            if (i % 40 == 5) continue;
            e.IncomingPacket(t, i == 20 ? static_cast<uint16_t>(seq + 1) : i == 21 ? static_cast<uint16_t>(seq - 1) : seq, t);
        }
        size_t len = 0;
        benchmark::DoNotOptimize(e.ProcessFeedBack(buf, &len, sizeof buf, t + 101));
        benchmark::DoNotOptimize(len);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_TransportFeedbackPacket);

// A receiver report (statistics slot read) and an RRTR.
void BM_ReceiverReportAndRrtr(benchmark::State& state) {
    NetBit::PacketStatistcs stats(nullptr, 1200, false);
    for (uint16_t s = 0; s < 1200; ++s) {
        std::vector<uint8_t> d = Rtp(kVideoSsrc, s, s * 30u);
        if (s % 50 != 7) stats.onOneRtpPacket(d.data(), static_cast<int>(d.size()), nullptr, nullptr, 1000 + s);
    }
    zeqmcdn::ReceiverReportBuilder b;
    b.SetSenderSSRC(10);
    b.SetMediaSSRC(kVideoSsrc);
    uint8_t buf[1024];
    int64_t now = 1700000000000;
    for (auto _ : state) {
        b.IncomingSRPacket(0xE8000000, 0, now);
        size_t len = 0;
        benchmark::DoNotOptimize(b.BuildRR(buf, &len, sizeof buf, stats, now + 5));
        benchmark::DoNotOptimize(b.BuildRRTR(buf, &len, sizeof buf, now + 5));
        now += 5000;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ReceiverReportAndRrtr);

// One video NACK step: the NACK list of a full 1200-packet window with 2 % holes, every number
// asked whether it may be requested now.
void BM_NackStep(benchmark::State& state) {
    NetBit::PacketStatistcs stats(nullptr, 1200, false);
    for (uint16_t s = 100; s < 1300; ++s) {
        std::vector<uint8_t> d = Rtp(kVideoSsrc, s, s * 30u);
        if (s % 50 != 7) stats.onOneRtpPacket(d.data(), static_cast<int>(d.size()), nullptr, nullptr, 1000 + s);
    }
    int64_t now = 10000;
    for (auto _ : state) {
        int asked = 0;
        for (uint16_t seq : stats.GetNackList()) asked += stats.update_nack_time(seq, now, 90, 5000) ? 1 : 0;
        benchmark::DoNotOptimize(asked);
        now += 50;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_NackStep);

}  // namespace
