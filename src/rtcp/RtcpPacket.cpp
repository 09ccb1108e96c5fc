/*
 * Reads and writes the four-byte RTCP common header and walks a compound datagram.
 * ParseCommonHeader turns a header into a payload view with padding removed; CompoundWalker calls
 * it at each offset and steps over the whole packet; every packet's Create begins with
 * WriteCommonHeader.
 */
#include "rtcp/RtcpPacket.h"

#include "osal/LLog.h"

namespace NetBit {
namespace rtcp {

bool ParseCommonHeader(const uint8_t* data, size_t size, CommonHeader* out) {
    if (!data || size < kCommonHeaderSize) {
        VLOGW("rtcp: %zu bytes, no room for a header\n", size);
        return false;
    }
    if ((data[0] >> 6) != 2) {
        VLOGW("rtcp: version %d\n", data[0] >> 6);
        return false;
    }
    // The length field counts words minus one: 0 means a bare 4-byte header, and 65535 gives
    // 262144 bytes.
    const size_t packet_size = (static_cast<size_t>(ReadU16(data + 2)) + 1) * 4;
    if (packet_size > size) {
        VLOGW("rtcp: packet type %u declares %zu bytes, %zu left\n", data[1], packet_size, size);
        return false;
    }
    size_t padding = 0;
    if (data[0] & 0x20) {
        // The padding count is the last byte of this packet, not of the datagram, and counts
        // itself: a 12-byte packet ending in 3 keeps 5 payload bytes.
        padding = data[packet_size - 1];
        if (padding == 0 || padding > packet_size - kCommonHeaderSize) {
            VLOGW("rtcp: padding %zu in a packet of %zu bytes\n", padding, packet_size);
            return false;
        }
    }
    out->count = data[0] & 0x1F;
    out->type = data[1];
    out->payload = data + kCommonHeaderSize;
    out->payload_size = packet_size - kCommonHeaderSize - padding;
    out->packet_size = packet_size;
    return true;
}

bool LooksLikeRtcp(const uint8_t* data, size_t size) {
    if (!data || size < 4 || (data[0] & 0xC0) != 0x80) return false;
    const uint8_t pt = data[1];
    return pt == 192 || pt == 195 || (pt >= 200 && pt <= 207);
}

bool CompoundWalker::Next(CommonHeader* out) {
    if (mFailed || mOffset >= mSize) return false;
    if (!ParseCommonHeader(mData + mOffset, mSize - mOffset, out)) {
        mFailed = true;
        return false;
    }
    // Every accepted packet is at least 4 bytes long, so the offset always advances.
    mOffset += out->packet_size;
    return true;
}

void WriteCommonHeader(uint8_t* buf, size_t* index, uint8_t count_or_fmt, uint8_t type, size_t payload_bytes) {
    uint8_t* p = buf + *index;
    p[0] = static_cast<uint8_t>(0x80 | (count_or_fmt & 0x1F));
    p[1] = type;
    WriteU16(p + 2, static_cast<uint16_t>(payload_bytes / 4));
    *index += kCommonHeaderSize;
}

}  // namespace rtcp
}  // namespace NetBit
