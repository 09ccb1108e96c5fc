/*
 * Serialises receiver reports: a header whose count field holds the number of report blocks, the
 * sender SSRC, then each 24-byte block written or read at a fixed offset by ReportBlock. Create
 * checks every limit before writing anything; Parse checks the declared count against the payload
 * before reading.
 */
#include "rtcp/ReceiverReport.h"

#include "osal/LLog.h"

namespace NetBit {
namespace rtcp {

void ReportBlock::Write(uint8_t* p) const {
    WriteU32(p, source_ssrc);
    p[4] = fraction_lost;
    // A loss above 24 bits saturates at 0xFFFFFF instead of keeping only its low bits.
    WriteU24(p + 5, cumulative_lost > 0xFFFFFF ? 0xFFFFFF : cumulative_lost);
    WriteU32(p + 8, extended_high_seq);
    WriteU32(p + 12, jitter);
    WriteU32(p + 16, last_sr);
    WriteU32(p + 20, delay_since_last_sr);
}

void ReportBlock::Read(const uint8_t* p) {
    source_ssrc = ReadU32(p);
    fraction_lost = p[4];
    cumulative_lost = ReadU24(p + 5);
    extended_high_seq = ReadU32(p + 8);
    jitter = ReadU32(p + 12);
    last_sr = ReadU32(p + 16);
    delay_since_last_sr = ReadU32(p + 20);
}

bool ReceiverReport::Create(uint8_t* buf, size_t* index, size_t capacity) const {
    // The count travels in 5 bits, so more than 31 blocks would be masked by WriteCommonHeader.
    if (!buf || !index || blocks.size() > kMaxBlocks || *index > capacity || capacity - *index < BlockLength())
        return false;
    WriteCommonHeader(buf, index, static_cast<uint8_t>(blocks.size()), kPtReceiverReport, BlockLength() - 4);
    WriteU32(buf + *index, sender_ssrc);
    *index += 4;
    for (const ReportBlock& b : blocks) {
        b.Write(buf + *index);
        *index += ReportBlock::kSize;
    }
    return true;
}

bool ReceiverReport::Parse(const CommonHeader& packet) {
    blocks.clear();
    // count is at most 31, so the product cannot overflow; payload bytes beyond the blocks are
    // accepted and ignored.
    if (packet.type != kPtReceiverReport || packet.payload_size < 4 + packet.count * ReportBlock::kSize) {
        VLOGW("rtcp: receiver report of %zu bytes with %u blocks\n", packet.payload_size, packet.count);
        return false;
    }
    sender_ssrc = ReadU32(packet.payload);
    blocks.resize(packet.count);
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i].Read(packet.payload + 4 + i * ReportBlock::kSize);
    return true;
}

}  // namespace rtcp
}  // namespace NetBit
