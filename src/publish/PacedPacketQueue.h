// The paced sender's queue of video packets. Retransmissions go to the front (a NACKed packet is
// already late), media packets to the back. The queue is bounded by age: when the oldest media
// packet has waited longer than the bound, its whole frame leaves the queue (a frame with holes
// is worth nothing to the decoder), and the next oldest frame is looked at, and so on.
// Retransmissions are never dropped for age: they leave first in every round, and their number
// is bounded by the sent history's resend rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace NetBit {

struct PacedPacket {
    std::vector<uint8_t> bytes;
    uint16_t seq = 0;
    uint32_t rtpTimestamp = 0;  // one frame's packets share it
    int payloadSize = 0;
    bool retransmission = false;
    bool padding = false;
    int64_t enqueuedMs = 0;
};

// Thread safety: none; the pacer keeps it under its queue lock.
class PacedPacketQueue {
public:
    // Beyond two seconds in the queue a frame reaches subscribers later than the live latency the
    // edge serves at, and everything behind it waits as long: drop it and let the encoder's next
    // key frame (the caller asks for one) start fresh. A key frame four times the average size at
    // half the estimated rate still drains well inside the bound.
    static constexpr int64_t kMaxAgeMs = 2000;

    void Push(PacedPacket packet, int64_t nowMs);
    // The front packet; false when empty.
    bool Pop(PacedPacket* out);
    bool Empty() const { return mPackets.empty(); }
    size_t Length() const { return mPackets.size(); }

    // Drops whole media frames while the oldest media packet waited more than `maxAgeMs` at
    // `nowMs`. Returns the number of frames dropped by this call.
    int DropExpired(int64_t nowMs, int64_t maxAgeMs = kMaxAgeMs);

    uint64_t DroppedFrames() const { return mDroppedFrames; }
    uint64_t DroppedPackets() const { return mDroppedPackets; }

private:
    std::deque<PacedPacket> mPackets;
    uint64_t mDroppedFrames = 0;
    uint64_t mDroppedPackets = 0;
};

}  // namespace NetBit
