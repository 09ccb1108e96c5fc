// Picture loss indication (RFC 4585 section 6.3.1): payload-specific feedback, FMT 1, no FCI.
//
//   header (FMT = 1, PT = 206, length 2) | SSRC of packet sender | SSRC of media source
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtcp/RtcpPacket.h"

namespace NetBit {
namespace rtcp {

// Value type; not shared between threads.
class Pli {
public:
    static constexpr uint8_t kFmt = 1;
    static constexpr size_t kLength = kCommonHeaderSize + 8;

    uint32_t sender_ssrc = 0;
    uint32_t media_ssrc = 0;

    size_t BlockLength() const { return kLength; }
    bool Create(uint8_t* buf, size_t* index, size_t capacity) const;
    // From a packet of type 206, FMT 1; false (logged) when shorter than its two SSRCs.
    bool Parse(const CommonHeader& packet);
};

}  // namespace rtcp
}  // namespace NetBit
