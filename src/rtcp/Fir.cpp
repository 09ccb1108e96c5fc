#include "rtcp/Fir.h"

#include "osal/LLog.h"

namespace NetBit {
namespace rtcp {

bool Fir::Create(uint8_t* buf, size_t* index, size_t capacity) const {
    if (!buf || !index || requests.empty() || *index > capacity || capacity - *index < BlockLength()) return false;
    WriteCommonHeader(buf, index, kFmt, kPtPayloadFeedback, BlockLength() - 4);
    WriteU32(buf + *index, sender_ssrc);
    WriteU32(buf + *index + 4, 0);
    *index += 8;
    for (const Request& r : requests) {
        WriteU32(buf + *index, r.ssrc);
        WriteU32(buf + *index + 4, static_cast<uint32_t>(r.seq_nr) << 24);
        *index += 8;
    }
    return true;
}

bool Fir::Parse(const CommonHeader& packet) {
    requests.clear();
    if (packet.type != kPtPayloadFeedback || packet.count != kFmt || packet.payload_size < 16 ||
        (packet.payload_size - 8) % 8 != 0) {
        VLOGW("rtcp: fir of %zu bytes\n", packet.payload_size);
        return false;
    }
    sender_ssrc = ReadU32(packet.payload);
    for (size_t off = 8; off < packet.payload_size; off += 8) {
        requests.push_back(Request{ReadU32(packet.payload + off), packet.payload[off + 4]});
    }
    return true;
}

}  // namespace rtcp
}  // namespace NetBit
