/*
 * Writes and reads the fixed 12-byte picture loss indication: a header with length field 2, then
 * sender and media SSRC. Parse needs at least those two SSRCs and ignores any payload beyond them.
 */
#include "rtcp/Pli.h"

#include "osal/LLog.h"

namespace NetBit {
namespace rtcp {

bool Pli::Create(uint8_t* buf, size_t* index, size_t capacity) const {
    if (!buf || !index || *index > capacity || capacity - *index < kLength) return false;
    WriteCommonHeader(buf, index, kFmt, kPtPayloadFeedback, kLength - 4);
    WriteU32(buf + *index, sender_ssrc);
    WriteU32(buf + *index + 4, media_ssrc);
    *index += 8;
    return true;
}

bool Pli::Parse(const CommonHeader& packet) {
    if (packet.type != kPtPayloadFeedback || packet.count != kFmt || packet.payload_size < 8) {
        VLOGW("rtcp: pli of %zu bytes\n", packet.payload_size);
        return false;
    }
    sender_ssrc = ReadU32(packet.payload);
    media_ssrc = ReadU32(packet.payload + 4);
    return true;
}

}  // namespace rtcp
}  // namespace NetBit
