// This system's audio redundancy layout (not RFC 2198's): for each redundant frame, oldest first,
// a 5-byte block header (F bit and payload type; 14-bit timestamp offset and 10-bit length as in
// RFC 2198; one byte of packet-index difference) immediately followed by the frame; then one byte
// with the primary payload type (F bit clear) and the primary frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "EdgeWire.h"

namespace zrtc {
namespace edge {

struct RedBlock {
    uint8_t payloadType = 0;
    uint16_t timestampOffset = 0;  // primary timestamp minus this frame's
    uint8_t indexDiff = 0;         // primary sequence number minus this frame's
    Bytes frame;
};

struct RedPayload {
    std::vector<RedBlock> redundant;  // oldest first
    uint8_t primaryPayloadType = 0;
    Bytes primary;
};

// False with *why set when the layout is broken.
bool ReadRedPayload(const uint8_t* p, size_t n, RedPayload* out, std::string* why);

}  // namespace edge
}  // namespace zrtc
