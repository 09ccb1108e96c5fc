// Transport-wide congestion control feedback (draft-holmer-rmcat-transport-wide-cc-extensions-01,
// section 3.1): transport layer feedback, FMT 15.
//
//   header (FMT = 15, PT = 205) | SSRC of packet sender | SSRC of media source
//   |      base sequence number     |      packet status count      |
//   |                 reference time                | fb pkt. count |
//   packet chunks (16 bits each) ... | receive deltas ... | zero padding to 32 bits
//
//   run length chunk:    |0| S (2) |      run length (13)     |
//   status vector chunk: |1|0| 14 x 1-bit symbol |  or  |1|1| 7 x 2-bit symbol |
//   symbols: 0 not received, 1 received with a 1-byte delta (0..63.75 ms), 2 received with a signed
//   2-byte delta. Deltas count 250 us from the previous received packet, the first from the
//   reference time (24 bits, signed, in units of 64 ms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtcp/RtcpPacket.h"

namespace NetBit {
namespace rtcp {

// Writer: SetBase, then AddReceivedPacket in ascending sequence order, then Create. Reader: Parse,
// then packets(). Value type; not shared between threads.
class TransportFeedback {
public:
    static constexpr uint8_t kFmt = 15;
    static constexpr int64_t kDeltaUs = 250;
    static constexpr int64_t kReferenceUs = 64000;
    static constexpr size_t kFixedSize = kCommonHeaderSize + 16;

    struct Packet {
        uint16_t seq = 0;
        bool received = false;
        int64_t arrival_us = 0;  // reference time plus the deltas so far (received ones only)
    };

    explicit TransportFeedback(size_t max_size = 1024) : mMaxSize(max_size) {}

    uint32_t sender_ssrc = 0;
    uint32_t media_ssrc = 0;
    uint8_t feedback_count = 0;

    // Base sequence number and the time the deltas count from (its 64 ms part is sent).
    void SetBase(uint16_t base_seq, int64_t reference_us);
    // False (nothing added) for a number not after the last one added (or before the base), a gap
    // the status count cannot hold, a delta outside the signed 16-bit range, or when the packet
    // would outgrow the maximum size.
    bool AddReceivedPacket(uint16_t seq, int64_t arrival_us);

    uint16_t base_seq() const { return mBaseSeq; }
    int32_t reference_time() const { return mReferenceTime; }  // units of 64 ms, 24 bits signed
    size_t status_count() const { return mSymbols.size(); }
    const std::vector<Packet>& packets() const { return mPackets; }
    size_t BlockLength() const;

    bool Create(uint8_t* buf, size_t* index, size_t capacity) const;
    // From a packet of type 205, FMT 15: false (logged) when the chunks or deltas run past the
    // packet, a symbol is the reserved one, or nothing is reported.
    bool Parse(const CommonHeader& packet);

private:
    struct Encoder;
    size_t ChunkBytesWith(size_t extra_symbols) const;

    size_t mMaxSize;
    uint16_t mBaseSeq = 0;
    int32_t mReferenceTime = 0;
    int64_t mLastUs = 0;                 // time of the last delta written
    std::vector<uint8_t> mSymbols;       // one per reported number, from the base
    std::vector<int16_t> mDeltas;        // one per received number
    size_t mDeltaBytes = 0;
    std::vector<Packet> mPackets;        // received ones (writer), all (reader)
};

}  // namespace rtcp
}  // namespace NetBit
