// Removes RTP padding (RFC 3550 section 5.1) from a received packet in place.
#pragma once

#include <cstdint>

#include "rtp/RTPHeader.h"

namespace NetBit {

// With the padding bit set: clears it and shortens *length by the count in the last byte. False,
// packet unchanged, when the count is 0 or reaches into the header (a count that would leave a
// negative payload). Without the bit: true, nothing changes. `header` is `data`'s parsed header.
bool StripRtpPadding(uint8_t* data, int* length, const RTPHeader& header);

}  // namespace NetBit
