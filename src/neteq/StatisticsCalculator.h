// Counts what the engine did over an interval (played, concealed, stretched, lost, waiting times)
// and turns it into `NetEqNetworkStatistics`. Waiting times live in a fixed ring: counting never
// allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "neteq/NetEq.h"

namespace webrtc_vrio {

class DelayManager;

// Thread safety: none; owned by the engine and used under its mutex.
class StatisticsCalculator {
public:
    // The last 100 packets' waiting times: two seconds of 20 ms packets.
    static constexpr size_t kLenWaitingTimes = 100;

    void Reset();  // the interval counters
    void ResetStream() { Reset(); }
    void ExpandedVoiceSamples(size_t n) { mExpandedVoice += n; }
    void ExpandedNoiseSamples(size_t n) { mExpandedNoise += n; }
    void PreemptiveExpandedSamples(size_t n) { mPreemptive += n; }
    void AcceleratedSamples(size_t n) { mAccelerated += n; }
    void AddZeros(size_t n) { mAddedZeros += n; }
    void LostSamples(size_t n) { mLost += n; }
    void SecondaryDecodedSamples(size_t n) { mSecondary += n; }
    void DecoderError() { ++mDecoderErrors; }
    void IncreaseCounter(size_t samples) { mPlayed += samples; }
    void StoreWaitingTime(int waiting_time_ms);

    void GetNetworkStatistics(int fs_hz, size_t num_samples_in_buffers, const DelayManager& delay_manager,
                              size_t decoder_frame_length, NetEqNetworkStatistics* stats);

    size_t expanded_voice() const { return mExpandedVoice; }
    size_t expanded_noise() const { return mExpandedNoise; }
    size_t accelerated() const { return mAccelerated; }
    size_t preemptive() const { return mPreemptive; }
    size_t played() const { return mPlayed; }

private:
    static uint16_t Q14(size_t part, size_t whole);

    size_t mExpandedVoice = 0;
    size_t mExpandedNoise = 0;
    size_t mPreemptive = 0;
    size_t mAccelerated = 0;
    size_t mAddedZeros = 0;
    size_t mLost = 0;
    size_t mSecondary = 0;
    size_t mPlayed = 0;
    uint32_t mDecoderErrors = 0;
    std::array<int, kLenWaitingTimes> mWaitingTimes{};
    size_t mWaitingCount = 0;  // stored, at most kLenWaitingTimes
    size_t mWaitingNext = 0;
};

}  // namespace webrtc_vrio
