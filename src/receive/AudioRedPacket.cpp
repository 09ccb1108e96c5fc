#include "receive/AudioRedPacket.h"

#include <cstring>

#include "osal/LLog.h"

namespace NetBit {

bool AudioRedPacket::Parse(const uint8_t* payload, int length) {
    mRedundantCount = 0;
    mPrimary = AudioRedBlock();
    if (!payload || length < 1) {
        VLOGW("audio red: empty payload refused\n");
        return false;
    }
    int pos = 0;
    int count = 0;
    AudioRedBlock blocks[kMaxRedundantBlocks];
    int dataTotal = 0;
    while (payload[pos] & 0x80) {
        if (count == kMaxRedundantBlocks) {
            VLOGW("audio red: more than %d redundant blocks refused\n", kMaxRedundantBlocks);
            return false;
        }
        if (length - pos < kRedundantHeaderSize + 1) {  // this header and at least the last one
            VLOGW("audio red: header chain runs past the payload (%d bytes)\n", length);
            return false;
        }
        const uint8_t* h = payload + pos;
        AudioRedBlock& b = blocks[count++];
        b.payloadType = h[0] & 0x7F;
        b.tsOffset = (static_cast<uint32_t>(h[1]) << 6) | (h[2] >> 2);
        b.length = ((h[2] & 0x03) << 8) | h[3];
        b.seqOffset = h[4];
        dataTotal += b.length;
        pos += kRedundantHeaderSize;
    }
    mPrimary.payloadType = payload[pos] & 0x7F;
    pos += 1;
    if (dataTotal > length - pos) {
        VLOGW("audio red: block lengths %d run past the payload (%d bytes after the headers)\n", dataTotal,
              length - pos);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        blocks[i].data = payload + pos;
        pos += blocks[i].length;
        mRedundant[i] = blocks[i];
    }
    mRedundantCount = count;
    mPrimary.data = payload + pos;
    mPrimary.length = length - pos;
    return true;
}

int AudioRedPacket::WriteRtp(const AudioRedBlock& block, uint16_t seq, uint32_t ts, uint32_t ssrc, uint8_t* out,
                             int capacity) {
    if (!out || block.length < 0 || capacity - kRtpHeaderSize < block.length) return -1;
    out[0] = 0x80;
    out[1] = block.payloadType & 0x7F;
    out[2] = static_cast<uint8_t>(seq >> 8);
    out[3] = static_cast<uint8_t>(seq);
    for (int i = 0; i < 4; ++i) {
        out[4 + i] = static_cast<uint8_t>(ts >> (24 - 8 * i));
        out[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
    }
    if (block.length > 0) std::memcpy(out + kRtpHeaderSize, block.data, static_cast<size_t>(block.length));
    return kRtpHeaderSize + block.length;
}

}  // namespace NetBit
