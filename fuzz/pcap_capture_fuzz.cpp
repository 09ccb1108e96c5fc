// The replay tool's reading of captures: any bytes as a pcap file. Every datagram handed out must
// lie inside the input; a refusal ends the walk.
#include <cstddef>
#include <cstdint>

#include "PcapReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zrtc::replay::PcapReader reader(data, size);
    zrtc::replay::PcapDatagram d;
    uint32_t sum = 0;
    while (reader.Next(&d)) {
        if (d.payload < data || d.payload + d.size > data + size) __builtin_trap();
        for (size_t i = 0; i < d.size; ++i) sum += d.payload[i];
    }
    if (reader.Refused() && reader.Error().empty()) __builtin_trap();
    return static_cast<int>(sum & 0);
}
