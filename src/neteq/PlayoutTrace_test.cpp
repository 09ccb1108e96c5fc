// Scripted arrival traces through the real packet buffer, delay manager, filter, decision logic
// and decision step, on the engine's own tick, with a small model of the synchronisation buffer
// standing in for the signal operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "neteq/DecisionStep.h"

namespace webrtc_vrio {
namespace {

constexpr int kFs = 8000;
constexpr size_t kOutput = 80;    // 10 ms
constexpr size_t kFrame = 160;    // 20 ms packets
constexpr size_t kOverlap = 5;    // fs / 1600
constexpr uint8_t kPt = 96;

struct Arrival {
    uint64_t tick;
    uint16_t seq;
};

struct TickRecord {
    Operations op;
    int target_q8;
    int filtered_q8;
    bool short_frame;
};

class PlayoutModel {
public:
    PlayoutModel()
        : db(CreateBuiltinAudioDecoderFactory()),
          buffer(500, &timer),
          dm(500, &timer),
          dtmf(kFs),
          step(&buffer, &db, &dm, &filter, &dtmf) {
        db.RegisterPayload(kPt, SdpAudioFormat("l16", kFs, 1));
        logic = DecisionLogic::Create(kFs, kOutput, kPlayoutOn, &db, buffer, &dm, &filter, &timer);
        timing.fs_hz = kFs;
        timing.output_size_samples = kOutput;
        timing.decoder_frame_length = 3 * kFrame / 2;  // 30 ms until measured
        timing.overlap_length = kOverlap;
        timing.future_length = kOverlap;
    }

    // The insertion side of the engine for one speech packet.
    void Insert(uint16_t seq) {
        const uint32_t ts = 1000u + static_cast<uint32_t>(seq) * kFrame;
        if (first_packet) {
            timing.sync_end_timestamp += ts - timing.last_played_timestamp;
            timing.last_played_timestamp = ts;
        }
        Packet p;
        p.sequence_number = seq;
        p.timestamp = ts;
        p.payload_type = kPt;
        p.payload = {1};
        const size_t before = buffer.NumPacketsInBuffer();
        if (buffer.InsertPacket(std::move(p)) == PacketBuffer::kFlushed) timing.new_codec = true;
        if (first_packet) {
            first_packet = false;
            timing.new_codec = true;
        }
        dm.LastDecodedWasCngOrDtmf(false);
        if (buffer.NumPacketsInBuffer() > before) {
            timing.decoder_frame_length = kFrame;
            if (logic->packet_length_samples() != kFrame) {
                logic->set_packet_length_samples(kFrame);
                dm.SetPacketAudioLength(20);
            }
        }
        if (dm.last_pack_cng_or_dtmf() == -1) {
            dm.set_last_pack_cng_or_dtmf(0);
            dm.ResetPacketIatCount();
        } else if (!IsNewerTimestamp(timing.last_played_timestamp, ts) && !timing.new_codec) {
            dm.Update(seq, ts, kFs);
        }
    }

    TickRecord Tick() {
        timer.Increment();
        DecisionResult r;
        const size_t samples_left = timing.future_length - std::min(timing.future_length, kOverlap);
        Modes mode = kModeNormal;
        if (step.GetDecision(logic.get(), nullptr, &timing, &r) != 0) {
            mode = kModeError;
        } else {
            size_t decoded = 0;
            for (const Packet& p : r.packets) decoded += p.frame ? p.frame->Duration() : kFrame;
            if (!r.packets.empty()) timing.sync_end_timestamp += static_cast<uint32_t>(decoded);
            switch (r.operation) {
                case kExpand:
                    while (timing.future_length < kOutput + kOverlap) timing.future_length += kOutput;
                    mode = kModeExpand;
                    break;
                case kAccelerate:
                case kFastAccelerate: {
                    // Removes a pitch period (10 ms here), two when fast, from 30 ms or more.
                    const size_t cut = r.operation == kFastAccelerate ? 2 * kOutput : kOutput;
                    timing.future_length += decoded;
                    if (samples_left + decoded >= 3 * kFrame / 2) timing.future_length -= cut;
                    mode = kModeAccelerateSuccess;
                    break;
                }
                case kPreemptiveExpand:
                    timing.future_length += decoded + kOutput;
                    mode = kModePreemptiveExpandSuccess;
                    break;
                case kMerge:
                    timing.future_length += decoded;
                    mode = kModeMerge;
                    break;
                default:
                    timing.future_length += decoded;
                    mode = kModeNormal;
                    break;
            }
        }
        timing.last_mode = mode;
        TickRecord rec{r.operation, dm.TargetLevel(), filter.filtered_current_level(), false};
        if (timing.future_length >= kOutput + kOverlap) {
            timing.future_length -= kOutput;
        } else {
            rec.short_frame = true;
        }
        ++ticks;
        return rec;
    }

