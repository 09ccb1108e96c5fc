/*
 * Serialises sender reports like receiver reports, but with six 32-bit words of sender information
 * between the header and the blocks. It shares ReportBlock and the 31-block limit with
 * ReceiverReport, and checks the limits before writing or reading.
 */
#include "rtcp/SenderReport.h"

#include "osal/LLog.h"

namespace NetBit {
namespace rtcp {

bool SenderReport::Create(uint8_t* buf, size_t* index, size_t capacity) const {
    // The block count is checked against the 5-bit field first, then room, with *index > capacity
    // tested before the subtraction.
    if (!buf || !index || blocks.size() > ReceiverReport::kMaxBlocks || *index > capacity ||
        capacity - *index < BlockLength())
        return false;
    WriteCommonHeader(buf, index, static_cast<uint8_t>(blocks.size()), kPtSenderReport, BlockLength() - 4);
    uint8_t* p = buf + *index;
    WriteU32(p, sender_ssrc);
    WriteU32(p + 4, ntp_seconds);
    WriteU32(p + 8, ntp_fraction);
    WriteU32(p + 12, rtp_timestamp);
    WriteU32(p + 16, packet_count);
    WriteU32(p + 20, octet_count);
    *index += kSenderInfoSize;
    for (const ReportBlock& b : blocks) {
        b.Write(buf + *index);
        *index += ReportBlock::kSize;
    }
    return true;
}

bool SenderReport::Parse(const CommonHeader& packet) {
    blocks.clear();
    // Count 1 with 24 payload bytes fails, since it needs 24 + 24.
    if (packet.type != kPtSenderReport || packet.payload_size < kSenderInfoSize + packet.count * ReportBlock::kSize) {
        VLOGW("rtcp: sender report of %zu bytes with %u blocks\n", packet.payload_size, packet.count);
        return false;
    }
    const uint8_t* p = packet.payload;
    sender_ssrc = ReadU32(p);
    ntp_seconds = ReadU32(p + 4);
    ntp_fraction = ReadU32(p + 8);
    rtp_timestamp = ReadU32(p + 12);
    packet_count = ReadU32(p + 16);
    octet_count = ReadU32(p + 20);
    blocks.resize(packet.count);
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i].Read(p + kSenderInfoSize + i * ReportBlock::kSize);
    return true;
}

}  // namespace rtcp
}  // namespace NetBit
