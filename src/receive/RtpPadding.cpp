#include "receive/RtpPadding.h"

#include "osal/LLog.h"

namespace NetBit {

bool StripRtpPadding(uint8_t* data, int* length, const RTPHeader& header) {
    if (!data || !length || *length < RTPHeader::kFixedHeaderSize) return false;
    if (!(data[0] & 0x20)) return true;
    const int count = data[*length - 1];
    const int payload = *length - header.HeaderLength();
    if (count == 0 || count > payload) {
        VLOGW("rtp padding of %d bytes refused: %d payload bytes\n", count, payload);
        return false;
    }
    data[0] &= static_cast<uint8_t>(~0x20);
    *length -= count;
    return true;
}

}  // namespace NetBit
