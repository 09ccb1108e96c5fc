// Estimates how many packets the buffer should hold: a histogram of inter-arrival times (in packet
// lengths, probabilities in Q30) whose 95th percentile (99.95th when streaming) is the target,
// raised by recent delay peaks and bounded by the minimum, maximum and buffer capacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "neteq/DelayPeakDetector.h"
#include "neteq/TickTimer.h"

namespace webrtc_vrio {

// Thread safety: none; owned by the engine and called under its mutex.
class DelayManager {
public:
    using IATVector = std::vector<int>;

    // 65 bins: inter-arrival times of 0..64 packet lengths; longer gaps land in the last bin.
    static constexpr int kMaxIat = 64;

    DelayManager(size_t max_packets_in_buffer, const TickTimer* tick_timer);
    virtual ~DelayManager();
    DelayManager(const DelayManager&) = delete;
    DelayManager& operator=(const DelayManager&) = delete;

    virtual const IATVector& iat_vector() const { return mIatVector; }
    // One inserted speech packet; -1 when the rate is not positive.
    virtual int Update(uint16_t sequence_number, uint32_t timestamp, int sample_rate_hz);
    // Base target from the histogram, raised by peaks; stored in Q8 and returned (packets).
    virtual int CalculateTargetLevel(int iat_packets);
    virtual int SetPacketAudioLength(int length_ms);
    virtual void Reset();
    virtual double EstimatedClockDriftPpm() const;
    virtual bool PeakFound() const;
    virtual void ResetPacketIatCount();
    virtual void BufferLimits(int* lower_limit, int* higher_limit) const;
    virtual int TargetLevel() const { return mTargetLevel; }
    virtual void LastDecodedWasCngOrDtmf(bool it_was);
    virtual void RegisterEmptyPacket();
    virtual bool SetMinimumDelay(int delay_ms);
    virtual bool SetMaximumDelay(int delay_ms);
    virtual int least_required_delay_ms() const { return mLeastRequiredDelayMs; }
    virtual int base_target_level() const { return mBaseTargetLevel; }
    virtual void set_streaming_mode(bool value) { mStreamingMode = value; }
    virtual int last_pack_cng_or_dtmf() const { return mLastPackCngOrDtmf; }
    virtual void set_last_pack_cng_or_dtmf(int value) { mLastPackCngOrDtmf = value; }

    int packet_len_ms() const { return mPacketLenMs; }
    bool streaming_mode() const { return mStreamingMode; }
    int iat_factor() const { return mIatFactor; }
    int minimum_delay_ms() const { return mMinimumDelayMs; }
    int maximum_delay_ms() const { return mMaximumDelayMs; }
    int max_iat_cumulative_sum() const { return mMaxIatCumulativeSum; }
    const DelayPeakDetector& peak_detector() const { return mPeakDetector; }

private:
    void UpdateCumulativeSums(int packet_len_ms, uint16_t sequence_number);
    void UpdateHistogram(int iat_packets);
    void LimitTargetLevel();

    bool mFirstPacketReceived = false;
    const size_t mMaxPacketsInBuffer;
    IATVector mIatVector;
    int mIatFactor = 0;  // forgetting factor, Q15
    const TickTimer* mTickTimer;
    std::unique_ptr<TickTimer::Stopwatch> mPacketIatStopwatch;
    int mBaseTargetLevel = 4;
    int mTargetLevel = 1024;  // Q8
    int mPacketLenMs = 0;
    bool mStreamingMode = false;
    uint16_t mLastSeqNo = 0;
    uint32_t mLastTimestamp = 0;
    int mMinimumDelayMs = 0;
    int mLeastRequiredDelayMs = 1024;
    int mMaximumDelayMs = 1024;
    int mIatCumulativeSum = 0;      // Q8
    int mMaxIatCumulativeSum = 0;   // Q8
    std::unique_ptr<TickTimer::Stopwatch> mMaxIatStopwatch;
    DelayPeakDetector mPeakDetector;
    int mLastPackCngOrDtmf = 1;
};

}  // namespace webrtc_vrio
