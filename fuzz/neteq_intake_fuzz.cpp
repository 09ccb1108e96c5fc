// Arbitrary RTP audio payloads through the whole playout engine: intake (redundancy splitting,
// payload-type checks, DTMF events, decoder parsing, packet buffer and its flush rules), then the
// 10 ms loop (decision, extraction, decoding, resampling of decoders at rates the engine does not
// run at, every signal operation, output). Nothing may crash
// or read outside its input, and what comes out must be consistent: a frame never exceeds its
// record, the buffer never exceeds its capacity, delays are never negative.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "neteq/ExternalDecoderFuncs.h"
#include "neteq/NetEq.h"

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

constexpr int kCapacity = 20;
const uint8_t kPayloadTypes[] = {111, 112, 113, 9, 10, 96, 13, 101, 127, 55, 97, 98};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // With and without installed host functions, by the input's last bit; the first byte picks
    // the output rate and the engine's switches.
    if (size > 0 && (data[size - 1] & 1)) {
        SetAacDecoderFuncs(HostCreate, HostDecode, HostDestroy);
        SetG722DecoderFuncs(HostCreate, HostDecode, HostDestroy);
    } else {
        SetAacDecoderFuncs(nullptr, nullptr, nullptr);
        SetG722DecoderFuncs(nullptr, nullptr, nullptr);
    }
    NetEq::Config config;
    const uint8_t mode = size > 0 ? data[0] : 0;
    const int rates[4] = {8000, 16000, 32000, 48000};
    config.sample_rate_hz = rates[mode & 3];
    config.max_packets_in_buffer = kCapacity;
    config.background_noise_mode = (mode >> 2) % 3;
    config.enable_accelerate = (mode & 0x10) == 0;
    config.enable_muted_state = (mode & 0x20) != 0;
    config.enable_post_decode_vad = (mode & 0x40) != 0;
    config.playout_mode = (mode & 0x80) ? kPlayoutFax : kPlayoutOn;
    auto neteq = NetEq::Create(config, CreateBuiltinAudioDecoderFactory());
    neteq->RegisterPayloadType(NetEqDecoder::kDecoderOpus, "opus", 111);
    neteq->RegisterPayloadType(NetEqDecoder::kDecoderOpus_2ch, "opus", 112);
    neteq->RegisterPayloadType(NetEqDecoder::kDecoderOpus16k, "opus", 113);
    neteq->RegisterPayloadType(NetEqDecoder::kDecoderG722, "G722", 9);       // host functions, or none
    neteq->RegisterPayloadType(NetEqDecoder::kDecoderG722_2ch, "G722", 10);  // no decoder at all
    neteq->RegisterPayloadType(96, SdpAudioFormat("aac", 48000, 2, {{"profile", "1"}}));
    neteq->RegisterPayloadType(97, SdpAudioFormat("aac", 44100, 2, {{"profile", "1"}}));  // resampled to 48 kHz
    neteq->RegisterPayloadType(98, SdpAudioFormat("aac", 22050, 1, {{"profile", "1"}}));  // resampled to 32 kHz
    neteq->RegisterPayloadType(NetEqDecoder::kDecoderCNGswb48kHz, "cn", 13);
    neteq->RegisterPayloadType(NetEqDecoder::kDecoderAVT48kHz, "telephone-event", 101);
    neteq->RegisterPayloadType(NetEqDecoder::kDecoderRED, "red", 127);
    neteq->EnableNack(20);

    size_t pos = 1;
    // Records: [type index | tick flag][seq hi][seq lo][ts step hi][ts step lo][len][payload...]
    uint32_t ts = 0;
    uint32_t ssrc = 1;
    webrtc::AudioFrame frame;
    while (pos + 6 <= size) {
        webrtc::RTPHeader h;
        h.payloadType = kPayloadTypes[(data[pos] & 0x3F) % sizeof(kPayloadTypes)];
        const int ticks = data[pos] >> 6;
        h.sequenceNumber = static_cast<uint16_t>(data[pos + 1] << 8 | data[pos + 2]);
        ts += static_cast<uint32_t>(static_cast<int16_t>(data[pos + 3] << 8 | data[pos + 4])) * 16u;
        h.timestamp = ts;
        if (data[pos + 5] == 0xFF) ++ssrc;  // a new stream now and then
        h.ssrc = ssrc;
        size_t len = data[pos + 5];
        pos += 6;
        if (len > size - pos) len = size - pos;
        std::vector<uint8_t> payload(data + pos, data + pos + len);  // exact size: over-reads are caught
        pos += len;
        neteq->InsertPacket(h, payload, h.timestamp);
        int packets = 0, capacity = 0;
        neteq->PacketBufferStatistics(&packets, &capacity);
        if (packets > capacity) __builtin_trap();

        for (int t = 0; t < ticks; ++t) {
            bool muted = false;
            const int ret = neteq->GetAudio(&frame, &muted);
            if (ret != 0 && ret != -1) __builtin_trap();
            if (frame.samples_per_channel_ * frame.num_channels_ > webrtc::AudioFrame::kMaxDataSizeSamples) __builtin_trap();
            if (ret == 0 && frame.samples_per_channel_ != static_cast<size_t>(frame.sample_rate_hz_ / 100)) __builtin_trap();
        }
        if (neteq->CurrentDelayMs() < 0 || neteq->FilteredCurrentDelayMs() < 0) __builtin_trap();
        (void)neteq->GetNackList(20);
        (void)neteq->GetPlayoutTimestamp();
    }
    NetEqNetworkStatistics stats;
    neteq->NetworkStatistics(&stats);
    return 0;
}
