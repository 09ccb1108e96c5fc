// Remembers recent inter-arrival peaks so that a link with periodic delay spikes keeps a target
// level high enough to ride them out.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "neteq/TickTimer.h"

namespace webrtc_vrio {

// Thread safety: none; owned by the delay manager, under the engine's mutex.
class DelayPeakDetector {
public:
    explicit DelayPeakDetector(const TickTimer* tick_timer);
    virtual ~DelayPeakDetector();

    virtual void Reset();
    // Threshold = 78 ms of extra delay expressed in packets of `length_ms`.
    virtual void SetPacketAudioLength(int length_ms);
    virtual bool peak_found() const { return mPeakFound; }
    virtual int MaxPeakHeight() const;
    virtual uint64_t MaxPeakPeriod() const;
    // Feeds one inter-arrival time (packets) against the current base target; returns peak_found().
    virtual bool Update(int inter_arrival_time, int target_level);

    int peak_detection_threshold() const { return mPeakDetectionThreshold; }
    size_t num_peaks() const { return mPeakHistory.size(); }

private:
    struct Peak {
        uint64_t period_ms;
        int peak_height_packets;
    };
    // At most 8 peaks: enough to see a period, short enough to forget a changed link.
    static constexpr size_t kMaxNumPeaks = 8;
    // A peak more than 10 s after the previous one starts a new series; beyond 20 s the history
    // is forgotten.
    static constexpr uint64_t kMaxPeakPeriodMs = 10000;
    static constexpr uint64_t kForgetAfterMs = 20000;
    // 78 ms of delay above the target marks a peak whatever the packet length.
    static constexpr int kPeakHeightMs = 78;

    bool CheckPeakConditions();

    std::deque<Peak> mPeakHistory;
    bool mPeakFound = false;
    int mPeakDetectionThreshold = 0;
    const TickTimer* mTickTimer;
    std::unique_ptr<TickTimer::Stopwatch> mPeakPeriodStopwatch;
};

}  // namespace webrtc_vrio
