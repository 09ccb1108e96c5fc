// The publisher's one transport-wide sequence number counter. The audio sender and the paced
// sender both stamp it into the packets they send (RTP header extension id 5), so the numbers of
// audio and video together form the single sequence the edge's transport-wide feedback reports on.
#pragma once

#include <cstdint>

#include "osal/Mutex.h"

namespace NetBit {

// Thread safety: GetTranSeqNum may be called from any thread (the audio sender's and the pacing
// thread draw concurrently); every call returns a value no other call returned until the 16-bit
// counter wraps.
class TransportSequenceNumber {
public:
    explicit TransportSequenceNumber(uint16_t first = 0) : mNext(first) {}
    TransportSequenceNumber(const TransportSequenceNumber&) = delete;
    TransportSequenceNumber& operator=(const TransportSequenceNumber&) = delete;

    // The next number; wraps from 65535 to 0.
    uint16_t GetTranSeqNum();

private:
    osal::mutex mLock;
    uint16_t mNext;  // guarded by mLock
};

}  // namespace NetBit
