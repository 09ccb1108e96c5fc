#include "neteq/StatisticsCalculator.h"

#include <algorithm>

#include "neteq/DelayManager.h"

namespace webrtc_vrio {

void StatisticsCalculator::Reset() {
    mExpandedVoice = mExpandedNoise = mPreemptive = mAccelerated = mAddedZeros = mLost = mSecondary = mPlayed = 0;
    mDecoderErrors = 0;
    mWaitingCount = mWaitingNext = 0;
}

void StatisticsCalculator::StoreWaitingTime(int waiting_time_ms) {
    mWaitingTimes[mWaitingNext] = waiting_time_ms;
    mWaitingNext = (mWaitingNext + 1) % kLenWaitingTimes;
    mWaitingCount = std::min(mWaitingCount + 1, kLenWaitingTimes);
}

uint16_t StatisticsCalculator::Q14(size_t part, size_t whole) {
    if (whole == 0) return 0;
    const uint64_t q = (static_cast<uint64_t>(part) << 14) / whole;
    return static_cast<uint16_t>(std::min<uint64_t>(q, 1u << 14));
}

void StatisticsCalculator::GetNetworkStatistics(int fs_hz, size_t num_samples_in_buffers,
                                                const DelayManager& delay_manager, size_t decoder_frame_length,
                                                NetEqNetworkStatistics* stats) {
    *stats = NetEqNetworkStatistics();
    const size_t per_ms = static_cast<size_t>(std::max(fs_hz / 1000, 1));
    stats->current_buffer_size_ms = static_cast<uint16_t>(std::min<size_t>(num_samples_in_buffers / per_ms, 0xFFFF));
    const size_t target_samples = (static_cast<size_t>(delay_manager.TargetLevel()) * decoder_frame_length) >> 8;
    stats->preferred_buffer_size_ms = static_cast<uint16_t>(std::min<size_t>(target_samples / per_ms, 0xFFFF));
    stats->jitter_peaks_found = delay_manager.PeakFound() ? 1 : 0;
    stats->packet_loss_rate = Q14(mLost, mPlayed + mLost);
    stats->expand_rate = Q14(mExpandedVoice + mExpandedNoise, mPlayed);
    stats->speech_expand_rate = Q14(mExpandedVoice, mPlayed);
    stats->preemptive_rate = Q14(mPreemptive, mPlayed);
    stats->accelerate_rate = Q14(mAccelerated, mPlayed);
    stats->secondary_decoded_rate = Q14(mSecondary, mPlayed);
    const double drift = delay_manager.EstimatedClockDriftPpm();
    stats->clockdrift_ppm = static_cast<int32_t>(std::max(-1e9, std::min(1e9, drift)));
    stats->added_zero_samples = mAddedZeros;
    stats->decoder_errors = mDecoderErrors;
    if (mWaitingCount > 0) {
        std::array<int, kLenWaitingTimes> sorted = mWaitingTimes;
        std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(mWaitingCount));
        long sum = 0;
        for (size_t i = 0; i < mWaitingCount; ++i) sum += sorted[i];
        stats->mean_waiting_time_ms = static_cast<int>(sum / static_cast<long>(mWaitingCount));
        stats->median_waiting_time_ms = mWaitingCount % 2
                                            ? sorted[mWaitingCount / 2]
                                            : (sorted[mWaitingCount / 2 - 1] + sorted[mWaitingCount / 2]) / 2;
        stats->min_waiting_time_ms = sorted[0];
        stats->max_waiting_time_ms = sorted[mWaitingCount - 1];
    }
    Reset();
}

}  // namespace webrtc_vrio
