// Receiver report (RFC 3550 section 6.4.2) and its report blocks (section 6.4.1).
//
//   header (RC = blocks, PT = 201) | SSRC of packet sender | report block x RC
//
//   report block (24 bytes):
//   |                 SSRC_n (source identifier)                    |
//   | fraction lost |       cumulative number of packets lost       |
//   |           extended highest sequence number received           |
//   |                      interarrival jitter                      |
//   |                         last SR (LSR)                         |
//   |                   delay since last SR (DLSR)                  |
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtcp/RtcpPacket.h"

namespace NetBit {
namespace rtcp {

struct ReportBlock {
    static constexpr size_t kSize = 24;
    uint32_t source_ssrc = 0;
    uint8_t fraction_lost = 0;
    // 24 bits as sent. This system fills in the packets lost since its previous report, not a
    // running total (peers of this system rely on that; analysers will call it cumulative).
    uint32_t cumulative_lost = 0;
    uint32_t extended_high_seq = 0;
    uint32_t jitter = 0;
    uint32_t last_sr = 0;
    uint32_t delay_since_last_sr = 0;

    void Write(uint8_t* p) const;
    void Read(const uint8_t* p);
};

// Value type; not shared between threads.
class ReceiverReport {
public:
    static constexpr size_t kMaxBlocks = 31;

    uint32_t sender_ssrc = 0;
    std::vector<ReportBlock> blocks;

    size_t BlockLength() const { return kCommonHeaderSize + 4 + blocks.size() * ReportBlock::kSize; }
    // Appends the packet at buf[*index]; false (nothing written) without room or with too many blocks.
    bool Create(uint8_t* buf, size_t* index, size_t capacity) const;
    // From a packet of type 201; false (logged) when its blocks do not fit its length.
    bool Parse(const CommonHeader& packet);
};

}  // namespace rtcp
}  // namespace NetBit
