// Arbitrary RTP audio payloads through the playout engine's intake (redundancy splitting,
// payload-type checks, DTMF events, decoder parsing, packet buffer insertion and its flush rules)
// and the per-tick decision and extraction that follows, with the extracted frames decoded.
// Nothing may crash or read outside its input, and what comes out must be consistent: the
// buffer never exceeds its capacity and extracted packets come in timestamp order.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "neteq/DecisionStep.h"
#include "neteq/ExternalDecoderFuncs.h"
#include "neteq/PacketIntake.h"

using namespace webrtc_vrio;

namespace {

// A careless host decoder: it reports whatever size the payload's first two bytes say and writes
// what fits its buffer. The engine must refuse every report it cannot trust.
int g_handle;
void* HostCreate(int, int) { return &g_handle; }
int HostDecode(void*, uint8_t* payload, int len, uint8_t* out, unsigned* out_bytes) {
    if (len < 2) return -1;
    const unsigned claimed = static_cast<unsigned>(payload[0] << 8 | payload[1]) * 7u;
    for (unsigned i = 0; i < claimed && i < *out_bytes; ++i) out[i] = payload[i % static_cast<unsigned>(len)];
    *out_bytes = claimed;
    return 0;
}
void HostDestroy(void*) {}

constexpr size_t kCapacity = 20;
const uint8_t kPayloadTypes[] = {111, 112, 113, 9, 10, 96, 13, 101, 127, 55};

struct Engine {
    Engine()
        : db(CreateBuiltinAudioDecoderFactory()),
          buffer(kCapacity, &timer),
          dm(kCapacity, &timer),
          dtmf(48000),
          scaler(db),
          intake(&db, &buffer, &dtmf, &scaler),
          step(&buffer, &db, &dm, &filter, &dtmf),
          nack(2) {
        db.RegisterPayload(111, NetEqDecoder::kDecoderOpus, "opus");
        db.RegisterPayload(112, NetEqDecoder::kDecoderOpus_2ch, "opus");
        db.RegisterPayload(113, NetEqDecoder::kDecoderOpus16k, "opus");
        db.RegisterPayload(9, NetEqDecoder::kDecoderG722, "G722");       // host functions, or none
        db.RegisterPayload(10, NetEqDecoder::kDecoderG722_2ch, "G722");  // no decoder at all
        db.RegisterPayload(96, SdpAudioFormat("aac", 48000, 2, {{"profile", "1"}}));
        db.RegisterPayload(13, NetEqDecoder::kDecoderCNGswb48kHz, "cn");
        db.RegisterPayload(101, NetEqDecoder::kDecoderAVT48kHz, "telephone-event");
        db.RegisterPayload(127, NetEqDecoder::kDecoderRED, "red");
        logic = DecisionLogic::Create(48000, 480, kPlayoutOn, &db, buffer, &dm, &filter, &timer);
        timing.fs_hz = 48000;
        timing.output_size_samples = 480;
        timing.decoder_frame_length = 1440;
        timing.overlap_length = 30;
        nack.SetMaxNackListSize(20);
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
    NackTracker nack;
    std::unique_ptr<DecisionLogic> logic;
    PlayoutTiming timing;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // With and without installed host functions, by the input's last bit.
    if (size > 0 && (data[size - 1] & 1)) {
        SetAacDecoderFuncs(HostCreate, HostDecode, HostDestroy);
        SetG722DecoderFuncs(HostCreate, HostDecode, HostDestroy);
    } else {
        SetAacDecoderFuncs(nullptr, nullptr, nullptr);
        SetG722DecoderFuncs(nullptr, nullptr, nullptr);
    }
    Engine e;
    std::vector<int16_t> decoded(5760 * 2);
    size_t pos = 0;
    // Records: [type index][seq hi][seq lo][ts step hi][ts step lo][len][payload...]
    uint32_t ts = 0;
    while (pos + 6 <= size) {
        webrtc::RTPHeader h;
        h.payloadType = kPayloadTypes[data[pos] % sizeof(kPayloadTypes)];
        const bool do_tick = (data[pos] & 0x80) != 0;
        h.sequenceNumber = static_cast<uint16_t>(data[pos + 1] << 8 | data[pos + 2]);
        ts += static_cast<uint32_t>(static_cast<int16_t>(data[pos + 3] << 8 | data[pos + 4])) * 16u;
        h.timestamp = ts;
        size_t len = data[pos + 5];
        pos += 6;
        if (len > size - pos) len = size - pos;
        std::vector<uint8_t> payload(data + pos, data + pos + len);  // exact size: over-reads are caught
        pos += len;
        PacketIntake::Result r;
        const int ret = e.intake.Insert(h, payload.empty() ? nullptr : payload.data(), payload.size(), 0, &r);
        if (ret == 0) {
            e.nack.UpdateLastReceivedPacket(h.sequenceNumber, h.timestamp);
            if (r.flushed) e.timing.new_codec = true;
            if (!r.comfort_noise && !r.dtmf) e.dm.Update(h.sequenceNumber, h.timestamp, 48000);
        }
        if (e.buffer.NumPacketsInBuffer() > kCapacity) __builtin_trap();
        (void)e.buffer.NumSamplesInBuffer(e.timing.decoder_frame_length);

        if (!do_tick) continue;
        e.timer.Increment();
        DecisionResult d;
        if (e.step.GetDecision(e.logic.get(), &e.nack, &e.timing, &d) != 0) {
            e.timing.last_mode = kModeError;
            continue;
        }
        uint32_t last = 0;
        bool first = true;
        size_t produced = 0;
        for (const Packet& p : d.packets) {
            if (!first && IsNewerTimestamp(last, p.timestamp)) __builtin_trap();
            first = false;
            last = p.timestamp;
            if (p.frame) {
                auto out = p.frame->Decode(decoded.data(), decoded.size());
                if (out && out->num_decoded_samples > decoded.size()) __builtin_trap();
                if (out) produced += out->num_decoded_samples / 2;
            }
        }
        e.timing.sync_end_timestamp += static_cast<uint32_t>(produced);
        e.timing.future_length = std::min<size_t>(e.timing.future_length + produced, 48000);
        e.timing.future_length -= std::min<size_t>(e.timing.future_length, 480);
        e.timing.last_mode = d.operation == kExpand ? kModeExpand : kModeNormal;
        (void)e.nack.GetNackList(20);
    }
    return 0;
}
