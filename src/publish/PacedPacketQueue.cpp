#include "publish/PacedPacketQueue.h"

#include <algorithm>
#include <utility>

namespace NetBit {

void PacedPacketQueue::Push(PacedPacket packet, int64_t nowMs) {
    packet.enqueuedMs = nowMs;
    if (packet.retransmission) {
        mPackets.push_front(std::move(packet));
    } else {
        mPackets.push_back(std::move(packet));
    }
}

bool PacedPacketQueue::Pop(PacedPacket* out) {
    if (mPackets.empty()) return false;
    *out = std::move(mPackets.front());
    mPackets.pop_front();
    return true;
}

int PacedPacketQueue::DropExpired(int64_t nowMs, int64_t maxAgeMs) {
    int frames = 0;
    for (;;) {
        // Media packets only enter at the back and retransmissions at the front, so the first
        // media packet is the oldest one.
        auto oldest = std::find_if(mPackets.begin(), mPackets.end(), [](const PacedPacket& p) { return !p.retransmission; });
        if (oldest == mPackets.end() || nowMs - oldest->enqueuedMs <= maxAgeMs) break;
        const uint32_t frameTs = oldest->rtpTimestamp;
        const size_t before = mPackets.size();
        mPackets.erase(std::remove_if(mPackets.begin(), mPackets.end(),
                                      [frameTs](const PacedPacket& p) { return !p.retransmission && p.rtpTimestamp == frameTs; }),
                       mPackets.end());
        mDroppedPackets += before - mPackets.size();
        ++mDroppedFrames;
        ++frames;
    }
    return frames;
}

}  // namespace NetBit
