// Keeps the audio sequence numbers that are missing and still worth asking for: each with its
// estimated timestamp and the time left before it would play.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "neteq/WrapCompare.h"

namespace webrtc_vrio {

// Thread safety: none; owned by the engine and used under its mutex.
class NackTracker {
public:
    // Largest list size the engine accepts.
    static constexpr size_t kNackListSizeLimit = 500;

    // A number is "missing" (worth a request) once `nack_threshold_packets` newer packets arrived;
    // before that it is only late.
    explicit NackTracker(int nack_threshold_packets);

    // 1..500; false (and no change) outside that range.
    bool SetMaxNackListSize(size_t max_nack_list_size);
    void UpdateSampleRate(int sample_rate_hz);
    void UpdateLastReceivedPacket(uint16_t sequence_number, uint32_t timestamp);
    void UpdateLastDecodedPacket(uint16_t sequence_number, uint32_t timestamp);
    // Missing numbers, in sequence order, that would play later than `round_trip_time_ms` from now.
    std::vector<uint16_t> GetNackList(int64_t round_trip_time_ms) const;
    void Reset();

    size_t list_size() const { return mNackList.size(); }
    size_t max_nack_list_size() const { return mMaxNackListSize; }
    int samples_per_packet() const { return mSamplesPerPacket; }

    struct NackElement {
        int64_t time_to_play_ms;
        uint32_t estimated_timestamp;
        bool is_missing;
    };
    struct NackListCompare {
        bool operator()(uint16_t a, uint16_t b) const { return IsNewerSequenceNumber(b, a); }
    };
    using NackList = std::map<uint16_t, NackElement, NackListCompare>;
    const NackList& nack_list() const { return mNackList; }

private:
    void UpdateSamplesPerPacket(uint16_t sequence_number, uint32_t timestamp);
    void ChangeFromLateToMissing(uint16_t sequence_number_current_received_rtp);
    void AddToList(uint16_t sequence_number_current_received_rtp);
    void LimitNackListSize();
    void TrimOlderThan(uint16_t limit);
    void UpdateEstimatedPlayoutTimeBy10ms();
    uint32_t EstimateTimestamp(uint16_t sequence_number) const;
    int64_t TimeToPlay(uint32_t timestamp) const;

    const int mNackThresholdPackets;
    uint16_t mSequenceNumLastReceivedRtp = 0;
    uint32_t mTimestampLastReceivedRtp = 0;
    bool mAnyRtpReceived = false;
    uint16_t mSequenceNumLastDecodedRtp = 0;
    uint32_t mTimestampLastDecodedRtp = 0;
    bool mAnyRtpDecoded = false;
    uint32_t mFirstTimestamp = 0;
    int mSampleRateKhz = 48;
    int mSamplesPerPacket = 960;  // 20 ms at 48 kHz until measured
    size_t mMaxNackListSize = kNackListSizeLimit;
    NackList mNackList;
};

}  // namespace webrtc_vrio
