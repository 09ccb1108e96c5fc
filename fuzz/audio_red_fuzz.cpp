// Arbitrary datagrams through the audio buffer's packet preparation: the RTP header, padding removal
// and the redundancy layout. Nothing may be read outside the datagram, the blocks must lie inside
// the payload without overlapping, and every rebuilt packet must parse as what it claims to be.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "receive/AudioRedPacket.h"
#include "receive/RtpPadding.h"
#include "rtp/RTPHeader.h"

using namespace NetBit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) return 0;
    std::vector<uint8_t> packet(data, data + size);  // exact size: ASan sees any over-read
    RTPHeader h;
    if (h.ParseHeader(packet.data(), static_cast<int>(packet.size())) != 0) return 0;
    int length = static_cast<int>(packet.size());
    if (!StripRtpPadding(packet.data(), &length, h)) return 0;
    if (length < h.HeaderLength() || length > static_cast<int>(size)) __builtin_trap();
    const uint8_t* payload = packet.data() + h.HeaderLength();
    const int payloadLength = length - h.HeaderLength();
    AudioRedPacket red;
    if (!red.Parse(payload, payloadLength)) return 0;
    const uint8_t* cursor = payload;
    std::vector<uint8_t> out;
    for (int i = 0; i <= red.RedundantCount(); ++i) {
        const AudioRedBlock& b = i < red.RedundantCount() ? red.Redundant(i) : red.Primary();
        if (b.length < 0 || b.data < cursor || b.data + b.length > payload + payloadLength) __builtin_trap();
        cursor = b.data + b.length;
        out.assign(static_cast<size_t>(AudioRedPacket::kRtpHeaderSize + b.length), 0);
        const uint16_t seq = static_cast<uint16_t>(h.mSequenceNumber - (i < red.RedundantCount() ? b.seqOffset : 0));
        if (AudioRedPacket::WriteRtp(b, seq, h.mOriginTs - b.tsOffset, h.mSsrc, out.data(), static_cast<int>(out.size())) !=
            static_cast<int>(out.size()))
            __builtin_trap();
        RTPHeader rebuilt;
        if (rebuilt.ParseHeader(out.data(), static_cast<int>(out.size())) != 0 || rebuilt.mSequenceNumber != seq ||
            rebuilt.mPayloadType != b.payloadType || rebuilt.mSsrc != h.mSsrc)
            __builtin_trap();
        if (b.length && std::memcmp(out.data() + AudioRedPacket::kRtpHeaderSize, b.data, static_cast<size_t>(b.length)))
            __builtin_trap();
    }
    if (cursor != payload + payloadLength) __builtin_trap();  // the primary runs to the end
    return 0;
}
