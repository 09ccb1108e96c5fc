/*
 * Tracks one RTP stream's sequence range and interarrival jitter as packets arrive, and turns them
 * into receiver-report figures on request. Update initialises from the first packet it sees.
 * GetStatistics with reset_interval marks where the next loss-fraction interval begins.
 */
#include "neteq/RtcpStatisticsCollector.h"

#include <algorithm>
#include <cstdlib>

namespace webrtc_vrio {

void RtcpStatisticsCollector::Init(uint16_t sequence_number) {
    *this = RtcpStatisticsCollector();
    mInitialized = true;
    mBaseSeq = sequence_number;
    mMaxSeq = sequence_number;
}

void RtcpStatisticsCollector::Update(const webrtc::RTPHeader& header, uint32_t receive_timestamp) {
    if (!mInitialized) Init(header.sequenceNumber);
    // The difference is taken modulo 2^16, so a packet just past a wrap still counts as ahead:
    // from 65534 to 2 the delta is 4.
    const uint16_t delta = static_cast<uint16_t>(header.sequenceNumber - mMaxSeq);
    // In order, with permissible gap (RFC 3550 A.1: MAX_DROPOUT 3000). The first packet is the base.
    if (mReceived > 0 && delta > 0 && delta < 3000) {
        // A smaller number accepted as newer means the 16-bit counter wrapped, so one cycle of
        // 65536 is added.
        if (header.sequenceNumber < mMaxSeq) mCycles += 1u << 16;
        mMaxSeq = header.sequenceNumber;
    }
    // Duplicates, late packets and far jumps still count as received, but they leave the highest
    // sequence number unchanged.
    ++mReceived;
    // Interarrival jitter, in timestamp units, Q4 (A.8).
    const int64_t transit = static_cast<int64_t>(receive_timestamp) - static_cast<int64_t>(header.timestamp);
    if (mHaveTransit) {
        int64_t d = transit - mTransit;
        // Both clocks wrap at 2^32: take the shorter way round.
        d = static_cast<int32_t>(static_cast<uint32_t>(d));
        d = std::llabs(d);
        // Adds 16 times the transit change, subtracts a rounded sixteenth of the running value,
        // and clamps the result to the uint32 range.
        const int64_t j = static_cast<int64_t>(mJitterQ4) + d * 16 - ((static_cast<int64_t>(mJitterQ4) + 8) >> 4);
        mJitterQ4 = static_cast<uint32_t>(std::max<int64_t>(0, std::min<int64_t>(j, 0xFFFFFFFFll)));
    }
    mTransit = transit;
    mHaveTransit = true;
}

void RtcpStatisticsCollector::GetStatistics(bool reset_interval, webrtc::RtcpStatistics* stats) {
    *stats = webrtc::RtcpStatistics();
    if (!mInitialized) return;
    const uint32_t extended_max = mCycles + mMaxSeq;
    const uint32_t expected = extended_max - mBaseSeq + 1;
    stats->extended_highest_sequence_number = extended_max;
    // Negative when duplicates push the received count above the expected count.
    stats->packets_lost = static_cast<int32_t>(static_cast<int64_t>(expected) - mReceived);
    const uint32_t expected_interval = expected - mExpectedPrior;
    const uint32_t received_interval = mReceived - mReceivedPrior;
    const int64_t lost_interval = static_cast<int64_t>(expected_interval) - received_interval;
    if (expected_interval > 0 && lost_interval > 0)
        stats->fraction_lost = static_cast<uint8_t>(std::min<int64_t>(255, (lost_interval << 8) / expected_interval));
    stats->jitter = mJitterQ4 >> 4;
    if (reset_interval) {
        mExpectedPrior = expected;
        mReceivedPrior = mReceived;
    }
}

}  // namespace webrtc_vrio
