// Builds the audio redundancy payload (payload type 127) in this system's layout: unlike RFC 2198
// a redundant block header is five bytes and ends with a packet-index offset, so the receiver can
// rebuild each block into an RTP packet of its own.
//
//   0                   1                   2                   3                   4
//   0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |1|  block PT   |  timestamp offset (14 bits) |  length (10 bits) |  seq offset   |
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |0| primary PT  |   (one byte: the last header)
//  +-+-+-+-+-+-+-+-+   then the redundant blocks' data in header order (oldest first); the
//                      primary's data runs to the end of the payload.
//
// A redundant frame whose timestamp offset, length or index offset does not fit its field is left
// out of the block: a wrapped field would hand the receiver a frame at the wrong time or cut the
// blocks behind it at the wrong byte.
#pragma once

#include <cstdint>
#include <vector>

namespace NetBit {

// One encoded audio frame as the RED builder sees it; `data` is borrowed.
struct AudioRedFrame {
    uint8_t payloadType = 0;
    uint32_t rtpTimestamp = 0;
    uint64_t index = 0;  // the sender's running packet count; its low 16 bits are the sequence number
    const uint8_t* data = nullptr;
    int length = 0;
};

// Thread safety: none needed; static functions on the caller's data (the audio sender's thread).
class AudioRedBuilder {
public:
    static constexpr int kRedundantHeaderSize = 5;
    static constexpr uint32_t kMaxTimestampOffset = (1u << 14) - 1;
    static constexpr int kMaxBlockLength = (1 << 10) - 1;
    static constexpr uint64_t kMaxIndexOffset = 255;
    // More redundancy than this many bytes is not collected: a packet stays well under a path MTU
    // with the primary frame and the RTP header beside it.
    static constexpr int kRedundantBytesEnough = 500;
    // Redundant frames are taken every third frame back (1, 4, 7 frames before the primary): a
    // burst that loses the primary and the next two frames is still repaired by one copy.
    static constexpr int kHistoryStride = 3;

    // Picks the redundant frames for `primary` from `history` (the frames sent before it, newest
    // first): every kHistoryStride-th one starting with the previous frame, leaving out any that
    // does not fit the block header, until `copies` frames or kRedundantBytesEnough bytes are taken.
    // Returned oldest first, as they go into the block.
    static std::vector<AudioRedFrame> Select(const AudioRedFrame& primary, const std::vector<AudioRedFrame>& history,
                                             int copies);

    // True when `redundant` can be carried in a block whose primary is `primary`.
    static bool Fits(const AudioRedFrame& primary, const AudioRedFrame& redundant);

    // Writes the payload into *out (replacing its contents): headers, redundant data, primary data.
    // Redundant frames that do not fit are left out. Returns how many redundant frames went in.
    static int Write(const AudioRedFrame& primary, const std::vector<AudioRedFrame>& redundantOldestFirst,
                     std::vector<uint8_t>* out);
};

}  // namespace NetBit
