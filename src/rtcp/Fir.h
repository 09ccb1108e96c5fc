// Full intra request (RFC 5104 section 4.3.1): payload-specific feedback, FMT 4. The media source
// field is 0; each FCI entry names a media sender and carries a command sequence number that the
// requester increments for every new request to that sender (a repeated number is a retransmission
// of the same request).
//
//   header (FMT = 4, PT = 206) | SSRC of packet sender | 0
//   FCI x n: |                              SSRC                             |
//            | Seq nr.       |    reserved (0)                               |
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtcp/RtcpPacket.h"

namespace NetBit {
namespace rtcp {

// Value type; not shared between threads.
class Fir {
public:
    static constexpr uint8_t kFmt = 4;

    struct Request {
        uint32_t ssrc = 0;
        uint8_t seq_nr = 0;
    };

    uint32_t sender_ssrc = 0;
    std::vector<Request> requests;

    size_t BlockLength() const { return kCommonHeaderSize + 8 + 8 * requests.size(); }
    bool Create(uint8_t* buf, size_t* index, size_t capacity) const;
    // From a packet of type 206, FMT 4: false (logged) when its entries are not whole or there are none.
    bool Parse(const CommonHeader& packet);
};

}  // namespace rtcp
}  // namespace NetBit
