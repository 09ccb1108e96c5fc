// Sender report (RFC 3550 section 6.4.1): sender information and report blocks.
//
//   header (RC = blocks, PT = 200) | SSRC of sender
//   | NTP timestamp, most significant word | least significant word |
//   | RTP timestamp | sender's packet count | sender's octet count |
//   report block x RC (see ReceiverReport.h)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtcp/ReceiverReport.h"
#include "rtcp/RtcpPacket.h"

namespace NetBit {
namespace rtcp {

// Value type; not shared between threads.
class SenderReport {
public:
    static constexpr size_t kSenderInfoSize = 24;  // SSRC and the five sender-information words

    uint32_t sender_ssrc = 0;
    uint32_t ntp_seconds = 0;
    uint32_t ntp_fraction = 0;
    uint32_t rtp_timestamp = 0;
    uint32_t packet_count = 0;
    uint32_t octet_count = 0;
    std::vector<ReportBlock> blocks;

    size_t BlockLength() const { return kCommonHeaderSize + kSenderInfoSize + blocks.size() * ReportBlock::kSize; }
    bool Create(uint8_t* buf, size_t* index, size_t capacity) const;
    // From a packet of type 200; false (logged) when the sender information or the blocks do not
    // fit its length.
    bool Parse(const CommonHeader& packet);
};

}  // namespace rtcp
}  // namespace NetBit
