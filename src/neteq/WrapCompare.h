// Wrap-around aware ordering of RTP sequence numbers and timestamps.
#pragma once

#include <cstdint>

namespace webrtc_vrio {

// True when `a` comes after `b` on the 16-bit circle; exactly half a turn apart, the larger wins.
inline bool IsNewerSequenceNumber(uint16_t a, uint16_t b) {
    const uint16_t d = static_cast<uint16_t>(a - b);
    return d != 0 && (d < 0x8000 || (d == 0x8000 && a > b));
}

inline bool IsNewerTimestamp(uint32_t a, uint32_t b) {
    const uint32_t d = a - b;
    return d != 0 && (d < 0x80000000u || (d == 0x80000000u && a > b));
}

}  // namespace webrtc_vrio