    // Runs the arrivals (sorted by tick) and returns one record per tick.
    std::vector<TickRecord> Run(const std::vector<Arrival>& arrivals, uint64_t end_tick) {
        std::vector<TickRecord> records;
        size_t next = 0;
        for (uint64_t t = 0; t < end_tick; ++t) {
            while (next < arrivals.size() && arrivals[next].tick <= t) Insert(arrivals[next++].seq);
            records.push_back(Tick());
        }
        return records;
    }

    TickTimer timer;
    DecoderDatabase db;
    PacketBuffer buffer;
    DelayManager dm;
    BufferLevelFilter filter;
    DtmfBuffer dtmf;
    DecisionStep step;
    std::unique_ptr<DecisionLogic> logic;
    PlayoutTiming timing;
    bool first_packet = true;
    uint64_t ticks = 0;
};

// Deterministic pseudo-random numbers for the traces.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : mState(seed) {}
    uint32_t Next(uint32_t bound) {
        mState = mState * 1664525u + 1013904223u;
        return (mState >> 8) % bound;
    }

private:
    uint32_t mState;
};

// One packet every 20 ms, each delayed 30 ms plus up to `jitter_ms`, delivered in order.
std::vector<Arrival> JitterTrace(int packets, int jitter_ms, uint32_t seed) {
    Lcg rng(seed);
    std::vector<Arrival> out;
    uint64_t last = 0;
    for (int k = 0; k < packets; ++k) {
        const uint64_t delay_ticks = 3 + (jitter_ms > 0 ? rng.Next(static_cast<uint32_t>(jitter_ms / 10 + 1)) : 0);
        last = std::max(last, static_cast<uint64_t>(2 * k) + delay_ticks);
        out.push_back({last, static_cast<uint16_t>(k)});
    }
    return out;
}

// The inter-arrival times in packets, as the delay manager measures them (whole 20 ms steps).
int Percentile95(const std::vector<Arrival>& arrivals, size_t from) {
    std::vector<int> iat;
    for (size_t i = std::max<size_t>(from, 1); i < arrivals.size(); ++i)
        iat.push_back(static_cast<int>((arrivals[i].tick - arrivals[i - 1].tick) * 10 / 20));
    std::sort(iat.begin(), iat.end());
    return iat[iat.size() * 95 / 100];
}

bool IsTimeStretch(Operations op) {
    return op == kAccelerate || op == kFastAccelerate || op == kPreemptiveExpand;
}

TEST(PlayoutTraceTest, CleanLinkSettlesAtOnePacketWithoutStretching) {
    PlayoutModel model;
    const auto arrivals = JitterTrace(1500, 0, 1);
    const auto records = model.Run(arrivals, 2 * 1500);
    // Before the first packet (tick 3) only concealment; then decoding starts.
    for (size_t t = 0; t < 3; ++t) EXPECT_EQ(records[t].op, kExpand) << t;
    EXPECT_EQ(records[3].op, kNormal);
    const size_t warmup = 300;  // 3 s
    for (size_t t = warmup; t < records.size(); ++t) {
        ASSERT_EQ(records[t].target_q8, 256) << t;
        ASSERT_FALSE(IsTimeStretch(records[t].op)) << t << " op " << records[t].op;
        ASSERT_NE(records[t].op, kExpand) << t;
        ASSERT_FALSE(records[t].short_frame) << t;
        // The filtered level sits between the limits 192 and 448 that a one-packet target gives.
        ASSERT_GE(records[t].filtered_q8, 192) << t;
        ASSERT_LT(records[t].filtered_q8, 448) << t;
    }
}

TEST(PlayoutTraceTest, JitterTargetFollows95thPercentile) {
    for (int jitter_ms : {20, 50, 100}) {
        PlayoutModel model;
        const auto arrivals = JitterTrace(3000, jitter_ms, 7 + static_cast<uint32_t>(jitter_ms));
        const auto records = model.Run(arrivals, 2 * 3000 + 20);
        const int p95 = Percentile95(arrivals, 1000);
        // Tick by tick once settled, the target stays within one packet of the percentile.
        for (size_t t = 1000; t < records.size(); ++t)
            ASSERT_LE(std::abs(records[t].target_q8 / 256 - p95), 1) << jitter_ms << " ms, tick " << t;
        const int base = model.dm.base_target_level();
        EXPECT_LE(std::abs(base - p95), 1) << jitter_ms << " ms: base " << base << " p95 " << p95;
        EXPECT_LE(std::abs(model.dm.TargetLevel() / 256 - p95), 1) << jitter_ms;
        // Once settled the buffer rides the jitter: concealment stays rare.
        size_t expands = 0;
        for (size_t t = 1000; t < records.size() - 20; ++t) expands += records[t].op == kExpand ? 1 : 0;
        EXPECT_LT(expands, (records.size() - 1020) / 20) << jitter_ms;
    }
}

TEST(PlayoutTraceTest, RepeatedStallsRaiseTargetThroughPeaks) {
    // Every 2 s the link stalls 300 ms and then delivers what queued up.
    std::vector<Arrival> arrivals;
    for (int k = 0; k < 1000; ++k) {
        uint64_t tick = static_cast<uint64_t>(2 * k) + 3;
        const uint64_t phase = tick % 200;
        if (phase >= 100 && phase < 130) tick += 130 - phase;
        arrivals.push_back({tick, static_cast<uint16_t>(k)});
    }
    PlayoutModel model;
    const auto records = model.Run(arrivals, 2000);
    EXPECT_TRUE(model.dm.PeakFound());
    EXPECT_GE(model.dm.TargetLevel(), 14 * 256);
    // From the third stall on (two peaks recorded), the target holds at the stall's height.
    for (size_t t = 530; t < records.size(); ++t) ASSERT_GE(records[t].target_q8, 14 * 256) << t;
    // Concealment during the first stall, little during the last ones once the target is up.
    auto expands_in = [&](size_t from, size_t to) {
        size_t n = 0;
        for (size_t t = from; t < to; ++t) n += records[t].op == kExpand ? 1 : 0;
        return n;
    };
    EXPECT_GT(expands_in(100, 200), expands_in(1700, 1800) + 10);
}

TEST(PlayoutTraceTest, ReorderingIsAbsorbed) {
    // Every tenth pair arrives swapped, one tick apart.
    std::vector<Arrival> arrivals;
    for (int k = 0; k < 1500; ++k) arrivals.push_back({static_cast<uint64_t>(2 * k) + 3, static_cast<uint16_t>(k)});
    for (int k = 10; k + 1 < 1500; k += 10) {
        std::swap(arrivals[static_cast<size_t>(k)].seq, arrivals[static_cast<size_t>(k + 1)].seq);
        arrivals[static_cast<size_t>(k + 1)].tick += 1;
    }
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.tick < b.tick; });
    PlayoutModel model;
    const auto records = model.Run(arrivals, 3000);
    for (const TickRecord& r : records) ASSERT_NE(r.op, kUndefined);
    const int target = model.dm.TargetLevel() / 256;
    EXPECT_GE(target, 1);
    EXPECT_LE(target, 3);
    EXPECT_TRUE(model.buffer.NumPacketsInBuffer() <= 3u);
}

}  // namespace
}  // namespace webrtc_vrio
