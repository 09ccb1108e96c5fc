// Receiver-report figures of one stream (RFC 3550, A.1, A.3 and A.8): extended highest sequence
// number, cumulative loss, loss fraction over the interval and interarrival jitter.
#pragma once

#include <cstdint>

#include "neteq/NetEq.h"

namespace webrtc_vrio {

// Thread safety: none; owned by the engine and used under its mutex.
class RtcpStatisticsCollector {
public:
    void Init(uint16_t sequence_number);
    // `receive_timestamp` in the stream's RTP clock.
    void Update(const webrtc::RTPHeader& header, uint32_t receive_timestamp);
    void GetStatistics(bool reset_interval, webrtc::RtcpStatistics* stats);

private:
    bool mInitialized = false;
    uint16_t mMaxSeq = 0;
    uint32_t mCycles = 0;        // count of wraps, shifted by 16
    uint32_t mBaseSeq = 0;
    uint32_t mReceived = 0;
    uint32_t mExpectedPrior = 0;
    uint32_t mReceivedPrior = 0;
    bool mHaveTransit = false;
    int64_t mTransit = 0;
    uint32_t mJitterQ4 = 0;
};

}  // namespace webrtc_vrio
