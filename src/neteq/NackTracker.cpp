/*
 * Tracks RTP sequence numbers that are missing and how long each has before it would play. Each
 * newer received number adds the gap before it, with timestamps estimated from the measured
 * samples per packet. Entries are marked missing once enough later packets have arrived, and the
 * list is trimmed to its size. Decoded packets set the playout reference, drop entries that are
 * now too late, and age the rest in 10 ms steps. The map orders numbers by wrap-around comparison,
 * so trimming from its front removes the oldest.
 */
#include "neteq/NackTracker.h"

#include "neteq/NetEqLog.h"

namespace webrtc_vrio {

NackTracker::NackTracker(int nack_threshold_packets) : mNackThresholdPackets(nack_threshold_packets) {}

bool NackTracker::SetMaxNackListSize(size_t max_nack_list_size) {
    if (max_nack_list_size == 0 || max_nack_list_size > kNackListSizeLimit) {
        NETEQ_LOG(kError) << "NACK list size out of range: " << max_nack_list_size;
        return false;
    }
    mMaxNackListSize = max_nack_list_size;
    LimitNackListSize();
    return true;
}

void NackTracker::UpdateSampleRate(int sample_rate_hz) {
    // Rates below 1 kHz are ignored, which keeps the divisor in TimeToPlay at least 1.
    if (sample_rate_hz >= 1000) mSampleRateKhz = sample_rate_hz / 1000;
}

void NackTracker::UpdateLastReceivedPacket(uint16_t sequence_number, uint32_t timestamp) {
    if (!mAnyRtpReceived) {
        mSequenceNumLastReceivedRtp = sequence_number;
        mTimestampLastReceivedRtp = timestamp;
        mFirstTimestamp = timestamp;
        mAnyRtpReceived = true;
        return;
    }
    if (sequence_number == mSequenceNumLastReceivedRtp) return;
    // An arriving number is no longer missing, even an old one, so it is erased before the
    // older-packet return.
    mNackList.erase(sequence_number);
    if (IsNewerSequenceNumber(mSequenceNumLastReceivedRtp, sequence_number)) return;  // an old one

    // Samples per packet and missing flags are updated before AddToList. AddToList counts from the
    // previous last received number, so that number is replaced only afterwards.
    UpdateSamplesPerPacket(sequence_number, timestamp);
    ChangeFromLateToMissing(sequence_number);
    // Trim against the new number before adding, so the list never spans more than its size (the
    // order of numbers on the 16-bit circle only holds within half a turn).
    TrimOlderThan(static_cast<uint16_t>(sequence_number - mMaxNackListSize));
    AddToList(sequence_number);
    mSequenceNumLastReceivedRtp = sequence_number;
    mTimestampLastReceivedRtp = timestamp;
}

void NackTracker::UpdateSamplesPerPacket(uint16_t sequence_number, uint32_t timestamp) {
    const uint32_t timestamp_increase = timestamp - mTimestampLastReceivedRtp;
    const uint16_t sequence_increase = static_cast<uint16_t>(sequence_number - mSequenceNumLastReceivedRtp);
    // For example, numbers 100 to 103 with timestamps 1000 to 3880 give 2880 / 3 = 960. A
    // timestamp that went back, stayed the same or jumped 2^31 or more leaves the estimate
    // unchanged.
    if (sequence_increase > 0 && timestamp_increase > 0 && timestamp_increase < 0x80000000u)
        mSamplesPerPacket = static_cast<int>(timestamp_increase / sequence_increase);
}

void NackTracker::ChangeFromLateToMissing(uint16_t current) {
    // With threshold 2 and current 110 the limit is 108: entries older than 108 become missing,
    // while 108 and 109 stay late.
    const uint16_t limit = static_cast<uint16_t>(current - mNackThresholdPackets);
    for (auto& [seq, element] : mNackList)
        if (IsNewerSequenceNumber(limit, seq)) element.is_missing = true;
}

void NackTracker::AddToList(uint16_t current) {
    // Only the last `max_nack_list_size` numbers before the new one can survive the trim, so a
    // long jump adds no more than those.
    const uint16_t gap = static_cast<uint16_t>(current - mSequenceNumLastReceivedRtp - 1);
    uint16_t first = static_cast<uint16_t>(mSequenceNumLastReceivedRtp + 1);
    if (gap > mMaxNackListSize) first = static_cast<uint16_t>(current - mMaxNackListSize);
    // For example, last 100, current 105 and threshold 2 add 101..104, with 101 and 102 missing
    // and 103 and 104 late.
    const uint16_t missing_limit = static_cast<uint16_t>(current - mNackThresholdPackets);
    for (uint16_t n = first; IsNewerSequenceNumber(current, n); ++n) {
        const uint32_t timestamp = EstimateTimestamp(n);
        mNackList[n] = NackElement{TimeToPlay(timestamp), timestamp, IsNewerSequenceNumber(missing_limit, n)};
    }
}

void NackTracker::LimitNackListSize() {
    TrimOlderThan(static_cast<uint16_t>(mSequenceNumLastReceivedRtp - mMaxNackListSize));
}

void NackTracker::TrimOlderThan(uint16_t limit) {
    for (auto it = mNackList.begin(); it != mNackList.end();) {
        // The limit itself is kept: with current 1000 and size 500, 500..999 survive.
        if (IsNewerSequenceNumber(limit, it->first)) {
            it = mNackList.erase(it);
        } else {
            break;  // ordered: the rest are newer
        }
    }
}

uint32_t NackTracker::EstimateTimestamp(uint16_t sequence_number) const {
    // 64-bit product, then modulo 2^32 like every RTP timestamp: a long gap of long packets must
    // not overflow.
    const int64_t distance = static_cast<int16_t>(sequence_number - mSequenceNumLastReceivedRtp);
    return mTimestampLastReceivedRtp + static_cast<uint32_t>(distance * mSamplesPerPacket);
}

int64_t NackTracker::TimeToPlay(uint32_t timestamp) const {
    // Before anything was decoded, playout is taken to start at the first received timestamp.
    const uint32_t reference = mAnyRtpDecoded ? mTimestampLastDecodedRtp : mFirstTimestamp;
    // Samples divided by kHz give ms: 1920 samples at 48 kHz is 40 ms, and the result is negative
    // before the reference.
    const int64_t samples = static_cast<int32_t>(timestamp - reference);
    return samples / mSampleRateKhz;
}

void NackTracker::UpdateLastDecodedPacket(uint16_t sequence_number, uint32_t timestamp) {
    if (!mAnyRtpDecoded || IsNewerSequenceNumber(sequence_number, mSequenceNumLastDecodedRtp)) {
        mSequenceNumLastDecodedRtp = sequence_number;
        mTimestampLastDecodedRtp = timestamp;
        mAnyRtpDecoded = true;
        // Everything up to the decoded one is too late to ask for.
        for (auto it = mNackList.begin(); it != mNackList.end();) {
            if (!IsNewerSequenceNumber(it->first, sequence_number)) {
                it = mNackList.erase(it);
            } else {
                break;
            }
        }
        for (auto& [seq, element] : mNackList) element.time_to_play_ms = TimeToPlay(element.estimated_timestamp);
    } else if (sequence_number == mSequenceNumLastDecodedRtp) {
        // The same decoded number again counts as 10 ms more played out: times drop by 10 and the
        // reference advances by 10 ms of samples.
        UpdateEstimatedPlayoutTimeBy10ms();
        mTimestampLastDecodedRtp += static_cast<uint32_t>(mSampleRateKhz * 10);
    }
}

void NackTracker::UpdateEstimatedPlayoutTimeBy10ms() {
    while (!mNackList.empty() && mNackList.begin()->second.time_to_play_ms <= 10) mNackList.erase(mNackList.begin());
    for (auto& [seq, element] : mNackList) element.time_to_play_ms -= 10;
}

std::vector<uint16_t> NackTracker::GetNackList(int64_t round_trip_time_ms) const {
    std::vector<uint16_t> list;
    for (const auto& [seq, element] : mNackList)
        if (element.is_missing && element.time_to_play_ms > round_trip_time_ms) list.push_back(seq);
    return list;
}

// The list size limit and the threshold are kept.
void NackTracker::Reset() {
    mNackList.clear();
    mSequenceNumLastReceivedRtp = 0;
    mTimestampLastReceivedRtp = 0;
    mAnyRtpReceived = false;
    mSequenceNumLastDecodedRtp = 0;
    mTimestampLastDecodedRtp = 0;
    mAnyRtpDecoded = false;
    mFirstTimestamp = 0;
    mSampleRateKhz = 48;
    mSamplesPerPacket = 960;
}

}  // namespace webrtc_vrio
