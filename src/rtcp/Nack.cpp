/*
 * Packs lost RTP sequence numbers into generic NACK items and back. ItemCount and Create walk the
 * list with one rule, so the length reserved matches the bytes written: a number 1..16 ahead of
 * the current item's PID sets bit ahead-1 of that item's BLP, and any other number, a repeat or
 * one behind included, opens a new item. Parse expands each BLP lowest bit first.
 */
#include "rtcp/Nack.h"

#include "osal/LLog.h"

namespace NetBit {
namespace rtcp {

size_t Nack::ItemCount() const {
    size_t items = 0;
    uint16_t pid = 0;
    for (size_t i = 0; i < packet_ids.size(); ++i) {
        const uint16_t ahead = static_cast<uint16_t>(packet_ids[i] - pid);
        if (i == 0 || ahead == 0 || ahead > 16) {
            ++items;
            pid = packet_ids[i];
        }
    }
    return items;
}

size_t Nack::BlockLength() const { return kCommonHeaderSize + 8 + 4 * ItemCount(); }

bool Nack::Create(uint8_t* buf, size_t* index, size_t capacity) const {
    const size_t length = BlockLength();
    // An empty list is refused so that item is set before the last BLP write; testing *index >
    // capacity first keeps capacity - *index from wrapping.
    if (!buf || !index || packet_ids.empty() || *index > capacity || capacity - *index < length) return false;
    WriteCommonHeader(buf, index, kFmt, kPtRtpFeedback, length - 4);
    WriteU32(buf + *index, sender_ssrc);
    WriteU32(buf + *index + 4, media_ssrc);
    *index += 8;
    uint8_t* item = nullptr;
    uint16_t pid = 0;
    uint16_t blp = 0;
    for (size_t i = 0; i < packet_ids.size(); ++i) {
        const uint16_t ahead = static_cast<uint16_t>(packet_ids[i] - pid);
        if (i == 0 || ahead == 0 || ahead > 16) {
            // An item's BLP is complete only when the next item opens, so it is written then, and
            // once more after the loop for the last item.
            if (item) WriteU16(item + 2, blp);
            item = buf + *index;
            *index += 4;
            pid = packet_ids[i];
            blp = 0;
            WriteU16(item, pid);
        } else {
            blp = static_cast<uint16_t>(blp | (1u << (ahead - 1)));
        }
    }
    WriteU16(item + 2, blp);
    return true;
}

bool Nack::Parse(const CommonHeader& packet) {
    packet_ids.clear();
    if (packet.type != kPtRtpFeedback || packet.count != kFmt || packet.payload_size < 8 ||
        (packet.payload_size - 8) % 4 != 0) {
        VLOGW("rtcp: nack of %zu bytes\n", packet.payload_size);
        return false;
    }
    sender_ssrc = ReadU32(packet.payload);
    media_ssrc = ReadU32(packet.payload + 4);
    for (size_t off = 8; off < packet.payload_size; off += 4) {
        const uint16_t pid = ReadU16(packet.payload + off);
        const uint16_t blp = ReadU16(packet.payload + off + 2);
        packet_ids.push_back(pid);
        for (int bit = 0; bit < 16; ++bit) {
            // The uint16_t cast wraps: PID 65534 with bits 0..2 yields 65535, 0, 1.
            if (blp & (1u << bit)) packet_ids.push_back(static_cast<uint16_t>(pid + bit + 1));
        }
    }
    return true;
}

}  // namespace rtcp
}  // namespace NetBit
