// Arbitrary payloads through the RFC 2198 redundancy splitter: it refuses or splits without
// reading outside the payload, and the blocks it returns add up to no more than the payload.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "neteq/RedPayloadSplitter.h"

using namespace webrtc_vrio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    PacketList list;
    list.emplace_back();
    list.back().payload.assign(data, data + size);
    list.back().timestamp = 0x10000;
    list.back().sequence_number = 7;
    list.back().payload_type = 127;
    if (!RedPayloadSplitter::SplitRed(&list)) {
        if (!list.empty()) __builtin_trap();
        return 0;
    }
    size_t total = 0;
    size_t index = 0;
    for (const Packet& p : list) {
        if (p.payload.empty() || p.sequence_number != 7) __builtin_trap();
        total += p.payload.size();
        const bool last = ++index == list.size();
        if (last != (p.priority.red_level == 0) && p.priority.red_level == 0) __builtin_trap();
        if (0x10000 - p.timestamp > 0x3FFF) __builtin_trap();  // offsets have 14 bits
    }
    if (total > size) __builtin_trap();
    static DecoderDatabase* db = [] {
        auto* d = new DecoderDatabase(CreateBuiltinAudioDecoderFactory());
        d->RegisterPayload(96, SdpAudioFormat("opus", 48000, 2));
        d->RegisterPayload(127, SdpAudioFormat("red", 8000, 1));
        return d;
    }();
    RedPayloadSplitter::CheckRedPayloads(&list, *db);
    for (const Packet& p : list)
        if (p.payload_type != 96) __builtin_trap();
    return 0;
}
