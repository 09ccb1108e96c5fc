// The audio redundancy payload as this system's senders write it (payload type 127). Unlike
// RFC 2198 a redundant block header is five bytes and carries a sequence-number offset, so every
// block can be rebuilt into a complete RTP packet of its own:
//
//   0                   1                   2                   3                   4
//   0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |1|  block PT   |  timestamp offset (14 bits) |  length (10 bits) |  seq offset   |
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |0| primary PT  |   (one byte: the last header)
//  +-+-+-+-+-+-+-+-+   then the redundant blocks' data in header order; the primary's data
//                      runs to the end of the payload.
#pragma once

#include <cstdint>

namespace NetBit {

struct AudioRedBlock {
    uint8_t payloadType = 0;
    uint32_t tsOffset = 0;   // how far the block's timestamp lies before the packet's
    uint8_t seqOffset = 0;   // how far its sequence number lies before the packet's
    const uint8_t* data = nullptr;
    int length = 0;
};

// One parsed redundancy payload. The blocks point into the parsed bytes, which must outlive it.
// Thread safety: none; a value owned by the audio jitter buffer's inserting thread.
class AudioRedPacket {
public:
    // More redundant blocks than this are refused: a sender repeats one or two earlier frames,
    // and the bound keeps a hostile header chain from costing more than a few hundred bytes.
    static constexpr int kMaxRedundantBlocks = 16;
    static constexpr int kRedundantHeaderSize = 5;
    static constexpr int kRtpHeaderSize = 12;

    // Parses `payload` (the bytes after the RTP header and before any padding). False, with a
    // logged line and no blocks, when a header chain or a block length runs past the payload or the
    // chain is longer than kMaxRedundantBlocks.
    bool Parse(const uint8_t* payload, int length);

    int RedundantCount() const { return mRedundantCount; }
    const AudioRedBlock& Redundant(int i) const { return mRedundant[i]; }
    // The primary block; its length may be 0 (a sender that had nothing new).
    const AudioRedBlock& Primary() const { return mPrimary; }

    // Writes a plain RTP packet (version 2, no padding, extension or CSRCs, marker clear) holding
    // `block`'s data into out[0..capacity). Returns its length, or -1 when it does not fit.
    static int WriteRtp(const AudioRedBlock& block, uint16_t seq, uint32_t ts, uint32_t ssrc, uint8_t* out,
                        int capacity);

private:
    AudioRedBlock mRedundant[kMaxRedundantBlocks];
    int mRedundantCount = 0;
    AudioRedBlock mPrimary;
};

}  // namespace NetBit
