/*
 * Watches inter-arrival times for peaks above the target level and keeps the newest eight as
 * (period, height) pairs. Update starts a stopwatch at the first peak; each later peak is recorded
 * with the time since the previous one and restarts it, so periods are peak-to-peak gaps. A peak
 * counts as found while at least two are held and the last is no older than twice the longest
 * period.
 */
#include "neteq/DelayPeakDetector.h"

#include <algorithm>

namespace webrtc_vrio {

DelayPeakDetector::DelayPeakDetector(const TickTimer* tick_timer) : mTickTimer(tick_timer) {}
DelayPeakDetector::~DelayPeakDetector() = default;

void DelayPeakDetector::Reset() {
    mPeakPeriodStopwatch.reset();
    mPeakFound = false;
    mPeakHistory.clear();
}

void DelayPeakDetector::SetPacketAudioLength(int length_ms) {
    // Integer division: 20 ms packets give 78 / 20 = 3 packets; a non-positive length keeps the
    // old threshold.
    if (length_ms > 0) mPeakDetectionThreshold = kPeakHeightMs / length_ms;
}

int DelayPeakDetector::MaxPeakHeight() const {
    // -1 when no peak is held.
    int max_height = -1;
    for (const Peak& p : mPeakHistory) max_height = std::max(max_height, p.peak_height_packets);
    return max_height;
}

uint64_t DelayPeakDetector::MaxPeakPeriod() const {
    uint64_t max_period = 0;
    for (const Peak& p : mPeakHistory) max_period = std::max(max_period, p.period_ms);
    return max_period;
}

bool DelayPeakDetector::Update(int inter_arrival_time, int target_level) {
    // With threshold 3 and target 2, an iat of 5 is not above 5 but is above 4, so it counts.
    if (inter_arrival_time > target_level + mPeakDetectionThreshold || inter_arrival_time > 2 * target_level) {
        if (!mPeakPeriodStopwatch) {
            mPeakPeriodStopwatch = mTickTimer->GetNewStopwatch();
        } else {
            const uint64_t elapsed = mPeakPeriodStopwatch->ElapsedMs();
            if (elapsed == 0) {
                // Two peaks within one tick: the same peak.
            } else if (elapsed <= kMaxPeakPeriodMs) {
                mPeakHistory.push_back(Peak{elapsed, inter_arrival_time});
                while (mPeakHistory.size() > kMaxNumPeaks) mPeakHistory.pop_front();
                mPeakPeriodStopwatch = mTickTimer->GetNewStopwatch();
            } else if (elapsed <= kForgetAfterMs) {
                mPeakPeriodStopwatch = mTickTimer->GetNewStopwatch();
            } else {
                Reset();
            }
        }
    }
    return CheckPeakConditions();
}

bool DelayPeakDetector::CheckPeakConditions() {
    mPeakFound = mPeakHistory.size() >= 2 && mPeakPeriodStopwatch &&
                 mPeakPeriodStopwatch->ElapsedMs() <= 2 * MaxPeakPeriod();
    return mPeakFound;
}

}  // namespace webrtc_vrio
