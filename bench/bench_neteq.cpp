// The playout engine's per-tick and per-packet bookkeeping: one decision (decision logic alone,
// and the whole decision step with extraction), and one packet insertion (packet buffer alone,
// and the whole intake with Opus parsing).
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <cmath>
#include <vector>

#include "neteq/DecisionStep.h"
#include "neteq/PacketIntake.h"

using namespace webrtc_vrio;

namespace {

constexpr int kFs = 48000;
constexpr size_t kOutput = 480;
constexpr size_t kFrame = 960;

struct Parts {
    Parts()
        : db(CreateBuiltinAudioDecoderFactory()),
          buffer(500, &timer),
          dm(500, &timer),
          dtmf(kFs),
          scaler(db),
          intake(&db, &buffer, &dtmf, &scaler),
          step(&buffer, &db, &dm, &filter, &dtmf) {
        db.RegisterPayload(111, NetEqDecoder::kDecoderOpus, "opus");
        logic = DecisionLogic::Create(kFs, kOutput, kPlayoutOn, &db, buffer, &dm, &filter, &timer);
        logic->set_packet_length_samples(kFrame);
        dm.SetPacketAudioLength(20);
    }
    Packet Make(uint32_t ts, uint16_t seq) {
        Packet p;
        p.timestamp = ts;
        p.sequence_number = seq;
        p.payload_type = 111;
        p.payload.assign(60, 0x55);
        return p;
    }
    TickTimer timer;
    DecoderDatabase db;
    PacketBuffer buffer;
    DelayManager dm;
    BufferLevelFilter filter;
    DtmfBuffer dtmf;
    TimestampScaler scaler;
    PacketIntake intake;
    DecisionStep step;
    std::unique_ptr<DecisionLogic> logic;
};

std::vector<uint8_t> OpusPacket() {
    int error = 0;
    OpusEncoder* enc = opus_encoder_create(kFs, 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(1));
    opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(20));
    std::vector<int16_t> pcm(kFrame);
    std::vector<uint8_t> out(1500);
    int n = 0;
    for (int f = 0; f < 5; ++f) {
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<int16_t>(8000 * std::sin(0.03 * static_cast<double>(i + kFrame * static_cast<size_t>(f))));
        n = opus_encode(enc, pcm.data(), static_cast<int>(kFrame), out.data(), 1500);
    }
    opus_encoder_destroy(enc);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// The decision logic alone, with five packets waiting and the expected one at the target.
void BM_DecisionLogicGetDecision(benchmark::State& state) {
    Parts p;
    for (uint16_t i = 0; i < 5; ++i) p.buffer.InsertPacket(p.Make(100000 + i * kFrame, i));
    const SyncBufferView view{100000, 600, 30};
    bool reset = false;
    for (auto _ : state) {
        p.timer.Increment();
        Operations op = p.logic->GetDecision(view, kFrame, p.buffer.PeekNextPacket(), kModeNormal, false, 0, &reset);
        benchmark::DoNotOptimize(op);
    }
}
BENCHMARK(BM_DecisionLogicGetDecision);

// The engine's whole decision step, extracting one packet per decision (one is inserted per round).
void BM_DecisionStepWithExtraction(benchmark::State& state) {
    Parts p;
    PlayoutTiming timing;
    timing.fs_hz = kFs;
    timing.output_size_samples = kOutput;
    timing.decoder_frame_length = kFrame;
    timing.overlap_length = 30;
    timing.future_length = 30;
    timing.sync_end_timestamp = 0;
    uint16_t seq = 0;
    uint32_t ts = 0;
    for (int i = 0; i < 3; ++i, ++seq, ts += kFrame) p.buffer.InsertPacket(p.Make(ts, seq));
    DecisionResult r;
    for (auto _ : state) {
        p.timer.Increment();
        p.buffer.InsertPacket(p.Make(ts, seq++));
        ts += kFrame;
        timing.future_length = 30;
        timing.last_mode = kModeNormal;
        p.step.GetDecision(p.logic.get(), nullptr, &timing, &r);
        timing.sync_end_timestamp += static_cast<uint32_t>(r.extracted_samples);
        benchmark::DoNotOptimize(r.operation);
    }
}
BENCHMARK(BM_DecisionStepWithExtraction);

// One packet into the packet buffer, in order (taken out again to keep the buffer steady).
void BM_PacketBufferInsert(benchmark::State& state) {
    Parts p;
    uint16_t seq = 0;
    uint32_t ts = 0;
    for (int i = 0; i < 10; ++i, ++seq, ts += kFrame) p.buffer.InsertPacket(p.Make(ts, seq));
    for (auto _ : state) {
        p.buffer.InsertPacket(p.Make(ts, seq++));
        ts += kFrame;
        benchmark::DoNotOptimize(p.buffer.GetNextPacket());
    }
}
BENCHMARK(BM_PacketBufferInsert);

// One Opus packet (with in-band FEC) through the whole intake: checks, parsing, insertion.
void BM_PacketIntakeOpus(benchmark::State& state) {
    Parts p;
    const std::vector<uint8_t> payload = OpusPacket();
    webrtc::RTPHeader h;
    h.payloadType = 111;
    for (auto _ : state) {
        p.intake.Insert(h, payload.data(), payload.size(), 0, nullptr);
        ++h.sequenceNumber;
        h.timestamp += kFrame;
        while (p.buffer.NumPacketsInBuffer() > 10) p.buffer.DiscardNextPacket();
    }
}
BENCHMARK(BM_PacketIntakeOpus);

}  // namespace
