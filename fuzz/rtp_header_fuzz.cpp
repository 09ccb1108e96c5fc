// Arbitrary datagrams through the RTP header parser. It must refuse or accept without reading
// outside the datagram, and what it accepts must be consistent: the header it describes lies
// inside the packet.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtp/RTPHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // A copy in a buffer of its own size, so any read past the datagram is caught.
    std::vector<uint8_t> packet(data, data + size);
    const int len = static_cast<int>(packet.size());
    NetBit::RTPHeader h;
    if (h.ParseHeader(packet.empty() ? nullptr : packet.data(), len) == 0) {
        if (h.mVersion != 2 || h.mNumCSRCs > 15 || h.HeaderLength() > len) __builtin_trap();
        if (h.mNormalHeaderLength != 12 + 4 * h.mNumCSRCs) __builtin_trap();
        if (h.mHaveExtensionHeader != (h.mExtensionLength > 0)) __builtin_trap();
    }
    return 0;
}
