// Extended reports (RFC 3611): the receiver reference time block (type 4) and the DLRR block
// (type 5) that answers it; other block types are skipped.
//
//   header (reserved = 0, PT = 207) | SSRC of packet sender | report blocks
//   block: | BT | type-specific | block length (32-bit words - 1) | contents
//   RRTR (BT 4, length 2): | NTP timestamp, most significant word | least significant word |
//   DLRR (BT 5, length 3 x n): n x | SSRC | last RR (LRR) | delay since last RR (DLRR) |
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtcp/RtcpPacket.h"

namespace NetBit {
namespace rtcp {

struct Rrtr {
    uint32_t ntp_seconds = 0;
    uint32_t ntp_fraction = 0;
};

struct DlrrItem {
    uint32_t ssrc = 0;
    uint32_t last_rr = 0;             // compact NTP time of the RRTR answered
    uint32_t delay_since_last_rr = 0;  // 1/65536 s
};

// Value type; not shared between threads.
class ExtendedReports {
public:
    static constexpr uint8_t kBlockRrtr = 4;
    static constexpr uint8_t kBlockDlrr = 5;
    static constexpr size_t kMaxDlrrItems = 100;  // a sender answers few receivers in one packet

    uint32_t sender_ssrc = 0;
    bool has_rrtr = false;
    Rrtr rrtr;
    std::vector<DlrrItem> dlrr;

    size_t BlockLength() const;
    bool Create(uint8_t* buf, size_t* index, size_t capacity) const;
    // From a packet of type 207. Stops at the first block whose length runs past the packet, at
    // an RRTR block of the wrong length and at a DLRR block whose length is no multiple of 3:
    // false (logged), with what was read before it kept.
    bool Parse(const CommonHeader& packet);
};

}  // namespace rtcp
}  // namespace NetBit
