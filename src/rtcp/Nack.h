// Generic NACK (RFC 4585 section 6.2.1): transport layer feedback, FMT 1.
//
//   header (FMT = 1, PT = 205) | SSRC of packet sender | SSRC of media source
//   FCI x n: |            PID                |             BLP               |
//   PID is a lost sequence number; bit i of BLP (least significant first) marks PID + i + 1 lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtcp/RtcpPacket.h"

namespace NetBit {
namespace rtcp {

// Value type; not shared between threads.
class Nack {
public:
    static constexpr uint8_t kFmt = 1;

    uint32_t sender_ssrc = 0;
    uint32_t media_ssrc = 0;
    // In the order they are to be requested (ascending, modulo 2^16); a number that is not ahead of
    // the current item's PID by 1..16 starts a new item.
    std::vector<uint16_t> packet_ids;

    size_t BlockLength() const;
    bool Create(uint8_t* buf, size_t* index, size_t capacity) const;
    // From a packet of type 205, FMT 1: false (logged) when it is shorter than its two SSRCs or its
    // items are not whole.
    bool Parse(const CommonHeader& packet);

private:
    size_t ItemCount() const;
};

}  // namespace rtcp
}  // namespace NetBit
